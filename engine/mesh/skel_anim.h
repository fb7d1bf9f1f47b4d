// SkelAnim: an animation bound to one skeleton, with the skeleton bone each
// of its tracks drives. Bindings live in their skeleton's `anims` cache (the
// only loader that makes them takes the skeleton as its user data), so the
// matching is done once per skeleton and animation name, and dropped whenever
// the skeleton's bone order may change.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/mems.h"

namespace OV {

class Animation;
class Skeleton;

struct SkelAnim {
  // One entry per animation track, in the animation's track order: the bone it
  // drives, NoBone when none. Sixteen bits, so every bone of a large
  // skeleton can be named.
  static constexpr uint16_t NoBone = 0xFFFF;
  Mems<uint16_t> bone_map;
  const Animation* animation = nullptr;  // shared, owned by AnimationCache

  SkelAnim& del();
  // Binds the animation of that name in AnimationCache to skel's bones.
  bool bind(const Str& name, const Skeleton& skel);
  // The bone a track drives, or -1.
  int bone(int track) const {
    return uint32_t(track) < uint32_t(bone_map.elms()) && bone_map[track] != NoBone ? bone_map[track] : -1;
  }
};

}  // namespace OV
