// Animation: a skeletal animation asset. Per-bone tracks of timed keys
// (orientation, position, scale), identified by bone identities so that one
// animation drives any skeleton whose bones match; a root track that moves
// the whole object; named events; a length and the loop and linear switches.
// Read from "ANIM" files (animation_file.cpp), shared through AnimationCache,
// bound to skeletons as SkelAnim.
//
// Map: keys | tracks | events | Animation | evaluation (animation.cpp) |
//      reading (animation_file.cpp) | cache
#pragma once
#include <cstdint>

#include "engine/file/cache.h"
#include "engine/math/matrix.h"
#include "engine/math/quaternion.h"
#include "engine/memory/mems.h"
#include "engine/mesh/bone_type.h"

namespace OV {

class File;

// --- Keys (times in seconds from the start; each array sorted by time) ---
struct OrientKey {
  float time;
  Orient orn;
};
struct PosKey {
  float time;
  Vec pos;
};
// A signed value per axis, 0 = unchanged (see ScaleKeyFactor).
struct ScaleKey {
  float time;
  Vec scale;
};
static_assert(sizeof(OrientKey) == 28 && sizeof(PosKey) == 16 && sizeof(ScaleKey) == 16,
              "keys are stored as raw records");

// 1 + s for s >= 0, 1 / (1 - s) below: +2 triples, -2 makes a third.
inline float ScaleKeyFactor(float s) { return s >= 0 ? 1 + s : 1 / (1 - s); }

struct KeyEvalParams {
  uint8_t loop = 0;
  uint8_t linear = 0;
  float length = 0;
  float time = 0;
};

// --- Tracks ---
struct AnimTrack {
  Mems<OrientKey> orns;
  Mems<PosKey> poss;
  Mems<ScaleKey> scales;

  // False (with the identity, zero and zero) when the array is empty.
  bool orn(Orient& out, const KeyEvalParams& p) const;
  bool pos(Vec& out, const KeyEvalParams& p) const;
  bool scale(Vec& out, const KeyEvalParams& p) const;
  // Orientation, position and scale factors in one transform.
  Matrix matrix(const KeyEvalParams& p) const;
  void del();
};

struct AnimBoneTrack : AnimTrack, BoneIdent {
  AnimBoneTrack() : BoneIdent{} {}
};

// --- Events ---
struct AnimEvent {
  char name[32] = {};
  float time = 0;
};
static_assert(sizeof(AnimEvent) == 36, "events are stored as raw 36-byte records");

// --- Animation ---
class Animation {
 public:
  enum : uint8_t { LINEAR = 1, LOOP = 2 };

  Mems<AnimBoneTrack> bones;
  Mems<AnimEvent> events;  // by time
  AnimTrack root;
  uint8_t flags = 0;
  float length = 0;
  Matrix root_start = MatrixIdentity;
  Matrix root_end = MatrixIdentity;
  Matrix root_start_inverse = MatrixIdentity;
  Matrix root_delta = MatrixIdentity;  // root_end x root_start_inverse

  Animation() = default;
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  Animation& del();
  // On any failure the animation is left empty and false returned.
  bool load(File& f);
  bool load(const Str& name);

  KeyEvalParams params(float time) const {
    KeyEvalParams p;
    p.loop = (flags & LOOP) != 0;
    p.linear = (flags & LINEAR) != 0;
    p.length = length;
    p.time = time;
    return p;
  }
  // The root track at 0 and at the length, and what follows from them.
  void setRootMatrixes();
};

// --- Cache ---
Cache<Animation>& AnimationCache();  // "Animation"

}  // namespace OV
