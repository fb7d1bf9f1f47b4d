// One generation of the procedural clouds' buffers, in the order generate
// runs them: base volume (slices on the pool), occupancy, detail volume
// (slices), curl map, weather map, then the five mip chains. A set cancel
// flag ends it between steps, and slices and rows return at once.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/alloc.h"
#include "engine/file/log.h"
#include "engine/misc/thread_pool.h"
#include "engine/misc/time.h"
#include "engine/scene/cloud_v2.h"

namespace OV {

#if OV_TEST_HOOKS
// Makes the five cloud buffers for one seed, each a single block holding its whole mip chain with
// level 0 first. The constructor allocates the blocks and builds the noise table; generate then
// fills the level 0s and derives the smaller levels from them. Slices write separate ranges of a
// shared block and read the noise table, so they can run in any order. Occupancy reads finished
// base texels, and the mips read finished level 0s, so those steps can't move earlier. The done
// flag is stored after the last buffer write and stays unset when a cancel ends the run.
void (*CloudV2SliceHook)(int stage, int index) = nullptr;
#endif

namespace {

// fillOccupancy wraps base coordinates with the mask BaseSide - 1, which works for a power of two.
// It also reads 4 base texels per occupancy texel on an axis, so OccupancySide has to be BaseSide
// / 4 for the blocks to cover the volume.
constexpr int BaseSide = CloudBaseShape.side, DetailSide = CloudDetailShape.side;
constexpr int OccupancySide = CloudOccupancyShape.side, WeatherSide = CloudWeatherShape.side;
constexpr int CurlSide = CloudCurlShape.side;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// round(v x 255) as the weather map stores it: trunc(v x 255 + 0.5) in 0 .. 255.
uint8_t UnitByte(float v) { return uint8_t(std::clamp(v * 255 + 0.5f, 0.0f, 255.0f)); }

// Stage 0 is a base slice and stage 1 a detail slice. Both callers test the cancel flag first, so
// a skipped slice does not report.
void SliceStarted(int stage, int index) {
#if OV_TEST_HOOKS
  if (CloudV2SliceHook) CloudV2SliceHook(stage, index);
#else
  (void)stage, (void)index;
#endif
}

}  // namespace

// --- Sizes ---

int64_t CloudChainTexels(const CloudBufferShape& shape) { return CloudLevelOffset(shape, shape.levels); }

// Counts texels, not bytes or values, so callers multiply by the channel count. A 3D shape of side
// 4 has level 2 at 64 + 8 = 72; passing shape.levels gives the length of the whole chain.
int64_t CloudLevelOffset(const CloudBufferShape& shape, int level) {
  int64_t texels = 0;
  for (int l = 0; l < level; l++) {
    // Sides stop at 1, so levels past the smallest still take one texel.
    const int64_t s = std::max(shape.side >> l, 1);
    texels += shape.dims == 3 ? s * s * s : s * s;
  }
  return texels;
}

// --- Set-up ---

CloudV2Gen::CloudV2Gen(uint32_t seed_, const CloudV2Overrides& overrides, Threads* pool_)
    : baseOverride(overrides.base),
      detailOverride(overrides.detail),
      coverageOverride(overrides.coverage),
      typeOverride(overrides.type),
      seed(seed_),
      pool(pool_) {
  base = static_cast<Half*>(Alloc(CloudChainBytes(CloudBaseShape)));
  detail = static_cast<Half*>(Alloc(CloudChainBytes(CloudDetailShape)));
  occupancy = static_cast<uint8_t*>(Alloc(CloudChainBytes(CloudOccupancyShape)));
  weather = static_cast<uint8_t*>(Alloc(CloudChainBytes(CloudWeatherShape)));
  curl = static_cast<int8_t*>(Alloc(CloudChainBytes(CloudCurlShape)));
  // Built here, before a slice can run, because slices on several threads read this table.
  noise.create(seed);
}

CloudV2Gen::~CloudV2Gen() {
  // A running generate writes through the five pointers below, so the thread goes before the
  // blocks.
  thread.del();
  Free(base);
  Free(detail);
  Free(occupancy);
  Free(weather);
  Free(curl);
}

// --- Pool entries ---

void CloudV2Gen::GenQueued(CloudV2Gen& gen, void*, int) { gen.generate(); }

void CloudV2Gen::GenBaseSlice(int index, void* gen, int) { static_cast<CloudV2Gen*>(gen)->baseSlice(index); }

void CloudV2Gen::GenDetailSlice(int index, void* gen, int) { static_cast<CloudV2Gen*>(gen)->detailSlice(index); }

// --- Volumes ---

void CloudV2Gen::baseSlice(int z) {
  if (cancelled()) return;
  SliceStarted(0, z);
  // The slice owns the BaseSide x BaseSide x 4 halves from here. Widening z first keeps the
  // product in 64 bits.
  Half* out = base + int64_t(z) * BaseSide * BaseSide * 4;
  // Texel centres, (z + 0.5) / BaseSide, lie strictly between 0 and 1. CloudWorley truncates to
  // find its cell and relies on coordinates that are not negative.
  const float w = float(z) / BaseSide + 1.0f / (2 * BaseSide);
  for (int y = 0; y < BaseSide; y++) {
    const float v = float(y) / BaseSide + 1.0f / (2 * BaseSide);
    for (int x = 0; x < BaseSide; x++, out += 4) {
      // A negative override means compute the noise. The ones in the other channels make the mix
      // in fillOccupancy 1, so its bound reduces to the override itself: 0.3 is stored there as
      // 77, from 76.5 rounded up.
      if (baseOverride >= 0) {
        out[0] = Half(baseOverride);
        out[1] = out[2] = out[3] = HalfOne;
        continue;
      }
      const float u = float(x) / BaseSide + 1.0f / (2 * BaseSide);
      // The coordinates run over 8 noise units and the tile is 8 units, so opposite faces of the
      // volume meet.
      const float n = noise.tiledFractal3D(VecI(8, 8, 8), 4, nullptr, 8 * u, 8 * v, 8 * w, 0.55f);
      // The factor is 0.5 / (1 + 0.55 + 0.3025 + 0.166375), half the inverse of the four octave
      // weights' sum. Octaves within -1 .. 1 therefore land in 0 .. 1.
      const float s = Clamp01(n * 0.2476627f + 0.5f);
      const Vec p(u, v, w);
      // Different seeds keep the three cell grids from repeating one another's feature points.
      const float a = CloudWorley(p, 8, seed), b = CloudWorley(p, 16, seed ^ 0x85EBCA6Bu),
                  c = CloudWorley(p, 32, seed ^ 0xC2B2AE35u);
      const float m = 0.625f * a + 0.25f * b + 0.125f * c;
      // Stretches m .. 1 to 0 .. 1: s = 0.8 with m = 0.5 gives 0.6, and s at or below m gives 0.
      // The floor on the divisor covers m = 1.
      out[0] = Half(Clamp01((s - m) / std::max(1 - m, 0.00001f)));
      out[1] = Half(a);
      out[2] = Half(b);
      out[3] = Half(c);
    }
  }
}

void CloudV2Gen::detailSlice(int z) {
  if (cancelled()) return;
  SliceStarted(1, z);
  Half* out = detail + int64_t(z) * DetailSide * DetailSide * 4;
  const float w = float(z) / DetailSide + 1.0f / (2 * DetailSide);
  for (int y = 0; y < DetailSide; y++) {
    const float v = float(y) / DetailSide + 1.0f / (2 * DetailSide);
    for (int x = 0; x < DetailSide; x++, out += 4) {
      // Set before the override branch, so both paths store it.
      out[3] = HalfOne;
      if (detailOverride >= 0) {
        out[0] = out[1] = out[2] = Half(detailOverride);
        continue;
      }
      const Vec p(float(x) / DetailSide + 1.0f / (2 * DetailSide), v, w);
      out[0] = Half(CloudWorley(p, 4, seed ^ 0x9E3779B9u));
      out[1] = Half(CloudWorley(p, 8, seed ^ 0x1B873593u));
      out[2] = Half(CloudWorley(p, 16, seed ^ 0xE6546B64u));
    }
  }
}

// Upper bound of the density in each 4 x 4 x 4 block and its one-texel rim.
void CloudV2Gen::fillOccupancy() {
  for (int z = 0; z < OccupancySide; z++) {
    if (cancelled()) return;
    for (int y = 0; y < OccupancySide; y++)
      for (int x = 0; x < OccupancySide; x++) {
        float t = 0, o = 1;
        // Six texels an axis: the block's four and one on either side. Block 0 starts at -1, which
        // the mask below turns into BaseSide - 1, so the rim follows the tiling.
        for (int k = 4 * z - 1; k <= 4 * z + 4; k++)
          for (int j = 4 * y - 1; j <= 4 * y + 4; j++)
            for (int i = 4 * x - 1; i <= 4 * x + 4; i++) {
              const int bx = i & (BaseSide - 1), by = j & (BaseSide - 1), bz = k & (BaseSide - 1);
              const Half* texel = base + ((int64_t(bz) * BaseSide + by) * BaseSide + bx) * 4;
              // The densest texel and the smallest noise mix may come from different places in the
              // window; pairing them can only raise the bound.
              t = std::max(t, texel[0].toFloat());
              o = std::min(o, 0.625f * texel[1].toFloat() + 0.25f * texel[2].toFloat() + 0.125f * texel[3].toFloat());
            }
        // With t at most 1, the ratio grows with t and with 1 - o, so no texel in the window
        // exceeds it. For t = 0.25 and o = 0.5 it is 0.75 / 1.5 = 0.5, and 127.5 is stored as 128.
        const float r = (t + 1 - o) / std::max(2 - o, 0.00001f);
        // Rounding to nearest could store a byte below the bound, so this rounds up.
        const float up = std::ceil(std::max(r, 0.0f) * 255);
        occupancy[(z * OccupancySide + y) * OccupancySide + x] = r >= 1 ? 255 : uint8_t(std::min(up, 255.0f));
      }
  }
}

// --- Maps ---

void CloudV2Gen::fillCurl() {
  constexpr int Texels = CurlSide * CurlSide;
  float* potential = static_cast<float*>(Alloc(int64_t(Texels) * 3 * int64_t(sizeof(float))));
  SimplexNoise tables[3];
  tables[0].create(seed ^ 0x243F6A88u);
  tables[1].create(seed ^ 0x85A308D3u);
  tables[2].create(seed ^ 0x13198A2Eu);
  for (int y = 0; y < CurlSide; y++) {
    if (cancelled()) {
      // The scratch block is local, so the early exit has to free it too.
      Free(potential);
      return;
    }
    // One noise unit spans 32 texels, so the 4-unit tile repeats after 128.
    const float b = float(y) / 32 + 1.0f / 64;
    for (int x = 0; x < CurlSide; x++) {
      const float a = float(x) / 32 + 1.0f / 64;
      float* f = potential + (y * CurlSide + x) * 3;
      for (int i = 0; i < 3; i++) f[i] = tables[i].tiledFractal2D(VecI2(4, 4), 4, nullptr, a, b, 0.35f);
    }
  }
  CloudCurlFromPotential(potential, curl);
  Free(potential);
}

// Two passes: the first keeps float vectors and finds the longest, the second scales by it. The
// scale is unknown until the whole map has been seen.
void CloudCurlFromPotential(const float* potential, int8_t* out) {
  constexpr int N = CurlSide;
  // The mask turns -1 into N - 1 and N into 0, so differences at the edges read across the tile.
  auto F = [&](int component, int x, int y) { return potential[((y & (N - 1)) * N + (x & (N - 1))) * 3 + component]; };
  float* curl = static_cast<float*>(Alloc(int64_t(N) * N * 3 * int64_t(sizeof(float))));
  float longest = 0;
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      float* c = curl + (y * N + x) * 3;
      // Differences span two texels and are not halved, since k removes a common factor.
      c[0] = F(1, x, y - 1) - F(1, x, y + 1);
      c[1] = ((F(0, x, y + 1) - F(0, x, y - 1)) - (F(2, x + 1, y) - F(2, x - 1, y))) * 0.70710677f;
      c[2] = F(1, x + 1, y) - F(1, x - 1, y);
      longest = std::max(longest, c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    }
  // A flat potential has no direction, so k = 0 stores zero vectors instead of dividing by zero.
  // Otherwise the longest vector gets length 0.95; along one axis that is 120.65, stored as 121.
  const float k = longest <= 0x1p-30f ? 0 : 0.95f / std::sqrt(longest);
  for (int i = 0; i < N * N; i++) {
    // Stopping at -127 keeps both signs on the same scale.
    for (int c = 0; c < 3; c++) out[i * 4 + c] = int8_t(std::clamp(std::round(curl[i * 3 + c] * k * 127), -127.0f, 127.0f));
    out[i * 4 + 3] = 127;
  }
  Free(curl);
}

void CloudV2Gen::fillWeather() {
  constexpr int N = WeatherSide;
  // With both values given no noise is needed. maxCoverage keeps the unrounded value: 0.5 is
  // stored as byte 128 but stays 0.5 there.
  if (coverageOverride >= 0 && typeOverride >= 0) {
    const uint8_t cover = UnitByte(coverageOverride), type = UnitByte(typeOverride);
    for (int i = 0; i < N * N; i++) weather[i * 2] = cover, weather[i * 2 + 1] = type;
    maxCoverage = coverageOverride;
    return;
  }
  SimplexNoise second;
  second.create(seed ^ 0x9E3779B9u);
  maxCoverage = 0;
  for (int y = 0; y < N; y++) {
    const float v = float(y) / N + 1.0f / (2 * N);
    for (int x = 0; x < N; x++) {
      const float u = float(x) / N + 1.0f / (2 * N);
      // Noise below about -0.39 gives no coverage and noise above about 0.72 gives full coverage.
      float cover = Clamp01(noise.tiledFractal2D(VecI2(4, 4), 5, nullptr, 4 * u, 4 * v, 0.5f) * 0.9f + 0.35f);
      float type = Clamp01(second.tiledFractal2D(VecI2(2, 2), 4, nullptr, 2 * u, 2 * v, 0.5f) * 0.25f + 0.5f);
      // Replaced before the bytes and maxCoverage are written, so a single override leaves the
      // other channel to its noise and the maximum follows what is stored.
      if (coverageOverride >= 0) cover = coverageOverride;
      if (typeOverride >= 0) type = typeOverride;
      weather[(y * N + x) * 2] = UnitByte(cover);
      weather[(y * N + x) * 2 + 1] = UnitByte(type);
      maxCoverage = std::max(maxCoverage, cover);
    }
  }
}

// --- Mip chains ---

namespace {

// Builds each level from the one before it, so the levels must go in ascending order. The step
// receives the side of its source level, not of the one it writes.
template <typename T, typename Step>
void MipChain(T* data, const CloudBufferShape& shape, int channels, Step step) {
  for (int l = 1; l < shape.levels; l++) {
    const int side = std::max(shape.side >> (l - 1), 1);
    step(data + CloudLevelOffset(shape, l - 1) * channels, data + CloudLevelOffset(shape, l) * channels, side);
  }
}

}  // namespace

// Returns false when cancelled after either half-float chain, which keeps generate from setting
// done. The three byte chains run through without a test.
bool CloudV2Gen::makeMips() {
  MipChain(base, CloudBaseShape, 4, MipVolumeAverage);
  if (cancelled()) return false;
  MipChain(detail, CloudDetailShape, 4, MipVolumeAverage);
  if (cancelled()) return false;
  // An average would fall below the densest child, so the bound takes the maximum.
  MipChain(occupancy, CloudOccupancyShape, 1, MipVolumeMaxDilate);
  MipChain(weather, CloudWeatherShape, 2, [](const uint8_t* s, uint8_t* d, int side) { MipImageAverage(s, d, side, 2); });
  MipChain(curl, CloudCurlShape, 4, [](const int8_t* s, int8_t* d, int side) { MipImageAverageSigned(s, d, side, 4); });
  return true;
}

// --- The whole generation ---

void CloudV2Gen::generate() {
  // fillOccupancy reads base texels of neighbouring slices, so the slices must be finished when
  // this step ends.
  if (pool) pool->processIndexes(BaseSide, GenBaseSlice, this);
  else for (int z = 0; z < BaseSide; z++) baseSlice(z);
  // Cancelled slices leave their texels unwritten, so the flag is tested before anything reads
  // them.
  if (cancelled()) return;
  fillOccupancy();
  if (cancelled()) return;
  if (pool) pool->processIndexes(DetailSide, GenDetailSlice, this);
  else for (int z = 0; z < DetailSide; z++) detailSlice(z);
  if (cancelled()) return;
  fillCurl();
  if (cancelled()) return;
  fillWeather();
  if (!makeMips()) return;
  // Stored after the last buffer write, so a thread that reads 1 also sees the finished buffers.
  done.store(1);

  char line[96];
  const long long ms = std::llround((Time.currentTime() - startTime) * 1000);
  std::snprintf(line, sizeof(line), "CloudV2: gen done in %lld ms (max_cov %.3f)", ms, double(maxCoverage));
  LogLine(Str(line));
}

}  // namespace OV
