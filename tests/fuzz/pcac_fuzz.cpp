// Procedural-area cache files: arbitrary bytes read as a "PCAC" file under a
// fixed key. Reading never reads outside the input; a file that is taken
// is refused once cut a byte short of where its reading ended (the body's end
// marker cut off), writes again, and the written file is taken with the same
// lists.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/exit.h"
#include "engine/file/file.h"
#include "engine/world/area_data.h"
#include "engine/world/proc_cache.h"

namespace {

// The key the seeds are written under (tests/fuzz/seeds.cpp).
constexpr uint8_t FuzzKey = 0x5A;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OV::ExitConfig.trap_on_exit = true;
  OV::ExitConfig.no_message_box = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::Game::ProcCache cache;
  cache.enabled = true;
  std::memset(cache.key, FuzzKey, sizeof(cache.key));
  const int32_t layers = 15;
  OV::File f(data, int(size));
  OV::Game::Area::Data d;
  if (!OV::Game::readCacheFile(cache, f, layers, d)) return 0;
  const int64_t used = f.pos();
  OV::File cut(data, int(used - 1));
  OV::Game::Area::Data shorter;
  bool body_read = true;
  if (OV::Game::readCacheFile(cache, cut, layers, shorter, &body_read) || body_read) __builtin_trap();
  OV::File out;
  out.openWriteMemBlocks(4096);
  if (!OV::Game::writeCacheFile(cache, layers, d, out)) return 0;  // a reference left unresolved
  std::vector<uint8_t> bytes(size_t(out.size()));
  out.pos(0);
  out.get(bytes.data(), int(bytes.size()));
  OV::File g(bytes.data(), int(bytes.size()));
  OV::Game::Area::Data back;
  if (!OV::Game::readCacheFile(cache, g, layers, back)) __builtin_trap();
  if (back.objects.elms() != d.objects.elms() || back.water.elms() != 0 || back.tile_relative != d.tile_relative ||
      (back.nav_cell == nullptr) != (d.nav_cell == nullptr))
    __builtin_trap();
  return 0;
}
