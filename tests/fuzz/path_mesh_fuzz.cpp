// Navigation cells: arbitrary bytes read as a "PathMesh" chunk body. A failed
// read leaves the cell empty; a body that loads saves to bytes that load back
// to the same tile, heightfield bytes and area.
#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/world/path_mesh.h"

namespace {

std::vector<uint8_t> Save(const OV::PathMesh& cell) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!cell.save(out)) __builtin_trap();
  std::vector<uint8_t> b(size_t(out.size()));
  out.pos(0);
  if (!b.empty()) out.get(b.data(), int(b.size()));
  return b;
}

bool Same(const OV::Mems<uint8_t>& a, const OV::Mems<uint8_t>& b) {
  return a.elms() == b.elms() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::PathMesh cell;
  if (!cell.load(f)) {
    if (cell.tile.elms() || cell.chf_compressed.elms() || cell.chf.spanCount || cell.chf.cells) __builtin_trap();
    return 0;
  }
  // A version 0 heightfield is compressed anew at saving: keep that cheap.
  if (cell.chf.spanCount > 1 << 16) return 0;
  std::vector<uint8_t> saved = Save(cell);
  OV::File g(saved.data(), int(saved.size()));
  OV::PathMesh back;
  if (!back.load(g)) __builtin_trap();
  if (!Same(back.tile, cell.tile) || back.xy.x != cell.xy.x || back.xy.y != cell.xy.y) __builtin_trap();
  if (cell.chf_compressed.elms() && !Same(back.chf_compressed, cell.chf_compressed)) __builtin_trap();
  return 0;
}
