// Compact heightfields: arbitrary bytes read as the raw stored form. A failed
// read leaves the arrays empty; one that loads is consistent (every range and
// link inside its arrays), survives the null-span removal, and saves to the
// bytes it was read from.
#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/world/compact_heightfield.h"

namespace {

std::vector<uint8_t> Save(const rcCompactHeightfield& chf) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!OV::SaveChf(chf, out)) __builtin_trap();
  std::vector<uint8_t> b(size_t(out.size()));
  out.pos(0);
  if (!b.empty()) out.get(b.data(), int(b.size()));
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  rcCompactHeightfield chf;
  if (!OV::LoadChf(chf, f)) {
    if (chf.cells || chf.spans || chf.areas || chf.dist || chf.spanCount) __builtin_trap();
    return 0;
  }
  if (!OV::ChfValid(chf)) __builtin_trap();
  std::vector<uint8_t> saved = Save(chf);
  OV::File g(saved.data(), int(saved.size()));
  rcCompactHeightfield back;
  if (!OV::LoadChf(back, g) || Save(back) != saved) __builtin_trap();
  OV::RemoveNullSpans(chf);
  if (!OV::ChfValid(chf)) __builtin_trap();
  // No span a cell holds is unwalkable any more (spans no cell holds are not walked).
  for (int64_t i = 0, cells = int64_t(chf.width) * chf.height; i < cells; i++)
    for (unsigned j = chf.cells[i].index; j < chf.cells[i].index + chf.cells[i].count; j++)
      if (chf.areas[j] == 0) __builtin_trap();
  OV::FreeChf(back);
  OV::FreeChf(chf);
  return 0;
}
