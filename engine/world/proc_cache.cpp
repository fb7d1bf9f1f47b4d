// The "PCAC" cache: naming, reading (header checks, then the body as an area
// chunk list) and writing (through block memory and a temporary name).
#include "engine/world/proc_cache.h"

#include <cstring>

#include "engine/base/mem.h"
#include "engine/file/chunk.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/misc/date_time.h"
#include "engine/world/path_mesh.h"
#include "engine/world/proc_area.h"

namespace OV::Game {
namespace {

constexpr char Magic[4] = {'P', 'C', 'A', 'C'};
constexpr int WriteBlock = 65536;

// (x, y) >> 5 with sign: 32 x 32 areas a folder.
VecI2 FolderOf(VecI2 xy) { return VecI2(xy.x >> 5, xy.y >> 5); }

// The body's chunk list runs to its end marker and no chunk is cut short. A
// file cut at a chunk boundary would otherwise load as a smaller area.
bool BodyComplete(File& f) {
  int64_t start = f.pos();
  bool complete;
  {
    ChunkReader reader;
    if (!reader.read(f)) return false;
    while (reader.nextChunk()) {
    }
    complete = reader.ended && !reader.cut && f.ok;
  }
  return complete && f.pos(start);
}

// folder + "cx, cy"
Str CacheDir(ProcCache& cache, VecI2 xy) {
  Str dir;
  {
    RecursiveLockGuard guard(cache.lock);
    dir = cache.folder;
  }
  dir += FolderOf(xy);
  return dir;
}

Str NameIn(const Str& dir, VecI2 xy) {
  Str name = dir;
  name += u"/";
  name += xy;
  return name;
}

}  // namespace

Str cacheFileName(ProcCache& cache, VecI2 xy) { return NameIn(CacheDir(cache, xy), xy); }

bool readCacheFile(const ProcCache& cache, File& f, int32_t layers, Area::Data& data, bool* body_read) {
  if (body_read) *body_read = false;
  char magic[4];
  uint32_t version = 0, stored = 0;
  uint8_t key[16];
  f.get(magic, 4);
  f.get(version);
  f.get(key, 16);
  f.get(stored);
  if (!f.ok || std::memcmp(magic, Magic, 4) != 0 || version != ProcCache::Version ||
      std::memcmp(key, cache.key, 16) != 0)
    return false;
  if ((layers & ~PROC_LAYER_WATER & ~int32_t(stored)) != 0) return false;
  if (!BodyComplete(f)) return false;
  if (body_read) *body_read = true;
  return data.load(f);
}

bool readCache(ProcCache& cache, VecI2 xy, int32_t layers, Area::Data& data, bool* body_read) {
  if (body_read) *body_read = false;
  if (!cache.enabled) return false;
  File f;
  return f.openRead(cacheFileName(cache, xy)) && readCacheFile(cache, f, layers, data, body_read);
}

namespace {

void PutHeader(const ProcCache& cache, int32_t layers, File& f) {
  f.put(Magic, 4);
  f.put(ProcCache::Version);
  f.put(cache.key, 16);
  f.put(uint32_t(layers));
}

// The memory file under the area's name, then the counters.
bool Store(ProcCache& cache, VecI2 xy, File& f) {
  Str dir = CacheDir(cache, xy);
  if (!CreateDirs(dir)) return false;
  DateTime now = DateTime::fromUTCClock();
  if (!f.pos(0) || !f.copyToFile(NameIn(dir, xy), &now, nullptr, Str(u"@new"))) return false;

  RecursiveLockGuard guard(cache.lock);
  cache.files_written++;
  cache.bytes_written += f.size();
  return true;
}

}  // namespace

bool writeCacheFile(const ProcCache& cache, int32_t layers, Area::Data& data, File& f) {
  PutHeader(cache, layers, f);
  // Rivers and lakes are rebuilt at activation: never stored.
  Memc<WaterMesh> water;
  Swap(&water, &data.water, int64_t(sizeof(water)));
  bool saved = data.save(f);
  Swap(&water, &data.water, int64_t(sizeof(water)));
  return saved && f.ok;
}

bool writeCache(ProcCache& cache, VecI2 xy, int32_t layers, Area::Data& data) {
  if (!cache.enabled || cache.read_only) return false;
  File f;
  f.openWriteMemBlocks(WriteBlock);
  return writeCacheFile(cache, layers, data, f) && Store(cache, xy, f);
}

bool keepCacheHead(const ProcCache& cache, int32_t layers, Area::Data& data) {
  data.cache_head.del();
  File f;
  f.openWriteMemBlocks(WriteBlock);
  PutHeader(cache, layers, f);
  bool saved;
  {
    ChunkWriter w(f);
    saved = data.saveGenerated(w) && data.saveCustom(w);
  }  // the list stays open: no end marker
  const int64_t size = f.size();
  if (!saved || !f.ok || size > INT32_MAX) return false;
  data.cache_head.setNumDiscard(int(size));
  if (!f.pos(0) || !f.get(data.cache_head.data(), int(size))) {
    data.cache_head.del();
    return false;
  }
  return true;
}

bool writeCacheHead(ProcCache& cache, VecI2 xy, const Mems<uint8_t>& head, const PathMesh* cell) {
  if (!cache.enabled || cache.read_only || !head.elms()) return false;
  File f;
  f.openWriteMemBlocks(WriteBlock);
  f.put(head.data(), head.elms());
  bool saved = true;
  {
    ChunkWriter w;
    w.append(f);
    if (cell) saved = cell->save(*w.beginChunk(u"PathMesh", 0));
    w.end();
  }
  return saved && f.ok && Store(cache, xy, f);
}

void resetCache(ProcCache& cache) {
  RecursiveLockGuard guard(cache.lock);
  cache.enabled = false;
  cache.bytes_written = 0;
  cache.files_written = 0;
  cache.folder.del();
}

}  // namespace OV::Game
