// Bone identities: the BoneType a bone's name gives, the signed type index that
// tells which bone of a type it is (left and right get opposite signs, fingers
// are numbered around the hand) and the level in a chain of same-type bones.
// Skeletons, animation tracks and mesh bone tables match bones by these.
//
// Map: types | identity | word test | classification steps (bone_type.cpp) |
//      geometric numbering (bone_type_index.cpp)
#pragma once
#include <cstdint>

#include "engine/memory/memt.h"

namespace OV {

class Skeleton;

// --- Types ---
enum BoneType : uint8_t {
  BONE_TYPE_NONE,
  BONE_TYPE_SPINE,
  BONE_TYPE_SHOULDER,
  BONE_TYPE_UPPER_ARM,
  BONE_TYPE_FOREARM,
  BONE_TYPE_HAND,
  BONE_TYPE_FINGER,
  BONE_TYPE_UPPER_LEG,
  BONE_TYPE_LOWER_LEG,
  BONE_TYPE_FOOT,
  BONE_TYPE_TOE,
  BONE_TYPE_NECK,
  BONE_TYPE_HEAD,
  BONE_TYPE_JAW,
  BONE_TYPE_TONGUE,
  BONE_TYPE_NOSE,
  BONE_TYPE_EYE,
  BONE_TYPE_EYELID,
  BONE_TYPE_EYEBROW,
  BONE_TYPE_EAR,
  BONE_TYPE_BREAST,
  BONE_TYPE_BUTT,
  BONE_TYPE_TAIL,
  BONE_TYPE_WING,
  BONE_TYPE_CAPE,
  BONE_TYPE_HAIR,
  BONE_TYPE_NUM,
};

// Types without a left and right side.
bool BoneTypeCentral(int type);
// Types whose local frame is turned (x, y, z) -> (-x, z, y) for the side test:
// their bones run along the body's up axis, so their own z is up.
bool BoneTypeAxial(int type);

// --- Identity ---
// The 35 bytes that identify a bone in skeletons and animation tracks.
struct BoneIdent {
  char name[32];
  uint8_t type;
  int8_t type_index;
  uint8_t type_level;
};
static_assert(sizeof(BoneIdent) == 35, "a bone identity is stored as 35 raw bytes");

// --- Word test ---
// Whether name holds word as a word of its own: case-insensitive, but a
// lowercase letter may not run on after it (Handle has no "Hand"), an
// all-capitals word must stand alone (LARM has no "Arm"), and a word in the
// middle of a name must start a word there (Forearm has no "Arm").
bool BoneNameHasWord(const char* name, const char* word);

// --- Classification ---
// The type from the name alone (the first rule that holds).
BoneType BoneTypeFromName(const char* name);

// Steps 1 to 5 over a whole skeleton: types from names, fingers and toes by
// their parents, lower halves of limbs, chain levels, and type indexes.
void ClassifyBones(Skeleton& skel);

// The geometric numbering of type indexes; runs when constructed.
class BoneTypeIndexSetter {
 public:
  struct Bone {
    uint8_t chain_start;  // typed and level 0
    uint8_t side;         // 0 or 1
    int8_t side_sign;     // -1, 0 or 1
    uint16_t bone;
    uint16_t depth;
    uint16_t order;         // position in the global list when appended
    uint16_t parent_order;  // global position of the chain start above, 0xFFFF at the top
    float angle;
  };

  explicit BoneTypeIndexSetter(Skeleton& skel);
  BoneTypeIndexSetter(const BoneTypeIndexSetter&) = delete;
  BoneTypeIndexSetter& operator=(const BoneTypeIndexSetter&) = delete;

  int records() const { return list_.elms(); }

  static int CompareGlobal(const void* a, const void* b);
  static int CompareChild(const void* a, const void* b);

 private:
  void collect(int bone, int parent_order, int depth, int side_sign);
  void number();

  Skeleton& skel_;
  Memt<Bone, 256> list_;  // the global list
  uint16_t counters_[BONE_TYPE_NUM][2] = {};
};

}  // namespace OV
