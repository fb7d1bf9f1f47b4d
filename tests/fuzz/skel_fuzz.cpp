// "SKEL" streams: arbitrary bytes read as a skeleton. A stream that fails
// leaves it empty; one that loads holds the tree every walk expects (parents
// before children, ranges inside the list forming a tree, slot bones valid or
// none, names ending in their fields), and the passes over bones take it:
// typing, capsules, finding, distances, and a bone table of it that saves and
// reads back the same.
#include <cstdint>
#include <cstring>

#include "engine/file/file.h"
#include "engine/mesh/mesh_bone_table.h"
#include "engine/mesh/skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::Skeleton s;
  if (!s.load(f)) {
    if (s.bones.elms() || s.slots.elms() || s.aux.elms()) __builtin_trap();
    return 0;
  }
  if (!s.validHierarchy()) __builtin_trap();
  const int n = s.bones.elms();
  for (const OV::SkeletonSlot& sl : s.slots)
    if ((sl.bone != OV::BoneNone && sl.bone >= n) || (sl.second_bone != OV::BoneNone && sl.second_bone >= n))
      __builtin_trap();
  for (const OV::SkeletonBone& b : s.bones)
    if (!std::memchr(b.name, 0, sizeof(b.name))) __builtin_trap();

  for (int i = 0; i < n && i < 64; i++) {
    const OV::SkeletonBone& b = s.bones[i];
    const int found = s.findBone(b.name, b.type, b.type_index, b.type_level);
    if (found < i) __builtin_trap();  // a bone finds itself or a better one above it
    if (s.hierarchyDistance(i, i) != 0) __builtin_trap();
    s.hierarchyDistance(i, n - 1 - i);
  }
  // Name offsets are 16 bits: the bone table holds skeletons whose names
  // pack into 64 KiB.
  int area = 0;
  for (const OV::SkeletonBone& b : s.bones) area += int(std::strlen(b.name)) + 1;
  const bool table_fits = area <= 0x10000;
  OV::MeshBoneTable table;
  table.create(s);
  if (table_fits && !table.same(s)) __builtin_trap();
  s.classifyBones().buildLegacyBoneShapes();
  table.create(s);
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!table.save(out)) __builtin_trap();
  out.pos(0);
  OV::MeshBoneTable back;
  if (!back.load(out) || (table_fits && !back.same(s))) __builtin_trap();
  return 0;
}
