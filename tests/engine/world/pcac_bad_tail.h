// A cache file whose chunk list looks whole but whose last chunk, a
// navigation cell of three bytes, runs dry while read: everything before it
// has loaded into the data by then.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/file/chunk.h"
#include "engine/file/file.h"
#include "engine/world/proc_cache.h"

namespace pcac {

inline std::vector<uint8_t> WithBadTail(const OV::Game::ProcCache& cache, int32_t layers, OV::Game::Area::Data& d) {
  OV::File f;
  f.openWriteMemBlocks(4096);
  if (!OV::Game::writeCacheFile(cache, layers, d, f)) return {};
  f.size(f.size() - 1);  // the end marker
  f.pos(f.size());
  OV::ChunkWriter w;
  w.append(f);
  const uint8_t body[3] = {0, 1, 0};  // version 0, then a count cut short
  w.beginChunk(u"PathMesh", 0)->put(body, 3);
  w.end();
  std::vector<uint8_t> b(size_t(f.size()));
  f.pos(0);
  f.get(b.data(), int(b.size()));
  return b;
}

}  // namespace pcac
