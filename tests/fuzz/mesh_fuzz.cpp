// Mesh files by magic ("MSHB", "MSHR", "MESH", "MSHL"): arbitrary bytes read
// as a mesh in CPU memory (no device). A failed read leaves the mesh empty;
// one that loads saves as a "MESH" body that reads back to the same bytes,
// and joins into one MeshBase.
#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh.h"

namespace {

std::vector<uint8_t> Saved(const OV::Mesh& m) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!m.saveData(out)) __builtin_trap();
  std::vector<uint8_t> bytes(size_t(out.size()));
  out.pos(0);
  out.get(bytes.data(), int(bytes.size()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::Mesh m;
  if (!m.load(f, OV::Str())) {
    if (m.parts.elms() || m.lods.elms() || m.boneTable.bones() || m.variationTable.elms()) __builtin_trap();
    return 0;
  }
  const std::vector<uint8_t> first = Saved(m);
  OV::File again(first.data(), int(first.size()));
  OV::Mesh back;
  if (!back.loadData(again, OV::Str()) || again.pos() != again.size()) __builtin_trap();
  if (Saved(back) != first) __builtin_trap();
  OV::MeshBase joined;
  joined.createFromMesh(back);
  for (int i = 0; i < back.variationTable.elms(); i++) (void)back.variationFind(back.variationTable.entries[i].id);
  return 0;
}
