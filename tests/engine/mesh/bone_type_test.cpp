// Bone types: the word test, the name rules in their order, fingers and toes
// by their parents, limb halves, chain levels and the sides of type indexes.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/mesh/skeleton.h"

using namespace OV;

namespace {

// Checks how bones get a type, an index and a level, first from names alone through
// BoneNameHasWord and BoneTypeFromName, then on whole skeletons through classifyBones. For most
// skeleton tests Make turns a table of B rows into sorted bones, the test calls classifyBones, and
// Named or Check reads the results by name. A row's parent is an index into the same table, so
// inserting a row means renumbering the parents that follow it.
struct B {
  const char* name;
  int parent;  // -1: root
  // Where the bone starts. With dir and length it gives the far end: a thigh from y = 1 pointing
  // down for 0.5 ends at y = 0.5, where Leg_L starts.
  Vec pos;
  Vec dir;
  float length;
};

// Bones in the given order (parents first), children ranges by sortBones,
// each with a frame whose perp is +z (or +y for bones along z).
void MakeSkeleton(Skeleton& s, std::initializer_list<B> bones) {
  s.setBoneCount(int(bones.size()));
  int i = 0;
  for (const B& b : bones) {
    SkeletonBone& x = s.bones[i++];
    std::strncpy(x.name, b.name, sizeof(x.name) - 1);
    x.parent = b.parent < 0 ? BoneNone : uint16_t(b.parent);
    x.pos = b.pos;
    x.dir = b.dir;
    x.perp = std::fabs(b.dir.z) > 0.9f ? Vec(0, 1, 0) : Vec(0, 0, 1);
    x.length = b.length;
  }
  s.sortBones();
}

// Finds bones by name because sorting may move them away from their place in the table. A missing
// name records a failure and then yields bone 0, so the test can go on; the skeleton must
// therefore have at least one bone.
const SkeletonBone& Named(const Skeleton& s, const char* name) {
  const int i = s.findBone(name);
  EXPECT_GE(i, 0) << name;
  return s.bones[i < 0 ? 0 : i];
}

struct Expect {
  const char* name;
  int type, index, level;
};

// Uses EXPECT throughout, so one run reports every bone and field that differs, each with the
// bone's name.
void Check(const Skeleton& s, std::initializer_list<Expect> want) {
  for (const Expect& e : want) {
    const SkeletonBone& b = Named(s, e.name);
    EXPECT_EQ(int(b.type), e.type) << e.name;
    EXPECT_EQ(int(b.type_index), e.index) << e.name;
    EXPECT_EQ(int(b.type_level), e.level) << e.name;
  }
}

}  // namespace

// Letter case is ignored in the match itself but decides where a word starts: Arm is found in
// spineARM, where a capital follows a small letter, but not in LARM or forEARM. A small letter
// after the match rules it out, as in Handle, while a digit ends the word, as in Thumb1. An empty
// word is never found.
TEST(BoneName, HasWord) {
  struct Case {
    const char* name;
    const char* word;
    bool want;
  } cases[] = {
      {"LeftUpperArm", "Arm", true},  {"LeftUpperArm", "UpperArm", true}, {"Forearm", "ForeArm", true},
      {"Forearm", "Arm", false},      {"SHOULDER_L", "Shoulder", true},   {"Handle", "Hand", false},
      {"LARM", "Arm", false},         {"L_ARM", "Arm", true},             {"arm_l", "Arm", true},
      {"Bip01 L Finger0", "Finger", true}, {"LFingers", "Finger", false}, {"LFingers", "Fingers", true},
      {"HandIndex", "Index", true},   {"Thumb1", "Thumb", true},          {"Hand", "", false},
      {"", "Hand", false},            {"forEARM", "Arm", false},          {"spineARM", "Arm", true},
  };
  for (const Case& c : cases) EXPECT_EQ(BoneNameHasWord(c.name, c.word), c.want) << c.name << " / " << c.word;
}

// Names holding two words show which rule wins: HandFinger is a finger, KneeFoot a lower leg,
// LegPalm a foot. Some rules look beyond a single word: FootR0 is a toe but FootR1 a foot, and
// PonyTail is no tail, though Pony_Tail_Head still reaches the head rule.
TEST(BoneName, RulesApplyInOrder) {
  struct Case {
    const char* name;
    int want;
  } cases[] = {
      {"Wing_Arm_L", BONE_TYPE_WING},       {"Hips", BONE_TYPE_SPINE},
      {"Rib_Cage", BONE_TYPE_SPINE},        {"Clavicle_R", BONE_TYPE_SHOULDER},
      {"ShoulderArm", BONE_TYPE_SHOULDER},  {"LeftForeArm", BONE_TYPE_FOREARM},
      {"LeftLowerArm", BONE_TYPE_FOREARM},  {"FingerTip", BONE_TYPE_FINGER},
      {"HandFinger", BONE_TYPE_FINGER},     {"LeftWrist", BONE_TYPE_HAND},
      {"Palm", BONE_TYPE_HAND},             {"LegPalm", BONE_TYPE_FOOT},
      {"KneeFoot", BONE_TYPE_LOWER_LEG},    {"Toe_L", BONE_TYPE_TOE},
      {"footl0", BONE_TYPE_TOE},            {"FootR0", BONE_TYPE_TOE},
      {"FootR1", BONE_TYPE_FOOT},           {"LeftAnkle", BONE_TYPE_FOOT},
      {"Neck1", BONE_TYPE_NECK},            {"HeadJaw", BONE_TYPE_JAW},
      {"Tongue2", BONE_TYPE_TONGUE},        {"Snout", BONE_TYPE_NOSE},
      {"EyeLid_L", BONE_TYPE_EYELID},       {"EyeBrows", BONE_TYPE_EYEBROW},
      {"Ear_R", BONE_TYPE_EAR},             {"HairBack", BONE_TYPE_HAIR},
      {"Pectoral_L", BONE_TYPE_BREAST},     {"Buttock_R", BONE_TYPE_BUTT},
      {"Tail3", BONE_TYPE_TAIL},            {"PonyTail", BONE_TYPE_NONE},
      {"Pony_Tail_Head", BONE_TYPE_HEAD},   {"Cloak", BONE_TYPE_CAPE},
      {"Eye_L", BONE_TYPE_EYE},             {"HeadTop", BONE_TYPE_HEAD},
      {"LeftArm", BONE_TYPE_UPPER_ARM},     {"UpArm_R", BONE_TYPE_UPPER_ARM},
      {"Thigh_L", BONE_TYPE_UPPER_LEG},     {"LHipJoint", BONE_TYPE_UPPER_LEG},
      {"LowerBack", BONE_TYPE_NONE},        {"Handle", BONE_TYPE_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(int(BoneTypeFromName(c.name)), c.want) << c.name;
}

TEST(BoneTypes, FingersAndToesFollowTheirParents) {
  const Vec x(1, 0, 0), down(0, -1, 0);
  Skeleton s;
  MakeSkeleton(s, {{"Hand", -1, {0, 0, 0}, x, 0.1f},
           {"Bip01 L Finger0", 0, {0.1f, 0, 0}, x, 0.05f},
           {"Bip01 L Finger01", 1, {0.15f, 0, 0}, x, 0.05f},
           {"Thumb1", 0, {0.05f, 0, 0.05f}, x, 0.05f},
           {"HandIndex", 0, {0.1f, 0, -0.05f}, x, 0.05f},
           {"Sleeve", 0, {0, 0, 0}, x, 0.05f},
           {"Foot", -1, {0, -1, 0}, down, 0.1f},
           {"Ball", 6, {0, -1.1f, 0}, down, 0.1f},
           {"FootL0", 6, {0, -1.1f, 0.1f}, down, 0.1f}});
  s.classifyBones();
  EXPECT_EQ(int(Named(s, "Bip01 L Finger0").type), BONE_TYPE_FINGER);
  EXPECT_EQ(int(Named(s, "Bip01 L Finger01").type), BONE_TYPE_FINGER);
  EXPECT_EQ(int(Named(s, "Bip01 L Finger01").type_level), 1);
  EXPECT_EQ(Named(s, "Bip01 L Finger01").type_index, Named(s, "Bip01 L Finger0").type_index);
  EXPECT_EQ(int(Named(s, "Thumb1").type), BONE_TYPE_FINGER);
  EXPECT_EQ(int(Named(s, "HandIndex").type), BONE_TYPE_FINGER);
  EXPECT_EQ(int(Named(s, "Sleeve").type), BONE_TYPE_NONE);
  EXPECT_EQ(int(Named(s, "Hand").type), BONE_TYPE_HAND);
  EXPECT_EQ(int(Named(s, "Ball").type), BONE_TYPE_TOE);
  EXPECT_EQ(int(Named(s, "FootL0").type), BONE_TYPE_TOE);
  // Three fingers side by side under one hand number apart.
  const int a = Named(s, "Bip01 L Finger0").type_index, b = Named(s, "Thumb1").type_index,
            c = Named(s, "HandIndex").type_index;
  EXPECT_TRUE(a != b && b != c && a != c);
}

TEST(BoneTypes, SidesComeFromTheSpinesTurnedFrame) {
  // The spine runs up (+y) facing +z; the bones at +x take side 1 (index 0).
  const Vec up(0, 1, 0), right(1, 0, 0), left(-1, 0, 0);
  Skeleton s;
  MakeSkeleton(s, {{"Spine", -1, {0, 0, 0}, up, 1},
           {"Shoulder_L", 0, {0.1f, 1, 0}, right, 0.2f},
           {"Shoulder_R", 0, {-0.1f, 1, 0}, left, 0.2f},
           {"UpperArm_L", 1, {0.3f, 1, 0}, right, 0.3f},
           {"UpperArm_R", 2, {-0.3f, 1, 0}, left, 0.3f},
           {"Neck", 0, {0, 1, 0}, up, 0.2f}});
  s.classifyBones();
  Check(s, {{"Spine", BONE_TYPE_SPINE, 0, 0},
            {"Neck", BONE_TYPE_NECK, 0, 0},
            {"Shoulder_L", BONE_TYPE_SHOULDER, 0, 0},
            {"Shoulder_R", BONE_TYPE_SHOULDER, -1, 0},
            {"UpperArm_L", BONE_TYPE_UPPER_ARM, 0, 0},
            {"UpperArm_R", BONE_TYPE_UPPER_ARM, -1, 0}});
}

TEST(BoneTypes, LegChainsEndInALowerLeg) {
  const Vec down(0, -1, 0);
  Skeleton s;
  MakeSkeleton(s, {{"Pelvis", -1, {0, 1, 0}, Vec(0, 1, 0), 0.2f},
           {"Thigh_L", 0, {0.1f, 1, 0}, down, 0.5f},
           {"Leg_L", 1, {0.1f, 0.5f, 0}, down, 0.5f},
           {"Foot_L", 2, {0.1f, 0, 0}, Vec(0, 0, 1), 0.2f},
           {"Hip_R", 0, {-0.1f, 1, 0}, down, 0.1f},
           {"Thigh_R", 4, {-0.1f, 0.9f, 0}, down, 0.4f},
           {"Leg_R", 5, {-0.1f, 0.5f, 0}, down, 0.5f},
           {"Foot_R", 6, {-0.1f, 0, 0}, Vec(0, 0, 1), 0.2f}});
  s.classifyBones();
  Check(s, {{"Thigh_L", BONE_TYPE_UPPER_LEG, 0, 0},
            {"Leg_L", BONE_TYPE_LOWER_LEG, 0, 0},
            {"Foot_L", BONE_TYPE_FOOT, 0, 0},
            {"Hip_R", BONE_TYPE_UPPER_LEG, -1, 0},
            {"Thigh_R", BONE_TYPE_UPPER_LEG, -1, 1},
            {"Leg_R", BONE_TYPE_LOWER_LEG, -1, 0},
            {"Foot_R", BONE_TYPE_FOOT, -1, 0}});
}

TEST(BoneTypes, UnknownNamesGiveNoTypesAndNoRecords) {
  Skeleton s;
  MakeSkeleton(s, {{"Root", -1, {0, 0, 0}, Vec(0, 1, 0), 1}, {"Thing", 0, {0, 1, 0}, Vec(0, 1, 0), 1}});
  s.bones[1].type_index = 5;
  s.classifyBones();
  for (const SkeletonBone& b : s.bones) {
    EXPECT_EQ(int(b.type), BONE_TYPE_NONE);
    EXPECT_EQ(int(b.type_index), 0);
    EXPECT_EQ(int(b.type_level), 0);
  }
  BoneTypeIndexSetter set(s);
  EXPECT_EQ(set.records(), 0);
}

TEST(BoneTypes, LongUntypedChainsAreWalkedWithoutRecursion) {
  // 60,000 untyped bones in one chain, a typed pair at its end.
  Skeleton s;
  // With the typed pair this makes 60,002 bones, so every parent index still fits in uint16_t.
  const int n = 60000;
  s.setBoneCount(n + 2);
  for (int i = 0; i < n + 2; i++) {
    // Each bone hangs under the one before it, so the depth equals the bone count and a recursive
    // walk would need about 60,000 nested calls.
    s.bones[i].parent = i ? uint16_t(i - 1) : BoneNone;
    s.bones[i].pos = Vec(0, float(i), 0);
  }
  std::strcpy(s.bones[n].name, "Shoulder_L");
  std::strcpy(s.bones[n + 1].name, "Arm_L");
  s.sortBones().classifyBones();
  // Reads by index, which relies on sortBones leaving a chain that is already in parent order as
  // it is.
  EXPECT_EQ(int(s.bones[n].type), BONE_TYPE_SHOULDER);
  EXPECT_EQ(int(s.bones[n + 1].type), BONE_TYPE_UPPER_ARM);
}
