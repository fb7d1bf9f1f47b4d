// Mesh bone tables: the first byte picks the stored form, the rest is read as
// a table. A table that fails is empty; one that loads has every name inside
// its block, remaps onto a small skeleton within the table's own order, and
// saves and reads back the same.
#include <cstdint>
#include <cstring>

#include "engine/file/file.h"
#include "engine/mesh/mesh_bone_table.h"
#include "engine/mesh/skeleton.h"
#include "tests/fuzz/fuzz_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  ov_fuzz::Bytes in{data, size};
  const int form = in.u8() % 4;
  OV::File f(in.rest(), int(in.left()));
  OV::MeshBoneTable t;
  const bool ok = form == 0 ? t.load(f) : form == 1 ? t.loadPrev2(f) : form == 2 ? t.loadPrev1(f) : t.loadPrev0(f);
  if (!ok) {
    if (t.bones()) __builtin_trap();
    return 0;
  }
  for (int i = 0; i < t.bones(); i++) std::strlen(t.name(i));

  OV::Skeleton s;
  s.setBoneCount(3);
  std::strcpy(s.bones[0].name, "Root");
  std::strcpy(s.bones[1].name, "Spine");
  s.bones[1].parent = 0;
  s.bones[1].type = OV::BONE_TYPE_SPINE;
  std::strcpy(s.bones[2].name, "Hand_L");
  s.bones[2].parent = 1;
  OV::Mems<int16_t> map;
  for (bool by_name : {false, true}) {
    t.remap(s, map, by_name);
    if (map.elms() != t.bones()) __builtin_trap();
    for (int16_t m : map)
      if (m < -1 || m >= s.bones.elms()) __builtin_trap();
  }

  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!t.save(out)) __builtin_trap();
  out.pos(0);
  OV::MeshBoneTable back;
  if (!back.load(out) || back.bones() != t.bones()) __builtin_trap();
  for (int i = 0; i < t.bones(); i++)
    if (std::strcmp(back.name(i), t.name(i)) != 0 || back.entry(i).parent != t.entry(i).parent) __builtin_trap();
  return 0;
}
