// "MSHG" mesh groups (and single "MESH" records): arbitrary bytes read in CPU
// memory. A failed read leaves the group empty; one that loads saves and reads
// back to the same bytes, and a second record added to it keeps every mesh.
#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_group.h"

namespace {

std::vector<uint8_t> Saved(const OV::MeshGroup& g) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!g.save(out)) __builtin_trap();
  std::vector<uint8_t> bytes(size_t(out.size()));
  out.pos(0);
  out.get(bytes.data(), int(bytes.size()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::MeshGroup g;
  if (!g.load(f, OV::Str())) {
    if (g.meshes.elms()) __builtin_trap();
    return 0;
  }
  const std::vector<uint8_t> first = Saved(g);
  OV::File again(first.data(), int(first.size()));
  OV::MeshGroup back;
  if (!back.load(again, OV::Str())) __builtin_trap();
  if (Saved(back) != first) __builtin_trap();
  const int before = back.meshes.elms();
  OV::File more(first.data(), int(first.size()));
  if (!back.loadAdd(more, OV::Str()) || back.meshes.elms() != before * 2) __builtin_trap();
  back.setBox(true);
  return 0;
}
