// Skeletons: "SKEL" streams of every version (from the byte builder), the
// conversion of old bone lists, the hierarchy check on load, bad input,
// finding bones, distances in the tree and the capsules of old files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/skeleton.h"
#include "tests/support/anim_bytes.h"

using namespace OV;
namespace ab = anim_bytes;

namespace {

// The File reads straight from the caller's bytes and lives just for this call. The result is the
// loader's own verdict, so tests can expect failure as well as success.
bool Load(Skeleton& s, const ab::Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return s.load(f);
}

// Checks all four lists, because a failed load must leave nothing behind, whichever part of the
// stream it had reached.
bool Empty(const Skeleton& s) { return !s.bones.elms() && !s.slots.elms() && !s.aux.elms() && !s.anims.elms(); }

// The children of a bone are given as a range: num bones in a row starting at index offset. The
// defaults give an empty range, as for a leaf.
ab::Bone B(const char* name, uint16_t parent, uint16_t offset = 0, uint8_t num = 0) {
  ab::Bone b;
  b.name = name;
  b.parent = parent;
  b.childrenOffset = offset;
  b.childrenNum = num;
  return b;
}

// Root with children A and B, and C under A; a slot on C (second bone B).
ab::Skeleton Tree() {
  ab::Skeleton s;
  // Root's range (1, 2) covers A and B, and A's range (3, 1) covers C. 0xFFFF marks a bone without
  // a parent. Parents come first and siblings lie side by side.
  s.bones = {B("Root", 0xFFFF, 1, 2), B("A", 0, 3, 1), B("B", 0), B("C", 1)};
  s.bones[0].type = BONE_TYPE_SPINE;
  s.bones[3].pos[0] = 1.5f;
  s.bones[3].length = 0.75f;
  ab::Slot slot;
  slot.name = "Grip";
  slot.bone = 3;
  // Differs from the first slot bone, so a test can tell whether the second one was read by itself
  // or copied from the first.
  slot.secondBone = 2;
  slot.pos[1] = 2;
  s.slots = {slot};
  ab::AuxRecord aux;
  // Each byte holds its own position, so checking the last one shows that the record was read to
  // its end and not shifted.
  for (int i = 0; i < 80; i++) aux.bytes[i] = uint8_t(i);
  s.aux = {aux};
  return s;
}

// Widened to int, so a root shows up as 65535, and the expected lists can be written with 0xFFFF.
std::vector<int> Parents(const Skeleton& s) {
  std::vector<int> p;
  for (const SkeletonBone& b : s.bones) p.push_back(b.parent);
  return p;
}

std::vector<std::string> Names(const Skeleton& s) {
  std::vector<std::string> n;
  for (const SkeletonBone& b : s.bones) n.push_back(b.name);
  return n;
}

}  // namespace

// --- Versions ---

TEST(SkeletonFile, EveryVersionReadsTheSameTree) {
  for (uint32_t v = 0; v <= 9; v++) {
    SCOPED_TRACE("version " + std::to_string(v));
    Skeleton s;
    ASSERT_TRUE(Load(s, ab::Skel(v, Tree())));
    // Tree() is already in the order that sorting old lists produces, so the same names, parents
    // and child ranges are expected of all ten versions.
    EXPECT_EQ(Names(s), (std::vector<std::string>{"Root", "A", "B", "C"}));
    EXPECT_EQ(Parents(s), (std::vector<int>{0xFFFF, 0, 0, 1}));
    EXPECT_EQ(s.bones[0].children_offset, 1);
    EXPECT_EQ(s.bones[0].children_num, 2);
    EXPECT_EQ(s.bones[1].children_offset, 3);
    EXPECT_EQ(s.bones[1].children_num, 1);
    EXPECT_EQ(s.bones[3].pos, Vec(1.5f, 0, 0));
    EXPECT_FLOAT_EQ(s.bones[3].length, 0.75f);
    // Types are stored from version 5; older files take them from the names.
    EXPECT_EQ(s.bones[0].type, v >= 5 ? BONE_TYPE_SPINE : BONE_TYPE_NONE);
    ASSERT_EQ(s.slots.elms(), 1);
    EXPECT_STREQ(s.slots[0].name, "Grip");
    EXPECT_EQ(s.slots[0].pos, Vec(0, 2, 0));
    EXPECT_EQ(s.slots[0].bone, 3);
    // Up to version 6 one stored byte fills both slot bones.
    EXPECT_EQ(s.slots[0].second_bone, v >= 7 ? 2 : 3);
    ASSERT_EQ(s.aux.elms(), v == 9 ? 1 : 0);
    if (v == 9) {
      // The record is viewed as raw bytes; 79 is the last of its 80 and was filled with its own
      // index.
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(&s.aux[0])[79], 79);
    }
  }
}

TEST(SkeletonFile, NamesKeepTheirFieldAndSixteenByteNamesFillItsStart) {
  ab::Skeleton t = Tree();
  t.bones[0].name = std::string(40, 'x');  // cut to the field by the builder
  t.bones[1].name = "SixteenCharsName";
  for (uint32_t v : {0u, 1u, 9u}) {
    Skeleton s;
    ASSERT_TRUE(Load(s, ab::Skel(v, t))) << v;
    // Versions 0 and 1 store 16 characters, so the 40 are cut to 16. Version 9 leaves room for 31
    // and the ending zero. Building a std::string from the field also shows that a name filling
    // all 16 stored bytes still ends properly after loading.
    EXPECT_EQ(std::string(s.bones[0].name), std::string(v <= 1 ? 16 : 31, 'x')) << v;
    EXPECT_STREQ(s.bones[1].name, "SixteenCharsName") << v;
  }
}

// A count of zero is valid and must not be taken for a cut stream; the bones still load.
TEST(SkeletonFile, AuxiliaryCountZeroLoads) {
  ab::Skeleton t = Tree();
  t.aux.clear();
  Skeleton s;
  EXPECT_TRUE(Load(s, ab::Skel(9, t)));
  EXPECT_EQ(s.aux.elms(), 0);
  EXPECT_EQ(s.bones.elms(), 4);
}

// --- Old bone lists ---

TEST(SkeletonFile, OldListsAreSortedParentsFirstAndStraysDropped) {
  // Stored child before parent; "Stray" names a parent past the list.
  ab::Skeleton t;
  // Sorting goes level by level and keeps siblings in stored order: Root moves from 3 to 0, Arm
  // from 2 to 1, Other from 4 to 2 and Hand from 0 to 3. Parent 9 lies outside the five bones, so
  // Stray is dropped.
  t.bones = {B("Hand", 2), B("Stray", 9), B("Arm", 3), B("Root", 0xFFFF), B("Other", 3)};
  ab::Slot onStray, onHand;
  onStray.bone = 1;
  onHand.bone = 0;
  t.slots = {onStray, onHand};
  for (uint32_t v = 0; v <= 3; v++) {
    SCOPED_TRACE("version " + std::to_string(v));
    Skeleton s;
    ASSERT_TRUE(Load(s, ab::Skel(v, t)));
    EXPECT_EQ(Names(s), (std::vector<std::string>{"Root", "Arm", "Other", "Hand"}));
    EXPECT_EQ(Parents(s), (std::vector<int>{0xFFFF, 0, 0, 1}));
    EXPECT_EQ(s.bones[0].children_offset, 1);
    EXPECT_EQ(s.bones[0].children_num, 2);
    EXPECT_EQ(s.bones[1].children_offset, 3);
    EXPECT_EQ(s.bones[1].children_num, 1);
    EXPECT_EQ(s.bones[2].children_num, 0);
    // The slot's bone was dropped, so the slot stays but points at no bone. The second bone
    // follows, since these versions fill both from one stored byte.
    EXPECT_EQ(s.slots[0].bone, BoneNone);
    EXPECT_EQ(s.slots[0].second_bone, BoneNone);
    // Slot bones are renumbered with the sort: Hand was bone 0 and is now bone 3.
    EXPECT_EQ(s.slots[1].bone, 3);
  }
}

TEST(Skeleton, SortBonesReportsTheRemap) {
  Skeleton s;
  s.setBoneCount(4);
  s.bones[0].parent = 2;
  s.bones[1].parent = 7;  // leads nowhere
  s.bones[2].parent = 3;
  s.bones[3].parent = BoneNone;
  Mems<uint16_t> remap;
  s.sortBones(remap);
  ASSERT_EQ(remap.elms(), 4);
  // The remap is indexed by old position and holds the new one. Bone 3 is the root and becomes 0,
  // its child 2 becomes 1, and that bone's child 0 becomes 2. Bone 1 was dropped and gets 0xFFFF,
  // so the remap keeps four entries although three bones remain.
  EXPECT_EQ(std::vector<int>(remap.begin(), remap.end()), (std::vector<int>{2, 0xFFFF, 1, 0}));
  EXPECT_EQ(s.bones.elms(), 3);
  EXPECT_TRUE(s.validHierarchy());
}

// --- Bad input ---

TEST(SkeletonFile, EveryTruncationFailsAndLeavesItEmpty) {
  for (uint32_t v : {0u, 2u, 3u, 5u, 7u, 9u}) {
    const ab::Bytes whole = ab::Skel(v, Tree());
    // Tries each proper prefix, from no bytes at all to one byte short of the whole stream. The
    // assertions stop at the first bad cut, so one mistake does not report hundreds of failures.
    for (size_t n = 0; n < whole.size(); n++) {
      Skeleton s;
      ASSERT_FALSE(Load(s, ab::Bytes(whole.begin(), whole.begin() + long(n)))) << "version " << v << " cut at " << n;
      ASSERT_TRUE(Empty(s));
    }
  }
}

TEST(SkeletonFile, BadStreamsFail) {
  // Overwrites bytes of a good stream in place without changing its length, so the patch must fit
  // inside it. Offset 0 is the four-letter magic and offset 4 the version byte.
  auto patched = [](uint32_t v, size_t at, std::vector<uint8_t> with) {
    ab::Bytes b = ab::Skel(v, Tree());
    for (size_t i = 0; i < with.size(); i++) b[at + i] = with[i];
    return b;
  };
  // The stream ends right after the count, so no bone data backs it up and the load has to fail.
  ab::Bytes hugeCount = {'S', 'K', 'E', 'L', 9, 0xFF, 0xFF, 0xFF, 0x7F};
  ab::Bytes hugeOld = {'S', 'K', 'E', 'L', 5, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0x03};
  struct Case {
    const char* what;
    ab::Bytes bytes;
  } cases[] = {
      {"other magic", patched(9, 0, {'S', 'K', 'E', 'X'})},
      {"version 10", patched(9, 4, {10})},
      {"bone count past the bytes left", hugeCount},
      {"both counts past the bytes left", hugeOld},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    Skeleton s;
    EXPECT_FALSE(Load(s, c.bytes)) << c.what;
    EXPECT_TRUE(Empty(s)) << c.what;
  }
}

// Each case breaks one rule. The range (1, 2) would end at 3 in a list of two bones. In the ring,
// no bone names a parent, yet the ranges lead from 0 to 1 to 2 and back to 0, so checking the
// parents alone would not find it.
TEST(SkeletonFile, HierarchiesThatAreNoTreeFail) {
  struct Case {
    const char* what;
    std::vector<ab::Bone> bones;
  } cases[] = {
      {"parent after the bone", {B("a", 1), B("b", 0xFFFF)}},
      {"parent is the bone", {B("a", 0)}},
      {"range past the list", {B("a", 0xFFFF, 1, 2), B("b", 0)}},
      {"bone in two ranges", {B("a", 0xFFFF, 2, 1), B("b", 0xFFFF, 2, 1), B("c", 0)}},
      {"bone in its own range", {B("a", 0xFFFF, 0, 1)}},
      {"ranges in a ring", {B("a", 0xFFFF, 1, 1), B("b", 0xFFFF, 2, 1), B("c", 0xFFFF, 0, 1)}},
  };
  // Starts at version 4 because older lists are sorted on load, where a child stored before its
  // parent is accepted. From 4 on, the stored order itself must be a valid tree.
  for (uint32_t v : {4u, 5u, 6u, 7u, 8u, 9u}) {
    for (const Case& c : cases) {
      ab::Skeleton t;
      t.bones = c.bones;
      Skeleton s;
      EXPECT_FALSE(Load(s, ab::Skel(v, t))) << c.what << ", version " << v;
      EXPECT_TRUE(Empty(s)) << c.what << ", version " << v;
    }
  }
}

TEST(SkeletonFile, SlotBonesOutsideTheListBecomeNone) {
  ab::Skeleton t = Tree();
  // The tree has bones 0 to 3, so 4 is the first index outside it. A bad slot bone is replaced and
  // the load still succeeds, unlike a bad parent.
  t.slots[0].bone = 4;
  t.slots[0].secondBone = 200;
  // In version 5 the single stored byte, 4, fills both slot bones; versions 7 and 9 read the 200
  // separately.
  for (uint32_t v : {5u, 7u, 9u}) {
    Skeleton s;
    ASSERT_TRUE(Load(s, ab::Skel(v, t))) << v;
    EXPECT_EQ(s.slots[0].bone, BoneNone) << v;
    EXPECT_EQ(s.slots[0].second_bone, BoneNone) << v;
  }
}

TEST(SkeletonFile, MissingFileLeavesItEmpty) {
  Skeleton s;
  // Loads a good skeleton first, so the check at the end shows that a failed load clears the old
  // contents too.
  ASSERT_TRUE(Load(s, ab::Skel(9, Tree())));
  EXPECT_FALSE(s.load(Str("/nonexistent/skeleton.skel")));
  EXPECT_TRUE(Empty(s));
}

// --- Finding bones ---

TEST(Skeleton, FindBoneScoresTypeIndexLevelThenName) {
  // The bones are near twins: 0 and 2 differ in name alone, 0 and 1 in level and letter case, and
  // 0 and 3 in type. Each query therefore shows which fields decide and how ties fall.
  Skeleton s;
  s.setBoneCount(5);
  struct Ident {
    const char* name;
    uint8_t type;
    int8_t index;
    uint8_t level;
  } bones[] = {{"Arm", BONE_TYPE_UPPER_ARM, 0, 0},
               {"arm", BONE_TYPE_UPPER_ARM, 0, 1},
               {"Other", BONE_TYPE_UPPER_ARM, 0, 0},
               {"Arm", BONE_TYPE_FOREARM, 0, 0},
               {"X", BONE_TYPE_UPPER_ARM, -1, 0}};
  for (int i = 0; i < 5; i++) {
    std::strcpy(s.bones[i].name, bones[i].name);
    s.bones[i].type = bones[i].type;
    s.bones[i].type_index = bones[i].index;
    s.bones[i].type_level = bones[i].level;
  }
  // Here want is the expected bone index, or -1 for no match. "ARM" without a type matches bones
  // 0, 1 and 3 whatever the case of the letters, and the tie goes to 3.
  struct Case {
    const char* name;
    int type, index, level, want;
  } cases[] = {
      {"ARM", 0, 0, 0, 3},                       // names only: the highest index
      {"nope", 0, 0, 0, -1},
      {"Arm", BONE_TYPE_UPPER_ARM, 0, 0, 0},     // all four agree
      {"Nope", BONE_TYPE_UPPER_ARM, 0, 0, 2},    // type, index and level: the higher of 0 and 2
      {"Nope", BONE_TYPE_UPPER_ARM, 0, 1, 1},
      {"Nope", BONE_TYPE_UPPER_ARM, 0, 5, -1},   // another level and name score nothing
      {"Arm", BONE_TYPE_HAND, 0, 0, 3},          // the name alone
      {"x", BONE_TYPE_UPPER_ARM, -1, 3, 4},      // the name, the level differs
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.findBone(c.name, c.type, c.index, c.level), c.want) << c.name << " " << c.type << " " << c.level;
}

// --- Distances ---

TEST(Skeleton, HierarchyDistance) {
  // 0 root, 1 under 0, 2 under 1, 3 under 0, 4 a second root.
  Skeleton s;
  s.setBoneCount(5);
  const uint16_t parents[] = {BoneNone, 0, 1, 0, BoneNone};
  for (int i = 0; i < 5; i++) s.bones[i].parent = parents[i];
  // Counts steps up to the common ancestor and down again. An index outside the list, such as -1
  // or 99, stands for a point above the roots: 2 to -1 goes through 1 and 0 and takes 3 steps.
  // Separate roots meet at that point too, so 2 to 4 takes 3 + 1 = 4.
  struct Case {
    int a, b, want;
  } cases[] = {
      {2, 2, 0}, {2, -1, 3}, {-1, 3, 2}, {99, 1, 2}, {0, 4, 2}, {2, 3, 3}, {3, 2, 3}, {1, 3, 2}, {2, 0, 2}, {2, 4, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(s.hierarchyDistance(c.a, c.b), c.want) << c.a << ", " << c.b;
}

// --- Legacy capsules ---

TEST(SkeletonFile, OldFilesGetCapsulesAlongTheirBones) {
  // Two unit bones end to end along z, width 0.2 (radius 0.2).
  ab::Skeleton t;
  t.bones = {B("Root", 0xFFFF), B("Tip", 0)};
  for (ab::Bone& b : t.bones) b.length = 1, b.width = 0.2f;
  // Puts the tip's start at z = 1, exactly where the root's unit length ends.
  t.bones[1].pos[2] = 1;
  struct Case {
    uint8_t flags;
    float h0, z0, h1, z1;
  } cases[] = {
      // Each grows by 0.2 toward the other: from 0..1 (+0.2 forward) and 1..2 (+0.2 backward).
      {0, 1.2f, 0.6f, 1.2f, 1.4f},
      // Flag bit 0: the root's capsule runs on through its single child to 2.
      {1, 2.0f, 1.0f, 1.2f, 1.4f},
  };
  for (const Case& c : cases) {
    t.bones[0].flags = c.flags;
    Skeleton s;
    ASSERT_TRUE(Load(s, ab::Skel(2, t)));
    const Capsule &a = s.bones[0].shape, &b = s.bones[1].shape;
    EXPECT_FLOAT_EQ(a.r, 0.2f);
    // h is the full height and pos the middle. Without the flag the root covers 0 to 1.2, so h is
    // 1.2 and the middle 0.6; the tip covers 0.8 to 2, with its middle at 1.4. With the flag the
    // root covers 0 to 2 and the tip is unchanged.
    EXPECT_FLOAT_EQ(a.h, c.h0) << int(c.flags);
    EXPECT_NEAR(a.pos.z, c.z0, 1e-6f) << int(c.flags);
    EXPECT_EQ(a.up, Vec(0, 0, 1));
    EXPECT_FLOAT_EQ(b.h, c.h1) << int(c.flags);
    EXPECT_NEAR(b.pos.z, c.z1, 1e-6f) << int(c.flags);
  }
}
