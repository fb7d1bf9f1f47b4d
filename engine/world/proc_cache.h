// The procedural-area cache ("PCAC"): one file per generated area under a
// cache folder, used only when written under the same 16-byte generator key
// and holding at least the asked layers (water never required). Body: the
// area's chunk list without its water meshes.
//
// File: "PCAC", u32 version 10, key[16], u32 layers, the chunk list.
// Name: folder + "cx, cy" + "/" + "x, y", (cx, cy) = (x, y) >> 5 with sign.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/math/vec_int.h"
#include "engine/misc/lock.h"
#include "engine/world/area_data.h"

namespace OV::Game {

struct ProcCache {
  static constexpr uint32_t Version = 10;

  bool enabled = false;
  bool read_only = false;
  int64_t bytes_written = 0;
  int32_t files_written = 0;
  uint8_t key[16] = {};
  Str folder;           // ends with a separator
  RecursiveLock lock;   // folder and the counters
};

Str cacheFileName(ProcCache& cache, VecI2 xy);
// True when the file matched and its body loaded; `data` is then the area.
// A body that is not whole (cut short, no end marker) is refused unread;
// body_read tells whether load ran on `data`, which then may hold part of
// the area.
bool readCache(ProcCache& cache, VecI2 xy, int32_t layers, Area::Data& data, bool* body_read = nullptr);
// Written under the name + "@new", then moved over it; false writes nothing.
bool writeCache(ProcCache& cache, VecI2 xy, int32_t layers, Area::Data& data);
// The same on an open File: the header checks and the body (readCache), and
// the header and body written at the File's position (writeCache).
bool readCacheFile(const ProcCache& cache, File& f, int32_t layers, Area::Data& data, bool* body_read = nullptr);
bool writeCacheFile(const ProcCache& cache, int32_t layers, Area::Data& data, File& f);
// A generated area whose file waits for its navigation cell: the header, the
// chunks generation made and the data's own (saveCustom) go into
// data.cache_head at once, so that the file later holds the area as
// generated whatever the application adds meanwhile; writeCacheHead closes
// the list with the cell and writes the file. False keeps no head.
bool keepCacheHead(const ProcCache& cache, int32_t layers, Area::Data& data);
bool writeCacheHead(ProcCache& cache, VecI2 xy, const Mems<uint8_t>& head, const PathMesh* cell);
void resetCache(ProcCache& cache);  // disabled, counters 0, no folder (key, read_only kept)

}  // namespace OV::Game
