// Game::Waypoint: a named list of 16-byte points with a mode byte, kept as
// stored (the world never reads the points). "WPNT" files (format 1 written,
// 0 and 1 read; format 0 has no name), the "Waypoint" cache.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/memory/mems.h"

namespace OV {

class File;

namespace Game {

struct WaypointPoint {
  uint8_t raw[16];
};

class Waypoint {
 public:
  static constexpr uint32_t Magic = 0x544E5057;  // "WPNT"
  static constexpr uint32_t Format = 1;

  uint8_t mode = 0;
  Str name;
  Mems<WaypointPoint> points;

  Waypoint& del();
  bool save(File& f) const;  // the body after the magic, format 1
  bool load(File& f);        // the body after the magic; any failure empties the waypoint
  bool saveFile(File& f) const;  // magic and body
  bool loadFile(File& f);        // magic and body
  bool load(const Str& name);    // the named file, without cipher
};

}  // namespace Game

Cache<Game::Waypoint>& WaypointCache();  // "Waypoint"

}  // namespace OV
