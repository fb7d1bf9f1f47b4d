// "WPNT" waypoint files: arbitrary bytes read as a waypoint. A failed read
// leaves it empty; point counts never allocate past the bytes left; what
// reads saves, and the saved file reads back the same.
#include <cstdint>
#include <vector>

#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/world/waypoint.h"

namespace {

std::vector<uint8_t> Save(const OV::Game::Waypoint& w) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!w.saveFile(out)) __builtin_trap();
  std::vector<uint8_t> b(size_t(out.size()));
  out.pos(0);
  if (!b.empty()) out.get(b.data(), int(b.size()));
  return b;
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
  OV::Game::Waypoint w;
  if (!w.loadFile(f)) {
    if (w.mode != 0 || w.name.is() || w.points.elms() != 0) __builtin_trap();
    return 0;
  }
  const std::vector<uint8_t> bytes = Save(w);
  OV::File g(bytes.data(), int(bytes.size()));
  OV::Game::Waypoint back;
  if (!back.loadFile(g) || back.mode != w.mode || back.points.elms() != w.points.elms() || Save(back) != bytes)
    __builtin_trap();
  return 0;
}
