// The frame's release of skeletons and animations at exit, once bound.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "engine/app/animation_binding.h"
#include "engine/app/frame_services.h"
#include "engine/mesh/animation.h"
#include "engine/mesh/skeleton.h"
#include "tests/support/anim_bytes.h"

namespace {

// Writes a one-bone skeleton and an animation to temporary files, loads the animation through the
// skeleton, and checks that the bound release hook empties both global caches. The hook is bound
// before anything loads, and each cache must hold an entry by then for the final zero counts to
// mean something.
std::string WriteTemp(const char* file, const anim_bytes::Bytes& bytes) {
  static std::string dir = [] {
    char name[] = "/tmp/ov_anim_bindXXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  const std::string path = dir + "/" + file;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

TEST(AnimationBinding, ExitReleasesSkeletonsThenAnimations) {
  anim_bytes::Skeleton skel;
  skel.bones.resize(1);
  skel.bones[0].name = "Root";
  anim_bytes::Animation anim;
  anim.bones.resize(1);
  anim.bones[0].name = "Root";
  const std::string skel_path = WriteTemp("hero.skel", anim_bytes::Skel(9, skel));
  const std::string anim_path = WriteTemp("walk.anim", anim_bytes::Anim(11, anim));

  // Cleared first, so the non-null check below proves that this bind call set the hook.
  OV::Services.caches.release_animation_caches = nullptr;
  OV::BindAnimationServices();
  ASSERT_NE(OV::Services.caches.release_animation_caches, nullptr);

  OV::Skeleton* s = OV::SkeletonCache().get(OV::Str(skel_path.c_str()).text());
  ASSERT_NE(s, nullptr);
  const OV::SkelAnim* bound = s->anims.get(OV::Str(anim_path.c_str()).text(), nullptr, false);
  ASSERT_NE(bound, nullptr);
  // Both files name their only bone "Root", so the animation's bone 0 resolves to skeleton bone 0.
  EXPECT_EQ(bound->bone(0), 0);
  ASSERT_EQ(OV::AnimationCache().elms(), 1);

  OV::Services.caches.release_animation_caches();
  EXPECT_EQ(OV::SkeletonCache().elms(), 0);
  EXPECT_EQ(OV::AnimationCache().elms(), 0);
}

}  // namespace
