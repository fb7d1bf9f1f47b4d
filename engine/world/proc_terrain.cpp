// The terrain generator. Scales are applied in double precision before the
// offsets, as the stored heights depend on them bit for bit.
#include "engine/world/proc_terrain.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/world/heightmap.h"
#include "engine/world/object.h"

namespace OV {
namespace {

std::atomic<int> BiomesSwitch{-1};  // -1 until read, then 0 off or 1 on

float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

PerlinNoise Noise(int seed) {
  PerlinNoise n;
  n.create(uint32_t(seed));
  return n;
}

}  // namespace

// --- Noise and biomes ---
float NoiseMountain(float v) {
  // Zero noise gives 0.829 and |v| = 1 gives -1.171, so the ridge crests run where the noise
  // crosses zero.
  float f = 1 - std::fabs(v);
  return 2 * f * f - 1.171f;
}

bool ProcBiomesOn() {
  int v = BiomesSwitch.load(std::memory_order_relaxed);
  if (v < 0) {
    const char* text = EnvGet("OV_PROCGEN_BIOMES");
    v = text && TextToInt(text) == 0 ? 0 : 1;
    BiomesSwitch.store(v, std::memory_order_relaxed);  // every thread stores the same value
  }
  return v != 0;
}

ProcBiomeMix ProcBiomeWeights(const PerlinNoise& noise, double x, double z) {
  // With the biomes off, entry 1 takes the whole weight, which makes the amplitude 420 at every
  // position.
  if (!ProcBiomesOn()) return {{0, 1, 0, 0}};
  const double scale = 1.0 / 9000;
  // Both climate values come from the same noise; the shift of 1000 noise units keeps the first
  // from repeating the second.
  float c1 = 0.5f * noise.fractal(2, nullptr, x * scale + 1000, z * scale - 1000, 0.5f);
  float c2 = 0.5f * noise.fractal(2, nullptr, x * scale, z * scale, 0.5f);
  ProcBiomeMix m;
  float sum = 0;
  for (int i = 0; i < 4; i++) {
    float d1 = c1 - ProcBiomes[i].c1, d2 = c2 - ProcBiomes[i].c2;
    // The weight falls with squared distance in the climate plane: 0.22 away from a centre gives
    // exp(-0.5), about 0.61.
    m.w[i] = std::exp(-10.330579f * (d1 * d1 + d2 * d2));
    sum += m.w[i];
  }
  if (!(sum > 0)) return {{1, 0, 0, 0}};  // every blob underflowed
  for (float& w : m.w) w /= sum;
  return m;
}

int ProcBiomeDominant(int seed, double x, double z) {
  if (!ProcBiomesOn()) return -1;
  ProcBiomeMix m = ProcBiomeWeights(Noise(seed), x, z);
  // The comparisons are strict, so on a tie the earlier candidate stays: 0 before 3, then 2, then
  // 1.
  int best = m.w[3] > m.w[0] ? 3 : 0;
  if (m.w[2] > m.w[best]) best = 2;
  if (m.w[1] > m.w[best]) best = 1;
  return best;
}

// --- Heights ---
namespace {

float Amplitude(const ProcBiomeMix& m) {
  float a = 0;
  for (int i = 0; i < 4; i++) a += ProcBiomes[i].amplitude * m.w[i];
  return a;
}

}  // namespace

float ProcTerrainHeight(const PerlinNoise& noise, double x, double z) {
  float a = Amplitude(ProcBiomeWeights(noise, x, z));
  const double scale = 1.0 / 2048;
  float n = noise.fractal(6, NoiseMountain, x * scale, z * scale, 0.5f);
  // n = -1 maps to 0 and n = 1 to the full amplitude. Nothing clamps the result, so n below -1
  // gives a negative height.
  return (0.5f * n + 0.5f) * a;
}

void ProcFillHeights(Heightmap& h, int seed, VecI2 area, float area_size) {
  int res = h.res();
  if (res < 2 || !(area_size > 0)) return;
  PerlinNoise noise = Noise(seed);
  // Dividing by res - 1 puts the last sample on the far edge, where the next area has its first:
  // side 32 with 65 samples steps by 0.5, and sample 64 lies at 32.
  double step = double(area_size) / (res - 1);
  float inv = 1.0f / area_size;
  for (int i = 0; i < res; i++)
    for (int j = 0; j < res; j++) {
      double x = double(area.x) * area_size + j * step, z = double(area.y) * area_size + i * step;
      h.setHeight(j, i, ProcTerrainHeight(noise, x, z) * inv);
    }
}

// --- Materials ---
ProcMaterialShares ProcShares(const PerlinNoise& noise, double x, double z, float metres) {
  auto height = [&](double px, double pz) { return double(ProcTerrainHeight(noise, px, pz)); };
  const double inv24 = 1.0 / 24;
  // Central differences over a fixed 24 m, so the slope at a position does not depend on the
  // heightmap's resolution.
  double gx = (height(x + 12, z) - height(x - 12, z)) * inv24, gz = (height(x, z + 12) - height(x, z - 12)) * inv24;
  double sq = gx * gx + gz * gz;
  float slope = sq > 0 ? float(std::sqrt(sq)) : 0.0f;
  // Rock starts at slope 0.8 (s = 0) and is complete at 1.5 (s = 1), before the smoothing and the
  // noise of the next line.
  float s = Clamp01(1.4285715f * slope - 1.1428572f);
  float rock = Clamp01(s * s * (3 - 2 * s) + 0.07f * noise.fractal(2, nullptr, x / 600, z / 600, 0.5f));
  ProcBiomeMix w = ProcBiomeWeights(noise, x, z);
  float a = std::max(Amplitude(w), 1.0f);
  // High ground fades in from 0.6 to 0.85 of the local amplitude: with a = 420, from 252 m to 357
  // m.
  float t = Clamp01(4 * metres / a - 2.4f);
  float high = t * t * (3 - 2 * t) * (1 - rock);
  float low = std::max((1 - rock) - high, 0.0f);
  // The four shares add up to 1 but for rounding, as the weights do and low + high + rock covers
  // biome 1. Biome 3 gives only half of its rock to steep, the rest stays high.
  return {w.w[0] * (1 - rock) + w.w[1] * low, rock * (w.w[0] + w.w[1] + w.w[2] + 0.5f * w.w[3]),
          w.w[1] * high + w.w[3] * (1 - 0.5f * rock), w.w[2] * (1 - rock)};
}

void ProcAssignMaterials(Heightmap& h, int seed, double origin_x, double origin_z, const MaterialPtr& base,
                         const MaterialPtr& steep, const MaterialPtr& high, const MaterialPtr& dry,
                         float area_size) {
  int res = h.res();
  if (!base || (!steep && !high && !dry) || res < 2 || !(area_size > 0)) return;
  PerlinNoise noise = Noise(seed);
  double step = double(area_size) / (res - 1);
  const MaterialPtr none;
  for (int i = 0; i < res; i++)
    for (int j = 0; j < res; j++) {
      double x = origin_x + j * step, z = origin_z + i * step;
      // Stored heights are in units of the area side, so they are scaled back to metres; the
      // heights must be filled before the materials.
      ProcMaterialShares sh = ProcShares(noise, x, z, h.height(j, i) * area_size);
      // A share whose material is not set goes to the base.
      if (!steep) sh.base += sh.steep, sh.steep = 0;
      if (!high) sh.base += sh.high, sh.high = 0;
      if (!dry) sh.base += sh.dry, sh.dry = 0;
      float total = sh.base + sh.steep + sh.high + sh.dry;
      float w[5] = {1, 0, 0, 0, 0};
      if (total > 0) w[0] = sh.base / total, w[1] = sh.steep / total, w[2] = sh.high / total, w[3] = sh.dry / total;
      h.setMaterial(j, i, base, steep, high, dry, none, w);
    }
}

// --- The world's settings block ---
ProcSettings& ProcSettings::reset() {
  name.clear();
  folder.clear();
  for (auto& group : materials)
    for (MaterialPtr& m : group) m.clear();
  for (auto& group : objects)
    for (ObjectRule& r : group) {
      // The rule holds a counted reference, which must go back to the cache before the next line
      // overwrites the pointer.
      if (r.object) ObjectCache().release(r.object);
      r = ObjectRule();
    }
  for (Density& d : densities) d = Density();
  pair0[0] = pair0[1] = pair1[0] = pair1[1] = 1;
  for (MaterialPtr& m : terrain) m.clear();
  range[0] = 0, range[1] = 1;
  return *this;
}

}  // namespace OV
