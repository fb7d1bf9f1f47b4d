/*
 * Stores waypoints and reads them back through a cache that loads by file name. The body is a
 * format number, a 32-bit point count, the raw points, the mode byte and, in format 1, the name;
 * files put the magic in front. Loading starts from an emptied waypoint and empties it again on
 * failure, so a half-read one is never left behind.
 */
#include "engine/world/waypoint.h"

#include "engine/file/file.h"

namespace OV {
namespace Game {
namespace {

// u32 count (a negative count reads as none), held against the bytes left.
bool LoadPoints(Mems<WaypointPoint>& points, File& f) {
  const int32_t n = f.getT<int32_t>();
  if (!f.ok) return false;
  if (n <= 0) return true;
  // The product is taken in 64 bits and checked before the allocation, so a corrupt count cannot
  // wrap or reserve memory for absent points: 3 points need 48 bytes left.
  if (int64_t(n) * int64_t(sizeof(WaypointPoint)) > f.left()) return false;
  points.setNumDiscard(n);
  return f.get(points.data(), n * int(sizeof(WaypointPoint)));
}

}  // namespace

Waypoint& Waypoint::del() {
  mode = 0;
  name.del();
  points.del();
  return *this;
}

bool Waypoint::save(File& f) const {
  f.putVarUInt(Format);
  f.put(int32_t(points.elms()));
  if (points.elms()) f.put(points.data(), points.elms() * int(sizeof(WaypointPoint)));
  f.put(mode);
  f.putStr(name);
  return f.ok;
}

bool Waypoint::load(File& f) {
  del();
  uint32_t format = 0;
  f.getVarUInt(format);
  bool ok = f.ok && format <= Format && LoadPoints(points, f) && f.get(mode);
  if (ok && format == 1) f.getStr(name);
  if (ok && f.ok) return true;
  del();
  return false;
}

bool Waypoint::saveFile(File& f) const {
  f.put(Magic);
  return save(f);
}

bool Waypoint::loadFile(File& f) {
  if (f.getT<uint32_t>() != Magic || !f.ok) return del(), false;
  return load(f);
}

bool Waypoint::load(const Str& file) {
  File f;
  if (!f.openRead(file)) return del(), false;
  return loadFile(f);
}

}  // namespace Game

template <>
bool ClassFunc<Game::Waypoint>::LoadName(void* data, const Str& name) {
  return static_cast<Game::Waypoint*>(data)->load(name);
}

Cache<Game::Waypoint>& WaypointCache() {
  static Cache<Game::Waypoint>* cache = new Cache<Game::Waypoint>("Waypoint", 64);  // outlives del at exit
  return *cache;
}

}  // namespace OV
