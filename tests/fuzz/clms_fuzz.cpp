// "CLMS" cloth meshes: arbitrary bytes read in CPU memory (no device). A
// failed read leaves everything empty; one that loads saves in the current
// layout and reads back to the same bytes.
#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/cloth_mesh.h"
#include "tools/mesh/clms_writer.h"

namespace {

std::vector<uint8_t> Saved(const OV::ClothMesh& c) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!ovmesh::SaveClothMesh(out, c, OV::Str(), OV::Str(), 3)) __builtin_trap();
  std::vector<uint8_t> bytes(size_t(out.size()));
  out.pos(0);
  out.get(bytes.data(), int(bytes.size()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::ClothMesh c;
  if (!c.load(f, OV::Str())) {
    if (c.base.hasElements() || c.render.vtxs() || c.ind.indNum || c.bones.bones() || c.material) __builtin_trap();
    return 0;
  }
  const std::vector<uint8_t> first = Saved(c);
  OV::File again(first.data(), int(first.size()));
  OV::ClothMesh back;
  if (!back.load(again, OV::Str())) __builtin_trap();
  if (Saved(back) != first) __builtin_trap();
  return 0;
}
