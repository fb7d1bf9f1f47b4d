// Scatter: two kinds of props placed by a hash of the cell, the area and the
// seed, never by a random sequence, so an area gives the same instances on
// any machine, in any order of generation, and when read back from the cache
// (which therefore does not store them).
#include <algorithm>
#include <cmath>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/math/noise.h"
#include "engine/world/heightmap.h"
#include "engine/world/proc_area.h"
#include "engine/world/proc_terrain.h"

namespace OV::Game {

// --- The hash and the cells ---
uint32_t ScatterMix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

uint32_t ScatterCellHash(int32_t seed, VecI2 xy, int k, int r, int q) {
  const uint32_t cell = uint32_t(r) * uint32_t(k) + uint32_t(q);
  return ScatterMix(cell * 83492791u ^ uint32_t(seed) * 0x9E3779B1u ^ uint32_t(xy.x) * 73856093u ^
                    uint32_t(xy.y) * 19349663u);
}

float ScatterUnit(uint32_t v) { return float(v & 0xFFFFFFu) / 16777216.0f; }

ScatterCells ScatterCellsFor(float area_size) {
  const int k = std::clamp(int(0.2f * area_size + 0.5f), 1, 12);
  return {k, area_size / float(k)};
}

ScatterDensities ScatterDensitiesFor(int biome) {
  switch (biome) {
    case 1: return {0.12f, 0.3f};
    case 2: return {0, 0.14f};
    case 3: return {0.05f, 0.1f};
    default: return {0.5f, 0.05f};  // biome 0, or -1 with the biome model off
  }
}

namespace {

bool ScatterOn() {
  static const bool on = [] {
    const char* text = EnvGet("OV_PROCGEN_SCATTER");
    return !text || TextToInt(text) != 0;
  }();
  return on;
}

// The half size and centre around the accepted positions, with room for the
// props' footprint (2 cells across) and height.
Extent ScatterBox(const Memc<Area::Data::ScatterInst>& list, float c) {
  if (!list.elms()) return Extent(VecZero, VecZero);
  Vec lo = list[0].pos, hi = lo;
  for (const Area::Data::ScatterInst& s : list) {
    lo = Vec(std::min(lo.x, s.pos.x), std::min(lo.y, s.pos.y), std::min(lo.z, s.pos.z));
    hi = Vec(std::max(hi.x, s.pos.x), std::max(hi.y, s.pos.y), std::max(hi.z, s.pos.z));
  }
  const float bottom = lo.y - 2, top = hi.y + 24;
  return Extent(Vec((hi.x + 2 * c - lo.x) / 2, (top - bottom) / 2, (hi.z + 2 * c - lo.z) / 2),
                Vec((lo.x + hi.x) / 2, (top + bottom) / 2, (lo.z + hi.z) / 2));
}

}  // namespace

// --- Placement ---
void placeScatter(Area::Data& data, int32_t seed, VecI2 xy, const Heightmap& heights, float s) {
  const int n = heights.res();
  if (!ScatterOn() || !(s > 0) || n < 2) return;
  data.scatter.clear();
  const ScatterCells cells = ScatterCellsFor(s);
  const int k = cells.k;
  const float c = cells.c;
  PerlinNoise noise;
  noise.create(uint32_t(seed));
  const double x0 = double(xy.x) * s, z0 = double(xy.y) * s;
  const ScatterDensities d = ScatterDensitiesFor(ProcBiomeDominant(seed, x0, z0));
  const float total = d.d0 + d.d1;
  const float lowest = seaLevel() + 0.5f;
  const float to_grid = float(n - 1) / s;
  const ProcScatterFilterFunc filter = ProcHooks().scatter_filter;
  auto terrain = [&](double x, double z) { return ProcTerrainHeight(noise, x, z); };

  for (int r = k - 1; r >= 0; r--)
    for (int q = k - 1; q >= 0; q--) {
      const uint32_t h = ScatterCellHash(seed, xy, k, r, q);
      if (!(ScatterUnit(h) < total)) continue;
      auto R = [h](uint32_t i) { return ScatterUnit(ScatterMix(h + i)); };
      const float px = (R(1) + float(q)) * c, pz = (R(2) + float(r)) * c;
      const double X = x0 + px, Z = z0 + pz;
      const float dz = terrain(X, Z + c) - terrain(X, Z - c), dx = terrain(X + c, Z) - terrain(X - c, Z);
      const float slope = std::sqrt(dz * dz + dx * dx) * 0.5f / c;
      const uint8_t kind = R(3) >= d.d0 / total || slope > 0.6f ? 1 : 0;
      const float py = heights.heightLinear(px * to_grid, pz * to_grid) * s;
      if (!(py >= lowest)) continue;
      if (filter && filter(float(X), float(Z))) continue;
      Area::Data::ScatterInst& inst = data.scatter.New();
      inst.pos = Vec(px, py, pz);
      inst.kind = kind;
      inst.scale = (kind ? 0.5f : 0.8f) + 0.7f * R(4);
      inst.angle = 2 * PI * R(5);
    }
  data.scatter_box = ScatterBox(data.scatter, c);
}

void placeScatterFromHeightImage(Area::Data& data, int32_t seed, VecI2 xy, float s) {
  const Image& image = data.height;
  const int w = image.w();
  if (!image.is() || !(s > 0)) return;
  Heightmap hm;
  hm.allocate(w);
  // An image of no heightmap size (a damaged cache file) would leave samples
  // unset: such an area gets no scatter.
  if (hm.res() != w || image.h() != w) {
    data.scatter.clear();
    data.scatter_box = Extent(VecZero, VecZero);
    return;
  }
  for (int j = 0; j < w; j++)
    for (int i = 0; i < w; i++) hm.setHeight(i, j, image.getColorF(i, j) / s);
  placeScatter(data, seed, xy, hm, s);
}

}  // namespace OV::Game
