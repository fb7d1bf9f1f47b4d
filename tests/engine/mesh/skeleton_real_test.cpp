// Real skeletons: the BVH hierarchies of the assimp test models, read through
// assimp into a Skeleton (joint names, parents and rest positions; each bone
// points at its first child that lies elsewhere, facing +z), then typed and
// numbered. The expected tables follow the naming and numbering rules by hand.
// Where a pair of joints starts on its parent's axis (the hip joints at the
// hips of 01_01, the shoulders along their collars in Boxing_Toes) both count
// as the positive side and number 0 and 1 instead of 0 and -1.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <initializer_list>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mesh/skeleton.h"

using namespace OV;

namespace {

struct Joint {
  std::string name;
  int parent;
  Vec pos;        // world rest position
  Vec firstAway;  // the first child (or end site) offset that is not zero
};

void Walk(const aiNode* n, int parent, const Vec& at, std::vector<Joint>& out) {
  const Vec offset(n->mTransformation.a4, n->mTransformation.b4, n->mTransformation.c4);
  const Vec pos = at + offset;
  if (std::strncmp(n->mName.C_Str(), "EndSite_", 8) == 0) return;
  const int self = int(out.size());
  out.push_back({n->mName.C_Str(), parent, pos, Vec(0, 0, 0)});
  for (unsigned i = 0; i < n->mNumChildren; i++) {
    const aiMatrix4x4& m = n->mChildren[i]->mTransformation;
    const Vec o(m.a4, m.b4, m.c4);
    if (out[size_t(self)].firstAway.length2() == 0 && o.length2() > 0) out[size_t(self)].firstAway = o;
  }
  for (unsigned i = 0; i < n->mNumChildren; i++) Walk(n->mChildren[i], self, pos, out);
}

bool Import(const std::string& file, Skeleton& s) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(std::string(OV_ASSIMP_MODELS) + "/BVH/" + file, 0);
  if (!scene) return false;
  std::vector<Joint> joints;
  Walk(scene->mRootNode, -1, Vec(0, 0, 0), joints);
  s.setBoneCount(int(joints.size()));
  for (size_t i = 0; i < joints.size(); i++) {
    const Joint& j = joints[i];
    SkeletonBone& b = s.bones[int(i)];
    std::strncpy(b.name, j.name.c_str(), sizeof(b.name) - 1);
    b.parent = j.parent < 0 ? BoneNone : uint16_t(j.parent);
    b.pos = j.pos;
    // A joint whose children all sit on it carries on its parent's line.
    Vec dir = j.firstAway;
    b.length = dir.normalize();
    if (!b.length) dir = j.parent >= 0 ? s.bones[j.parent].dir : Vec(0, 1, 0);
    b.dir = dir;
    Vec perp = Vec(0, 0, 1) - dir * dir.z;
    if (perp.length2() < 1e-6f) perp = Vec(0, 1, 0) - dir * dir.y;
    perp.normalize();
    b.perp = perp;
  }
  s.sortBones().classifyBones();
  return true;
}

struct BoneExpect {
  const char* name;
  int type, index, level;
};

void Check(const char* file, std::initializer_list<BoneExpect> want, int bones) {
  Skeleton s;
  ASSERT_TRUE(Import(file, s)) << file;
  ASSERT_EQ(s.bones.elms(), bones) << file;
  ASSERT_EQ(int(want.size()), bones) << file << ": every bone has a row";
  for (const BoneExpect& e : want) {
    const int i = s.findBone(e.name);
    ASSERT_GE(i, 0) << file << " " << e.name;
    const SkeletonBone& b = s.bones[i];
    EXPECT_EQ(int(b.type), e.type) << file << " " << e.name;
    EXPECT_EQ(int(b.type_index), e.index) << file << " " << e.name;
    EXPECT_EQ(int(b.type_level), e.level) << file << " " << e.name;
  }
}

}  // namespace

TEST(RealSkeleton, MotionCaptureSkeletonTypes) {
  Check("01_01.bvh",
        {
            {"Hips", BONE_TYPE_SPINE, 0, 0},
            {"LowerBack", BONE_TYPE_NONE, 0, 0},
            {"Spine", BONE_TYPE_SPINE, 0, 1},
            {"Spine1", BONE_TYPE_SPINE, 0, 2},
            {"Neck", BONE_TYPE_NECK, 0, 0},
            {"Neck1", BONE_TYPE_NECK, 0, 1},
            {"Head", BONE_TYPE_HEAD, 0, 0},
            // Both hip joints start at the hips: both on side 1.
            {"LHipJoint", BONE_TYPE_UPPER_LEG, 0, 0},
            {"RHipJoint", BONE_TYPE_UPPER_LEG, 1, 0},
            {"LeftUpLeg", BONE_TYPE_UPPER_LEG, 0, 1},
            {"RightUpLeg", BONE_TYPE_UPPER_LEG, 1, 1},
            {"LeftLeg", BONE_TYPE_LOWER_LEG, 0, 0},
            {"RightLeg", BONE_TYPE_LOWER_LEG, 1, 0},
            {"LeftFoot", BONE_TYPE_FOOT, 0, 0},
            {"RightFoot", BONE_TYPE_FOOT, 1, 0},
            {"LeftToeBase", BONE_TYPE_TOE, 0, 0},
            {"RightToeBase", BONE_TYPE_TOE, 1, 0},
            {"LeftShoulder", BONE_TYPE_SHOULDER, 0, 0},
            {"RightShoulder", BONE_TYPE_SHOULDER, -1, 0},
            {"LeftArm", BONE_TYPE_UPPER_ARM, 0, 0},
            {"RightArm", BONE_TYPE_UPPER_ARM, -1, 0},
            {"LeftForeArm", BONE_TYPE_FOREARM, 0, 0},
            {"RightForeArm", BONE_TYPE_FOREARM, -1, 0},
            {"LeftHand", BONE_TYPE_HAND, 0, 0},
            {"RightHand", BONE_TYPE_HAND, -1, 0},
            {"LeftFingerBase", BONE_TYPE_FINGER, 0, 0},
            {"LFingers", BONE_TYPE_FINGER, 0, 1},
            {"LThumb", BONE_TYPE_FINGER, 1, 0},
            {"RightFingerBase", BONE_TYPE_FINGER, -1, 0},
            {"RFingers", BONE_TYPE_FINGER, -1, 1},
            {"RThumb", BONE_TYPE_FINGER, -2, 0},
        },
        31);
}

TEST(RealSkeleton, BoxingSkeletonTypes) {
  Check("Boxing_Toes.bvh",
        {
            {"Hips", BONE_TYPE_SPINE, 0, 0},
            {"Ab", BONE_TYPE_NONE, 0, 0},
            {"Chest", BONE_TYPE_SPINE, 0, 1},
            {"Neck", BONE_TYPE_NECK, 0, 0},
            {"Head", BONE_TYPE_HEAD, 0, 0},
            {"LeftCollar", BONE_TYPE_NONE, 0, 0},
            {"RightCollar", BONE_TYPE_NONE, 0, 0},
            // Each shoulder's end lies on its collar's axis: both on side 1.
            {"LeftShoulder", BONE_TYPE_SHOULDER, 0, 0},
            {"RightShoulder", BONE_TYPE_SHOULDER, 1, 0},
            {"LeftElbow", BONE_TYPE_FOREARM, 0, 0},
            {"RightElbow", BONE_TYPE_FOREARM, 1, 0},
            {"LeftWrist", BONE_TYPE_HAND, 0, 0},
            {"RightWrist", BONE_TYPE_HAND, 1, 0},
            {"LeftHip", BONE_TYPE_UPPER_LEG, 0, 0},
            {"RightHip", BONE_TYPE_UPPER_LEG, -1, 0},
            {"LeftKnee", BONE_TYPE_LOWER_LEG, 0, 0},
            {"RightKnee", BONE_TYPE_LOWER_LEG, -1, 0},
            {"LeftAnkle", BONE_TYPE_FOOT, 0, 0},
            {"RightAnkle", BONE_TYPE_FOOT, -1, 0},
            {"LeftToes", BONE_TYPE_TOE, 0, 0},
            {"RightToes", BONE_TYPE_TOE, -1, 0},
        },
        21);
}
