// Skeleton: the bone hierarchy of an animated mesh. Bones (a frame, a parent, a
// contiguous range of children, an identity and a capsule), named slots bound
// to bones, the auxiliary records of the newest file version, and the cache of
// animations bound to this skeleton's bone order. Skeletons are read from
// "SKEL" files (skeleton_file.cpp) and shared through SkeletonCache.
//
// Map: records | Skeleton | hierarchy (skeleton.cpp) | legacy shapes
//      (skeleton_shapes.cpp) | reading (skeleton_file.cpp) | caches
#pragma once
#include <cstdint>

#include "engine/file/cache.h"
#include "engine/geometry/shapes.h"
#include "engine/math/matrix.h"
#include "engine/memory/mem_ptr.h"
#include "engine/memory/mems.h"
#include "engine/mesh/bone_type.h"
#include "engine/mesh/skel_anim.h"

namespace OV {

class File;

inline constexpr uint16_t BoneNone = 0xFFFF;

// --- Records (in memory as in version 8 and 9 files) ---
struct SkeletonBone {
  Vec dir{0, 0, 1};   // local z
  Vec perp{0, 1, 0};  // local y; local x = perp x dir
  Vec pos{0, 0, 0};   // start of the bone
  char name[32] = {};
  uint8_t type = 0;
  int8_t type_index = 0;
  uint8_t type_level = 0;
  uint8_t unused0 = 0;
  uint16_t parent = BoneNone;
  uint16_t children_offset = 0;
  uint8_t children_num = 0;
  uint8_t flags = 0;  // bit 0: the legacy shape follows a single-child chain
  uint8_t unused1[2] = {};
  float length = 0.3f;
  float width = 0.2f;  // thickness relative to the length
  Vec offset{0, 0, 0};
  Capsule shape{0.06f, 0.3f, {0, 0, 0.5f}, {0, 1, 0}};

  Vec end() const { return pos + dir * length; }
  OrientPos orientPos() const { return OrientPos(Orient(dir, perp), pos); }
  BoneIdent ident() const;
};
static_assert(sizeof(SkeletonBone) == 132, "bones are stored as raw 132-byte records");

struct SkeletonSlot {
  Vec dir{0, 0, 1}, perp{0, 1, 0}, pos{0, 0, 0};
  char name[32] = {};
  uint16_t bone = BoneNone;
  uint16_t second_bone = BoneNone;
};
static_assert(sizeof(SkeletonSlot) == 72, "slots are stored as raw 72-byte records");

// Nothing here reads past the matrix and its byte: the rest holds what the file holds.
struct SkeletonAuxRecord {
  Matrix matrix = MatrixIdentity;
  uint8_t byte = 0;
  uint8_t rest[31] = {};
};
static_assert(sizeof(SkeletonAuxRecord) == 80, "auxiliary records are stored as raw 80-byte records");

// --- Skeleton ---
class Skeleton {
 public:
  Mems<SkeletonBone> bones;
  Mems<SkeletonSlot> slots;
  Mems<SkeletonAuxRecord> aux;
  // Animations bound to this bone order; emptied whenever the order can change.
  Cache<SkelAnim> anims;

  Skeleton();
  ~Skeleton();
  Skeleton(const Skeleton&) = delete;
  Skeleton& operator=(const Skeleton&) = delete;

  Skeleton& del();

  // On any failure the skeleton is left empty and false returned.
  bool load(File& f);
  bool load(const Str& name);

  // The highest-indexed bone matching best (type, index and level count 2, the
  // name 1); type 0 matches by name alone. -1 when nothing matches.
  int findBone(const char* name, int type = 0, int type_index = 0, int type_level = 0) const;
  // Links between two bones in the tree; an invalid index counts as the root
  // above every tree.
  int hierarchyDistance(int a, int b) const;
  // Parents first, children in contiguous ranges; bones that reach no root are
  // dropped. old_to_new, when non-empty, receives the remap.
  Skeleton& sortBones(MemPtr<uint16_t> old_to_new = MemPtr<uint16_t>());
  Skeleton& classifyBones();
  Skeleton& buildLegacyBoneShapes();

  Skeleton& setBoneCount(int n);
  Skeleton& setSlotCount(int n);
  Skeleton& setAuxCount(int n);

  // The parent of bone i when it is a valid lower index, else -1 (the walks up
  // a parent chain stop there).
  int parentOf(int i) const {
    int p = bones[i].parent;
    return p < i ? p : -1;
  }
  // Whether the parents and children ranges form the tree every walk over
  // bones expects: each load of a file that stores them checks it.
  bool validHierarchy() const;
};

// --- Caches ---
Cache<Skeleton>& SkeletonCache();  // "Skeleton"
// Skeletons first (with every binding they hold), then the animations.
void ReleaseAnimationCaches();

}  // namespace OV
