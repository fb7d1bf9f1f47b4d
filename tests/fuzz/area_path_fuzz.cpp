// "AreaPath" chunk bodies: arbitrary bytes loaded as a path grid, whose
// regions are then computed from what loaded. A failed load leaves an empty
// record; labelling never writes outside the grid, every open cell ends with
// a label below the count and every link joins two labels low to high; the
// result saves and loads back unchanged.
#include <cstdint>
#include <vector>

#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/world/area_path.h"

namespace {

std::vector<uint8_t> Save(OV::AreaPath& p, bool& ok) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  ok = p.save(out);
  std::vector<uint8_t> b(size_t(out.size()));
  out.pos(0);
  if (!b.empty()) out.get(b.data(), int(b.size()));
  return b;
}

void CheckRegions(const OV::AreaPath& p) {
  if (p.dirty != 0 || p.count > OV::AreaPath::MaxRegions) __builtin_trap();
  for (int y = 0; y < p.grid.h(); y++)
    for (int x = 0; x < p.grid.w(); x++) {
      const uint8_t l = p.grid.data[y * p.grid.pitch + x];
      if (l != OV::AreaPath::Blocked && l >= p.count) __builtin_trap();
    }
  for (const OV::AreaPathLink& l : p.links)
    if (l.lo >= l.hi || l.hi >= p.count || (l.cost != 5 && l.cost != 7)) __builtin_trap();
}

}  // namespace

// A fatal exit (an allocation the input asked for) traps, so the fuzzer keeps the input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OV::ExitConfig.trap_on_exit = true;
  OV::ExitConfig.no_message_box = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::AreaPath p;
  if (!p.load(f)) {
    if (p.count != 0 || p.links.elms() != 0 || p.grid.is()) __builtin_trap();
    return 0;
  }
  if (!p.computeRegions()) {
    if (p.count != 0 || p.links.elms() != 0) __builtin_trap();
    return 0;
  }
  CheckRegions(p);
  bool saved = false;
  const std::vector<uint8_t> bytes = Save(p, saved);
  if (!saved) return 0;  // a grid image the image writer refuses
  OV::File g(bytes.data(), int(bytes.size()));
  OV::AreaPath back;
  if (!back.load(g) || back.count != p.count || back.links.elms() != p.links.elms() || Save(back, saved) != bytes)
    __builtin_trap();
  return 0;
}
