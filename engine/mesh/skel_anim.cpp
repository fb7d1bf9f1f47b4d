// Binding an animation's tracks to the bones of one skeleton, by the best
// match of each track's bone identity (Skeleton::findBone).
#include "engine/mesh/skel_anim.h"

#include "engine/mesh/animation.h"
#include "engine/mesh/skeleton.h"

namespace OV {

SkelAnim& SkelAnim::del() {
  bone_map.del();
  animation = nullptr;
  return *this;
}

bool SkelAnim::bind(const Str& name, const Skeleton& skel) {
  const Animation* anim = AnimationCache().get(name.text(), nullptr, false);
  if (!anim) {
    del();
    return false;
  }
  animation = anim;
  bone_map.setNumDiscard(anim->bones.elms());
  for (int i = anim->bones.elms() - 1; i >= 0; i--) {
    const AnimBoneTrack& t = anim->bones[i];
    const int bone = skel.findBone(t.name, t.type, t.type_index, t.type_level);
    bone_map[i] = bone < 0 ? NoBone : uint16_t(bone);
  }
  return true;
}

}  // namespace OV
