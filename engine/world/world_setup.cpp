// Setting a world up: the calls an application makes before (and between)
// updates. Each fills the fields the streaming reads; none streams by itself
// but setViewRange in a set radius-mode world. ProcCacheKey fingerprints the
// generator set-up for the procedural-area cache.
//
// Map: the world | focus and coverage | procedural set-up | the cache key
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/file/log.h"
#include "engine/file/xxh3.h"
#include "engine/world/proc_terrain.h"
#include "engine/world/world_manager.h"

namespace OV::Game {

// --- The world ---

WorldManager& WorldManager::setWorld(const Str& world_name, const Str& folder, Cipher* area_cipher) {
  name = world_name;
  path = folder;
  if (path.is() && path.last() != u'/') path += u'/';
  cipher = area_cipher;
  valid = name.is();
  return *this;
}

WorldManager& WorldManager::setMode(WorldMode m) {
  if (m < WORLD_RADIUS || m > WORLD_MANUAL) return *this;
  mode = m;
  return *this;
}

WorldManager& WorldManager::setReadOnly(bool on) {
  read_only = on;
  return *this;
}

WorldManager& WorldManager::setFrozen(bool on) {
  frozen = on;
  return *this;
}

// --- Focus and coverage ---

WorldManager& WorldManager::setFocus(const VecI2& area) {
  focus = area;
  return *this;
}

WorldManager& WorldManager::setFocusAt(const Vec& world_pos) {
  VecI2 xy;
  return areaAt(world_pos, xy) ? setFocus(xy) : *this;  // no area: the focus stays
}

WorldManager& WorldManager::setExtraFocus(const VecI2* areas, int count) {
  focus_extra.clear();
  for (int i = 0; i < count; i++) focus_extra.add(areas[i]);
  return *this;
}

WorldManager& WorldManager::setRectangle(const RectI& areas) {
  RectI r = areas;
  if (r.max.x < r.min.x || r.max.y < r.min.y) return *this;
  bool clamped = false;
  auto clamp = [&](int32_t lo, int32_t& hi) {
    if (int64_t(hi) - lo <= MaxCoverageSpan) return;
    hi = lo + MaxCoverageSpan;
    clamped = true;
  };
  clamp(r.min.x, r.max.x);
  clamp(r.min.y, r.max.y);
  if (clamped && !coverage_clamped) {
    coverage_clamped = true;
    LogLine(Str(u"[World] rectangle ") + areas.min + u" - " + areas.max +
            u" exceeds the area coverage limit: clamped to " + r.min + u" - " + r.max);
  }
  RecursiveLockGuard hold(lock);
  for (int32_t y = r.min.y; y <= r.max.y; y++)
    for (int32_t x = r.min.x; x <= r.max.x; x++) grid.get(VecI2(x, y));
  return *this;
}

WorldManager& WorldManager::setAreaSize(float metres) {
  if (!(metres > 0) || metres == area_size) return *this;
  area_size = metres;
  computeRanges();
  return *this;
}

WorldManager& WorldManager::setOrigin(double x, double y, double z) {
  origin[0] = x;
  origin[1] = y;
  origin[2] = z;
  return *this;
}

// --- Procedural set-up ---

WorldManager& WorldManager::setProcedural(bool on, int32_t world_seed, int32_t resolution) {
  procgen = on;
  seed = world_seed;
  if (resolution > 0) gen_resolution = resolution;
  return *this;
}

WorldManager& WorldManager::setGenMaterial(int slot, const MaterialPtr& material) {
  if (slot >= 0 && slot < 4) gen_materials[slot] = material;
  return *this;
}

WorldManager& WorldManager::setPathResolution(int32_t cells) {
  if (cells > 0) path_resolution = cells;
  return *this;
}

WorldManager& WorldManager::setScatterBody(int kind, PhysBody* body) {
  if (kind >= 0 && kind < 2) scatter_phys[kind] = body;
  return *this;
}

WorldManager& WorldManager::setCache(const Str& folder, bool enabled, bool cache_read_only) {
  RecursiveLockGuard hold(cache.lock);
  cache.folder = folder;
  if (cache.folder.is() && cache.folder.last() != u'/') cache.folder += u'/';
  cache.enabled = enabled && cache.folder.is();
  cache.read_only = cache_read_only;
  ProcCacheKey(*this, cache.key);
  return *this;
}

// --- The cache key ---

void ProcCacheKey(const WorldManager& world, uint8_t (&key)[16]) {
  // Everything generation reads besides the layers (stored in each file):
  // seed, resolution, area size, the terrain switches and the materials.
  // The first word names the navigation tiles' layout (tiles that end on
  // their area's edges), so files holding older tiles are generated anew.
  Str text;
  text += u"tiles 2 seed ";
  text += world.seed;
  text += u" res ";
  text += world.gen_resolution;
  text += u" size ";
  uint32_t size_bits;
  std::memcpy(&size_bits, &world.area_size, 4);
  text += size_bits;
  text += u" biomes ";
  text += uint32_t(ProcBiomesOn());
  text += u" sea ";
  float sea = seaLevel();
  uint32_t sea_bits;
  std::memcpy(&sea_bits, &sea, 4);
  text += sea_bits;
  for (const MaterialPtr& m : world.gen_materials) {
    text += u" mtrl ";
    if (m) text += MaterialCache().name(m());
  }
  const int bytes = text.length() * int(sizeof(char16_t));
  uint64_t a = XxHash64Mem(text.text(), bytes);
  text += u" second half";
  uint64_t b = XxHash64Mem(text.text(), text.length() * int(sizeof(char16_t)));
  std::memcpy(key, &a, 8);
  std::memcpy(key + 8, &b, 8);
}

}  // namespace OV::Game
