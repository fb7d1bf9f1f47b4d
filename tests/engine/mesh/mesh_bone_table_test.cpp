// The mesh bone table: built from a skeleton and compared with it, saved and
// read back, translated onto other skeletons, its older stored forms, and
// tables whose counts or names do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_bone_table.h"
#include "engine/mesh/skeleton.h"
#include "tests/support/anim_bytes.h"

using namespace OV;
namespace ab = anim_bytes;

namespace {

struct TableBone {
  const char* name;
  int parent;
  uint8_t type;
  int8_t index;
};

void MakeTable(Skeleton& s, std::initializer_list<TableBone> bones) {
  s.setBoneCount(int(bones.size()));
  int i = 0;
  for (const TableBone& b : bones) {
    SkeletonBone& x = s.bones[i++];
    std::strncpy(x.name, b.name, sizeof(x.name) - 1);
    x.parent = b.parent < 0 ? BoneNone : uint16_t(b.parent);
    x.type = b.type;
    x.type_index = b.index;
  }
}

// Root, Spine, Arm_L (under Spine), Hand_L (under Arm_L).
void Body(Skeleton& s) {
  MakeTable(s, {{"Root", -1, 0, 0},
           {"Spine", 0, BONE_TYPE_SPINE, 0},
           {"Arm_L", 1, BONE_TYPE_UPPER_ARM, 0},
           {"Hand_L", 2, BONE_TYPE_HAND, 0}});
}

// Entry i of the result is the skeleton bone that table bone i maps to, or -1 for none.
std::vector<int> Remap(const MeshBoneTable& t, const Skeleton& s, bool by_name) {
  Mems<int16_t> out;
  t.remap(s, out, by_name);
  return std::vector<int>(out.begin(), out.end());
}

// Runs the loader that belongs to the stored form over bytes in memory. A form outside the four
// cases ends at the final false and so counts as a failed load.
bool Read(MeshBoneTable& t, ab::TableForm form, const ab::Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  switch (form) {
    case ab::TABLE_CURRENT: return t.load(f);
    case ab::TABLE_PREV2: return t.loadPrev2(f);
    case ab::TABLE_PREV1: return t.loadPrev1(f);
    case ab::TABLE_PREV0: return t.loadPrev0(f);
  }
  return false;
}

}  // namespace

TEST(MeshBoneTable, BuiltFromASkeletonIsTheSameAlsoAfterSaving) {
  Skeleton s;
  Body(s);
  MeshBoneTable t;
  t.create(s);
  ASSERT_EQ(t.bones(), 4);
  EXPECT_STREQ(t.name(3), "Hand_L");
  EXPECT_EQ(t.entry(3).parent, 2);
  EXPECT_TRUE(t.same(s));

  File out;
  out.openWriteMemBlocks(256);
  ASSERT_TRUE(t.save(out));
  // The same File was just written and stands at its end; without the rewind, load would find
  // nothing to read.
  out.pos(0);
  MeshBoneTable back;
  ASSERT_TRUE(back.load(out));
  EXPECT_EQ(out.left(), 0);
  EXPECT_TRUE(back.same(s));

  MeshBoneTable copy;
  copy.copy(back);
  EXPECT_TRUE(copy.same(s));

  // Any difference of identity, parent or name breaks it; case does not.
  std::strcpy(s.bones[3].name, "HAND_L");
  EXPECT_TRUE(t.same(s));
  s.bones[3].type_level = 1;
  EXPECT_FALSE(t.same(s));
  // The level is put back first, so that the next mismatch comes from the parent alone: 1 here, 2
  // in the table.
  s.bones[3].type_level = 0;
  s.bones[3].parent = 1;
  EXPECT_FALSE(t.same(s));
  s.setBoneCount(3);
  EXPECT_FALSE(t.same(s));
}

TEST(MeshBoneTable, RemapFollowsTheNearestMappedAncestor) {
  Skeleton built;
  Body(built);
  MeshBoneTable t;
  t.create(built);
  struct Case {
    const char* what;
    std::initializer_list<TableBone> skeleton;
    bool by_name;
    std::vector<int> want;
  } cases[] = {
      {"reordered", {{"Hand_L", -1, BONE_TYPE_HAND, 0}, {"Arm_L", -1, BONE_TYPE_UPPER_ARM, 0},
                     {"Spine", -1, BONE_TYPE_SPINE, 0}, {"Root", -1, 0, 0}}, false, {3, 2, 1, 0}},
      {"no hand: the arm's bone", {{"Root", -1, 0, 0}, {"Spine", 0, BONE_TYPE_SPINE, 0},
                                   {"Arm_L", 1, BONE_TYPE_UPPER_ARM, 0}}, false, {0, 1, 2, 2}},
      {"no root: -1, and the rest by type", {{"Torso", -1, BONE_TYPE_SPINE, 0},
                                             {"LeftArm", 0, BONE_TYPE_UPPER_ARM, 0}}, false, {-1, 0, 1, 1}},
      {"by name only, types ignored", {{"Root", -1, 0, 0}, {"Torso", 0, BONE_TYPE_SPINE, 0},
                                       {"Arm_L", 1, BONE_TYPE_UPPER_ARM, 0}, {"hand_l", 2, BONE_TYPE_HAND, 0}},
       true, {0, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    Skeleton s;
    MakeTable(s, c.skeleton);
    EXPECT_EQ(Remap(t, s, c.by_name), c.want) << c.what;
  }
}

TEST(MeshBoneTable, EmptyNamesMapToTheirParentsByName) {
  Skeleton built;
  MakeTable(built, {{"Root", -1, 0, 0}, {"", 0, 0, 0}, {"Tip", 1, 0, 0}});
  MeshBoneTable t;
  t.create(built);
  Skeleton s;
  MakeTable(s, {{"Other", -1, 0, 0}, {"", -1, 0, 0}, {"Root", 0, 0, 0}, {"Tip", 2, 0, 0}});
  EXPECT_EQ(Remap(t, s, true), (std::vector<int>{2, 2, 3}));
}

TEST(MeshBoneTable, OlderFormsMatchByName) {
  const std::string names = std::string("Root\0Arm_L\0Hand_L\0", 18);
  std::vector<ab::TableBone> bones(3);
  bones[0] = {BONE_TYPE_SPINE, 0, 0, 0xFFFF, 0};
  bones[1] = {BONE_TYPE_UPPER_ARM, -1, 1, 0, 5};
  bones[2] = {BONE_TYPE_HAND, -1, 0, 1, 11};
  Skeleton s;
  MakeTable(s, {{"hand_l", -1, BONE_TYPE_FINGER, 3}, {"ROOT", -1, 0, 0}, {"arm_l", 1, BONE_TYPE_UPPER_ARM, 0}});
  for (ab::TableForm form : {ab::TABLE_CURRENT, ab::TABLE_PREV2, ab::TABLE_PREV1, ab::TABLE_PREV0}) {
    MeshBoneTable t;
    ASSERT_TRUE(Read(t, form, ab::BoneTable(form, bones, names))) << int(form);
    ASSERT_EQ(t.bones(), 3);
    EXPECT_STREQ(t.name(2), "Hand_L");
    EXPECT_EQ(t.entry(0).parent, BoneNone);
    EXPECT_EQ(t.entry(2).parent, 1);
    const bool typed = form == ab::TABLE_CURRENT || form == ab::TABLE_PREV2;
    EXPECT_EQ(int(t.entry(1).type), typed ? BONE_TYPE_UPPER_ARM : 0) << int(form);
    EXPECT_EQ(int(t.entry(1).type_index), typed ? -1 : 0) << int(form);
    EXPECT_EQ(int(t.entry(1).type_level), typed ? 1 : 0) << int(form);
    // Untyped, every bone is found by its name.
    if (!typed) {
      EXPECT_EQ(Remap(t, s, false), (std::vector<int>{1, 2, 0})) << int(form);
    }
  }
}

TEST(MeshBoneTable, TablesThatDoNotFitFailEmpty) {
  const std::string names = std::string("A\0B\0", 4);
  std::vector<ab::TableBone> two(2);
  two[1] = {0, 0, 0, 0, 2};
  // Starts from the table that fits, whose second name is at 2, and replaces that offset and the
  // name area. In a four-byte area, offset 4 is the first byte outside; in the third case offset 2
  // is inside, but no zero ends the name.
  auto with = [&](uint32_t offset, const std::string& area) {
    std::vector<ab::TableBone> b = two;
    b[1].nameOffset = offset;
    return std::pair(b, area);
  };
  struct Case {
    const char* what;
    std::pair<std::vector<ab::TableBone>, std::string> table;
  } cases[] = {
      {"offset past the area", with(4, names)},
      {"offset far past the area", with(60000, names)},
      {"a name running off the area", with(2, std::string("A\0BB", 4))},
      {"no name area", with(0, "")},
  };
  for (ab::TableForm form : {ab::TABLE_CURRENT, ab::TABLE_PREV2, ab::TABLE_PREV1, ab::TABLE_PREV0}) {
    for (const Case& c : cases) {
      MeshBoneTable t;
      EXPECT_FALSE(Read(t, form, ab::BoneTable(form, c.table.first, c.table.second))) << c.what << " " << int(form);
      EXPECT_EQ(t.bones(), 0) << c.what;
    }
    // Counts that the bytes left cannot hold fail before the table is allocated.
    ab::Bytes huge = ab::BoneTable(form, two, names);
    // For the oldest form the count is raised in place through its fourth byte. For the others
    // four bytes go in front and the old first byte, now at index 4, is erased, which swaps a
    // one-byte count for a longer one and leaves the rest of the table as it was.
    if (form == ab::TABLE_PREV0) {
      huge[3] = 0x7F;
    } else {
      huge.insert(huge.begin(), {0xFF, 0xFF, 0xFF, 0x7F});
      huge.erase(huge.begin() + 4);
    }
    MeshBoneTable t;
    EXPECT_FALSE(Read(t, form, huge)) << "huge count " << int(form);
    EXPECT_EQ(t.bones(), 0);
    // Every truncation fails.
    const ab::Bytes whole = ab::BoneTable(form, two, names);
    for (size_t n = 0; n < whole.size(); n++) {
      MeshBoneTable cut;
      ASSERT_FALSE(Read(cut, form, ab::Bytes(whole.begin(), whole.begin() + long(n)))) << int(form) << " at " << n;
      ASSERT_EQ(cut.bones(), 0);
    }
  }
}
