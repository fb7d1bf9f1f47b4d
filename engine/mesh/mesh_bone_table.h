// MeshBoneTable: the bone order a skinned mesh was built for, kept compactly
// in mesh and cloth-mesh files (identity bytes, parent and name of every
// bone), so that the mesh can later be bound to another skeleton: the table
// gives the translation from the mesh's bone indexes to the skeleton's.
//
// The block holds `count` 8-byte entries, then the names, each null-terminated
// at its entry's offset into the name area.
#pragma once
#include <cstdint>

#include "engine/memory/mem_ptr.h"
#include "engine/memory/mems.h"

namespace OV {

class File;
class Skeleton;

struct MeshBoneTableEntry {
  uint8_t type;
  int8_t type_index;
  uint8_t type_level;
  uint8_t unused;  // written as 0
  uint16_t parent;  // 0xFFFF: none
  uint16_t name_offset;
};
static_assert(sizeof(MeshBoneTableEntry) == 8, "table entries are stored as raw 8-byte records");

class MeshBoneTable {
 public:
  int bones() const { return count_; }
  const MeshBoneTableEntry& entry(int i) const { return reinterpret_cast<const MeshBoneTableEntry*>(block_.data())[i]; }
  const char* name(int i) const {
    return reinterpret_cast<const char*>(block_.data()) + int64_t(count_) * 8 + entry(i).name_offset;
  }

  MeshBoneTable& create(const Skeleton& skel);
  // Same count, and per bone the same identity bytes, parent and name (any case).
  bool same(const Skeleton& skel) const;
  // For each table bone the skeleton bone that takes its vertexes: the best
  // match, else the match of its parent (-1 at a root).
  void remap(const Skeleton& skel, MemPtr<int16_t> out, bool by_name_only) const;
  MeshBoneTable& copy(const MeshBoneTable& src);
  MeshBoneTable& del();

  bool save(File& f) const;
  // Each leaves the table empty and returns false on a failed read or a table
  // whose names do not all lie inside its name area.
  bool load(File& f);
  bool loadPrev2(File& f);  // per bone: identity bytes, u8 parent, u16 name offset
  bool loadPrev1(File& f);  // per bone: u8 parent, var-uint name offset
  bool loadPrev0(File& f);  // u32 counts; per bone: u8 parent, u32 name offset

 private:
  enum class Form : uint8_t { PREV0, PREV1, PREV2 };
  bool loadOld(File& f, Form form);
  bool namesInside() const;
  int nameArea() const { return block_.elms() - count_ * 8; }

  Mems<uint8_t> block_;
  int32_t count_ = 0;
};

}  // namespace OV
