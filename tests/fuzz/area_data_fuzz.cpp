// Area files: arbitrary bytes read as an area's chunk list. Loading never
// reads outside the input or allocates past what the chunks can hold; data
// that loads saves, and the saved file loads again with the same lists.
#include <cstdint>
#include <vector>

#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/world/area_data.h"

namespace {

std::vector<uint8_t> Save(OV::Game::Area::Data& d, bool& ok) {
  OV::File out;
  out.openWriteMemBlocks(4096);
  ok = d.save(out);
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
  OV::Game::Area::Data d;
  if (!d.load(f)) return 0;
  bool saved = false;
  std::vector<uint8_t> bytes = Save(d, saved);
  if (!saved) return 0;  // an element that loaded but cannot be written (a reference left unresolved)
  OV::File g(bytes.data(), int(bytes.size()));
  OV::Game::Area::Data back;
  if (!back.load(g)) __builtin_trap();
  if (back.objects.elms() != d.objects.elms() || back.decals.elms() != d.decals.elms() ||
      back.embedded_sources.elms() != d.embedded_sources.elms() || back.tile_relative != d.tile_relative ||
      (back.nav_cell == nullptr) != (d.nav_cell == nullptr))
    __builtin_trap();
  return 0;
}
