// Animations bound to skeletons: tracks find their bones by identity score,
// big skeletons bind every bone, and a skeleton that loads again drops its
// bindings and binds anew in its new bone order. The animations are real
// files in a scratch folder, loaded through the "Animation" cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/file/file.h"
#include "engine/mesh/animation.h"
#include "engine/mesh/skeleton.h"
#include "tests/support/anim_bytes.h"

using namespace OV;
namespace ab = anim_bytes;

namespace {

// The lambda runs once, on the first call, so the later callers get the same directory back.
// mkdtemp writes the unique suffix into its argument, which is why the template is a local array
// and not a string literal; if it fails, /tmp itself is used.
std::string Scratch() {
  static std::string dir = [] {
    char name[] = "/tmp/ov_skel_animXXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  return dir;
}

// An animation file of these tracks; returns its path.
std::string WriteAnim(const std::string& file, const std::vector<ab::BoneTrack>& tracks) {
  ab::Animation a;
  a.length = 1;
  a.bones = tracks;
  const ab::Bytes bytes = ab::Anim(11, a);
  const std::string path = Scratch() + "/" + file;
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the buffered bytes, so the file is complete on disk before a test loads it by
  // the returned path.
  std::fclose(f);
  return path;
}

// With the defaults, type, index and level are all 0, which makes an untyped track that can be
// matched by name alone.
ab::BoneTrack Track(const char* name, uint8_t type = 0, int8_t index = 0, uint8_t level = 0) {
  ab::BoneTrack t;
  t.name = name;
  t.type = type;
  t.typeIndex = index;
  t.typeLevel = level;
  return t;
}

void Name(SkeletonBone& b, const char* name, uint8_t type = 0, int8_t index = 0, uint8_t level = 0) {
  // strncpy fills the rest of the copied range with zeros, which ends the short names used here;
  // the last byte of the field is not written.
  std::strncpy(b.name, name, sizeof(b.name) - 1);
  b.type = type;
  b.type_index = index;
  b.type_level = level;
}

// Looks the path up in the skeleton's own cache of bindings, loading and binding on a miss. The
// result is null when no binding can be made. The cache owns the binding, and loading the skeleton
// again empties that cache, so don't keep the pointer across a load.
SkelAnim* Bind(Skeleton& s, const std::string& path) { return s.anims.get(Str(path.c_str()).text(), nullptr, false); }

}  // namespace

TEST(SkelAnim, TracksBindByIdentityScore) {
  Skeleton s;
  s.setBoneCount(4);
  Name(s.bones[0], "Bip01 L UpperArm", BONE_TYPE_UPPER_ARM, -1, 0);
  Name(s.bones[1], "Head", BONE_TYPE_HEAD, 0, 0);
  Name(s.bones[2], "Prop");
  // A decoy: the name suggests an upper arm but the type says forearm, so the first track must go
  // to bone 0 through its type, index and level, although their names differ.
  Name(s.bones[3], "upperarm_l", BONE_TYPE_FOREARM, -1, 0);
  const std::string path = WriteAnim("score.anim", {
      Track("LeftUpperArm", BONE_TYPE_UPPER_ARM, -1, 0),  // type, index and level: bone 0
      Track("head", BONE_TYPE_HEAD, 3, 0),                // the name alone: bone 1
      Track("PROP"),                                      // untyped: by name
      Track("Tail", BONE_TYPE_TAIL, 0, 0),                // nothing
      Track("Head"),                                      // untyped, by name: bone 1
  });
  const SkelAnim* b = Bind(s, path);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->animation, nullptr);
  // The map has one entry per track, with the unmatched "Tail" included.
  ASSERT_EQ(b->bone_map.elms(), 5);
  EXPECT_EQ(b->bone(0), 0);
  EXPECT_EQ(b->bone(1), 1);
  EXPECT_EQ(b->bone(2), 2);
  EXPECT_EQ(b->bone(3), -1);
  // The stored entry is the NoBone marker, while bone() turns it into -1 for the caller.
  EXPECT_EQ(b->bone_map[3], SkelAnim::NoBone);
  EXPECT_EQ(b->bone(4), 1);
  // The five tracks are numbered 0 to 4, so 5 lies past the map and must also give -1.
  EXPECT_EQ(b->bone(5), -1);
}

TEST(SkelAnim, EveryBoneOfABigSkeletonBinds) {
  Skeleton s;
  s.setBoneCount(300);
  for (int i = 0; i < 300; i++) Name(s.bones[i], ("b" + std::to_string(i)).c_str());
  // 300 bones are more than one byte can number: 299 cut to a byte would come back as 43. Bones
  // 254 and 255 sit at the top of the byte range, where a one-byte "no bone" marker would clash
  // with a real index.
  const std::string path = WriteAnim("big.anim", {Track("b299"), Track("b255"), Track("b254"), Track("b0"), Track("none")});
  const SkelAnim* b = Bind(s, path);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->bone(0), 299);
  EXPECT_EQ(b->bone(1), 255);
  EXPECT_EQ(b->bone(2), 254);
  EXPECT_EQ(b->bone(3), 0);
  EXPECT_EQ(b->bone(4), -1);
}

TEST(SkelAnim, ReloadingTheSkeletonDropsAndRebuildsBindings) {
  ab::Skeleton t;
  t.bones.resize(2);
  t.bones[0].name = "A";
  t.bones[1].name = "B";
  Skeleton s;
  {
    // The buffer and the File over it end with this block, so the bindings below are made after
    // the stream is gone.
    const ab::Bytes bytes = ab::Skel(9, t);
    File f(bytes.data(), int(bytes.size()));
    ASSERT_TRUE(s.load(f));
  }
  const std::string path = WriteAnim("reload.anim", {Track("B"), Track("A")});
  const SkelAnim* first = Bind(s, path);
  ASSERT_NE(first, nullptr);
  // Track 0 is "B", which is stored as bone 1 at this point.
  EXPECT_EQ(first->bone(0), 1);
  EXPECT_EQ(s.anims.elms(), 1);

  // The file keeps its track order while the bones change places, so a binding left over from
  // before would show as swapped indices below.
  std::swap(t.bones[0], t.bones[1]);
  const ab::Bytes bytes = ab::Skel(9, t);
  File f(bytes.data(), int(bytes.size()));
  ASSERT_TRUE(s.load(f));
  // Checked before the next Bind, which would put an entry back. From here on the pointer in first
  // is stale and is not used.
  EXPECT_EQ(s.anims.elms(), 0);
  const SkelAnim* again = Bind(s, path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->bone(0), 0);
  EXPECT_EQ(again->bone(1), 1);
}

TEST(SkelAnim, MissingAnimationsAndCachesWithoutASkeletonBindNothing) {
  Skeleton s;
  s.setBoneCount(1);
  // A failed load must return null and also leave no empty entry in the cache.
  EXPECT_EQ(Bind(s, Scratch() + "/missing.anim"), nullptr);
  EXPECT_EQ(s.anims.elms(), 0);
  // A cache of bindings without a skeleton behind it has nothing to bind to.
  const std::string path = WriteAnim("orphan.anim", {Track("A")});
  // The animation file exists this time, so the null result comes from the lack of a skeleton and
  // not from a failed read.
  Cache<SkelAnim> orphan("Animation", 8);
  EXPECT_EQ(orphan.get(Str(path.c_str()).text(), nullptr, false), nullptr);
}

TEST(SkelAnim, ReleasingTheCachesEmptiesBoth) {
  const std::string skel_path = Scratch() + "/release.skel";
  ab::Skeleton t;
  t.bones.resize(1);
  t.bones[0].name = "A";
  const ab::Bytes bytes = ab::Skel(9, t);
  FILE* f = std::fopen(skel_path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const std::string anim_path = WriteAnim("release.anim", {Track("A")});

  Skeleton* s = SkeletonCache().get(Str(skel_path.c_str()).text());
  ASSERT_NE(s, nullptr);
  ASSERT_NE(Bind(*s, anim_path), nullptr);
  // At least one, not exactly one, because the cache is shared by the process and earlier tests
  // may have left animations in it.
  EXPECT_GE(AnimationCache().elms(), 1);
  // The skeleton in s belongs to the cache being emptied, and the binding belongs to that
  // skeleton, so neither may be touched after this call.
  ReleaseAnimationCaches();
  EXPECT_EQ(SkeletonCache().elms(), 0);
  EXPECT_EQ(AnimationCache().elms(), 0);
}
