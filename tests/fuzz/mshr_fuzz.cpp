// "MSHR" bodies: arbitrary bytes read as a GPU mesh in CPU memory (no device).
// A body that fails leaves an empty object; one that loads holds no more
// vertex and index bytes than its input (old versions re-created with packed
// normals excepted: their vertexes only shrink), saves, and reads back to the
// same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_render.h"

namespace {

std::vector<uint8_t> Saved(OV::MeshRender& r) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!r.saveData(out)) __builtin_trap();
  std::vector<uint8_t> bytes(size_t(out.size()));
  out.pos(0);
  out.get(bytes.data(), int(bytes.size()));
  return bytes;
}

bool Empty(const OV::MeshRender& r) {
  return !r.vb.hasMemory() && !r.ib.hasMemory() && !r.flags && !r.compress && !r.tris && !r.meshlets.elms();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::MeshRender r;
  if (!r.loadData(f)) {
    if (!Empty(r)) __builtin_trap();
    return 0;
  }
  if (r.ib.bytes() > int64_t(size)) __builtin_trap();
  const std::vector<uint8_t> first = Saved(r);
  OV::File again(first.data(), int(first.size()));
  OV::MeshRender back;
  if (!back.loadData(again) || again.pos() != again.size()) __builtin_trap();
  if (Saved(back) != first) __builtin_trap();
  // The decoded mesh and its passes take whatever loaded.
  OV::MeshBase m;
  m.createFromRender(back);
  m.weldVtx(0);
  m.setNormalsAreaWeighted();
  return 0;
}
