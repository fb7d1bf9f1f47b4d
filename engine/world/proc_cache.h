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
bool readCache(ProcCache& cache, VecI2 xy, int32_t layers, Area::Data& data);
// Written under the name + "@new", then moved over it; false writes nothing.
bool writeCache(ProcCache& cache, VecI2 xy, int32_t layers, Area::Data& data);
void resetCache(ProcCache& cache);  // disabled, counters 0, no folder (key, read_only kept)

}  // namespace OV::Game
