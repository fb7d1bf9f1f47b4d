// The mesh bone table: building it from a skeleton, comparing, translating
// bone indexes onto another skeleton, and its stored forms. Counts and name
// offsets come from files: each is checked against the bytes left and the
// name area before the table is used.
//
// Map: building and comparing | remapping | copying | saving | loading
#include "engine/mesh/mesh_bone_table.h"

#include <cstring>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/mesh/skeleton.h"

namespace OV {

// --- Building and comparing ---

MeshBoneTable& MeshBoneTable::create(const Skeleton& skel) {
  const int n = skel.bones.elms();
  int area = 0;
  for (const SkeletonBone& b : skel.bones) area += Length(b.name) + 1;
  del();
  if (!n) return *this;
  block_.setNum(n * 8 + area);
  count_ = n;
  auto* e = reinterpret_cast<MeshBoneTableEntry*>(block_.data());
  char* names = reinterpret_cast<char*>(block_.data()) + n * 8;
  int at = 0;
  for (int i = 0; i < n; i++) {
    const SkeletonBone& b = skel.bones[i];
    e[i] = {b.type, b.type_index, b.type_level, 0, b.parent, uint16_t(at)};
    const int len = Length(b.name);
    std::memcpy(names + at, b.name, size_t(len) + 1);
    at += len + 1;
  }
  return *this;
}

bool MeshBoneTable::same(const Skeleton& skel) const {
  if (skel.bones.elms() != count_) return false;
  for (int i = 0; i < count_; i++) {
    const MeshBoneTableEntry& e = entry(i);
    const SkeletonBone& b = skel.bones[i];
    if (e.type != b.type || e.type_index != b.type_index || e.type_level != b.type_level || e.parent != b.parent ||
        Compare(name(i), b.name) != 0)
      return false;
  }
  return true;
}

// --- Remapping ---

void MeshBoneTable::remap(const Skeleton& skel, MemPtr<int16_t> out, bool by_name_only) const {
  out.setNum(count_);
  for (int i = 0; i < count_; i++) {
    const MeshBoneTableEntry& e = entry(i);
    int bone = -1;
    if (by_name_only) {
      if (*name(i)) bone = skel.findBone(name(i));
    } else {
      bone = skel.findBone(name(i), e.type, e.type_index, e.type_level);
    }
    // A bone the skeleton lacks follows the nearest mapped ancestor.
    if (bone < 0) bone = e.parent < i ? out[e.parent] : -1;
    out[i] = int16_t(bone);
  }
}

// --- Copying ---

MeshBoneTable& MeshBoneTable::copy(const MeshBoneTable& src) {
  if (&src == this) return *this;
  block_.setNumDiscard(src.block_.elms());
  if (block_.elms()) std::memcpy(block_.data(), src.block_.data(), size_t(block_.elms()));
  count_ = src.count_;
  return *this;
}

MeshBoneTable& MeshBoneTable::del() {
  block_.del();
  count_ = 0;
  return *this;
}

// --- Saving ---

bool MeshBoneTable::save(File& f) const {
  f.putVarUInt(uint32_t(count_));
  if (count_ > 0) {
    f.putVarUInt(uint32_t(nameArea()));
    f.put(block_.data(), block_.elms());
  }
  return f.ok;
}

// --- Loading ---

// Every offset inside the name area, each name ending there.
bool MeshBoneTable::namesInside() const {
  const int area = nameArea();
  const char* names = reinterpret_cast<const char*>(block_.data()) + int64_t(count_) * 8;
  for (int i = 0; i < count_; i++) {
    const int at = entry(i).name_offset;
    if (at >= area || !std::memchr(names + at, 0, size_t(area - at))) return false;
  }
  return true;
}

bool MeshBoneTable::load(File& f) {
  del();
  const uint32_t count = f.getVarUInt();
  if (!f.ok) return false;
  if (!count) return true;
  const uint32_t area = f.getVarUInt();
  const uint64_t bytes = uint64_t(count) * 8 + area;
  if (!f.ok || bytes > uint64_t(f.left())) return false;
  block_.setNum(int(bytes));
  count_ = int(count);
  if (f.get(block_.data(), int(bytes)) && namesInside()) return true;
  del();
  return false;
}

bool MeshBoneTable::loadPrev2(File& f) { return loadOld(f, Form::PREV2); }
bool MeshBoneTable::loadPrev1(File& f) { return loadOld(f, Form::PREV1); }
bool MeshBoneTable::loadPrev0(File& f) { return loadOld(f, Form::PREV0); }

bool MeshBoneTable::loadOld(File& f, Form form) {
  del();
  uint32_t count = 0, area = 0;
  if (form == Form::PREV0) f.get(count);
  else f.getVarUInt(count);
  if (!f.ok) return false;
  if (!count) return true;
  if (form == Form::PREV0) f.get(area);
  else f.getVarUInt(area);
  // The least each stored entry takes: the count is held to the bytes left
  // before the table is allocated.
  const int least = form == Form::PREV2 ? 6 : form == Form::PREV1 ? 2 : 5;
  if (!f.ok || uint64_t(count) * least + area > uint64_t(f.left())) return false;
  block_.setNum(int(uint64_t(count) * 8 + area));
  count_ = int(count);
  auto* e = reinterpret_cast<MeshBoneTableEntry*>(block_.data());
  for (int i = 0; i < count_; i++) {
    MeshBoneTableEntry& x = e[i];
    x = {0, 0, 0, 0, BoneNone, 0};
    if (form == Form::PREV2) f.get(x.type), f.get(x.type_index), f.get(x.type_level);
    const uint8_t parent = f.getT<uint8_t>();
    x.parent = parent == 255 ? BoneNone : parent;
    if (form == Form::PREV2) x.name_offset = f.getT<uint16_t>();
    else if (form == Form::PREV1) x.name_offset = uint16_t(f.getVarUInt());
    else x.name_offset = uint16_t(f.getT<uint32_t>());
  }
  if (f.ok && f.get(block_.data() + int64_t(count_) * 8, int(area)) && namesInside()) return true;
  del();
  return false;
}

}  // namespace OV
