// The procedural volumetric clouds: CloudV2 holds the settings the cloud pass
// reads, the five GPU images and the per-view targets; CloudV2Gen is one
// background generation of the five noise buffers from a seed, cut into
// slices on a worker pool and stoppable at any point.
//
// Map: buffer sizes | CloudWorley | CloudV2Gen | CloudV2ViewState | CloudV2 |
//      mip steps (shared with the tests)
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/image/image.h"
#include "engine/image/image_ptr.h"
#include "engine/image/image_rt.h"
#include "engine/math/half.h"
#include "engine/math/noise.h"
#include "engine/math/vec.h"
#include "engine/memory/memx.h"
#include "engine/misc/thread.h"

namespace OV {

class Threads;

// --- Buffer sizes: level 0 side, levels, bytes per texel, dimensions ---
struct CloudBufferShape {
  int side, levels, texelBytes, dims;
};
inline constexpr CloudBufferShape CloudBaseShape{128, 8, 8, 3};
inline constexpr CloudBufferShape CloudDetailShape{32, 6, 8, 3};
inline constexpr CloudBufferShape CloudOccupancyShape{32, 6, 1, 3};
inline constexpr CloudBufferShape CloudWeatherShape{256, 9, 2, 2};
inline constexpr CloudBufferShape CloudCurlShape{128, 8, 4, 2};
// Texels of the whole chain (levels one after the other, finest first).
int64_t CloudChainTexels(const CloudBufferShape& shape);
inline int64_t CloudChainBytes(const CloudBufferShape& shape) { return CloudChainTexels(shape) * shape.texelBytes; }
// Where level l starts, in texels.
int64_t CloudLevelOffset(const CloudBufferShape& shape, int level);

// Tiling inverted Worley noise: p in [0, 1)^3, `cells` per side; 1 at a
// feature point, 0 one cell width or more from every feature point.
float CloudWorley(const Vec& p, int cells, uint32_t seed);

// The overrides of one generation: a value of 0 or more replaces the noise.
struct CloudV2Overrides {
  float base = -1, detail = -1, coverage = -1, type = -1;
};

// --- One generation ---
struct CloudV2Gen {
  Half* base = nullptr;
  Half* detail = nullptr;
  uint8_t* occupancy = nullptr;
  uint8_t* weather = nullptr;
  int8_t* curl = nullptr;
  // Polled across threads: the generating side stores done, the owner stores cancel.
  std::atomic<uint8_t> done{0};
  std::atomic<uint8_t> cancel{0};
  float baseOverride = -1, detailOverride = -1, coverageOverride = -1, typeOverride = -1;
  uint32_t seed = 0;
  float maxCoverage = 0;
  SimplexNoise noise;
  Threads* pool = nullptr;
  Thread thread;
  double startTime = 0;

  // Allocates the five buffers (once, with their whole chains) and makes the noise table.
  CloudV2Gen(uint32_t seed, const CloudV2Overrides& overrides, Threads* pool);
  ~CloudV2Gen();  // the thread must have ended; frees the buffers
  CloudV2Gen(const CloudV2Gen&) = delete;
  CloudV2Gen& operator=(const CloudV2Gen&) = delete;

  bool cancelled() const { return cancel.load(std::memory_order_acquire) != 0; }
  bool finished() const { return done.load(std::memory_order_acquire) != 0; }

  static void GenQueued(CloudV2Gen& gen, void* user, int thread);
  static void GenBaseSlice(int index, void* gen, int thread);
  static void GenDetailSlice(int index, void* gen, int thread);
  void generate();

  // The steps of generate, each over level 0 of its buffer; makeMips is
  // false when a cancel ended it.
  void baseSlice(int z);
  void detailSlice(int z);
  void fillOccupancy();
  void fillCurl();
  void fillWeather();
  bool makeMips();
};

#if OV_TEST_HOOKS
// Runs at the start of every base and detail slice that is not cancelled
// (stage 0 base, 1 detail), on the thread that computes it.
extern void (*CloudV2SliceHook)(int stage, int index);
#endif

// --- Per-view targets ---
// The targets go in reverse order with the state.
struct CloudV2ViewState {
  ImageRT targets[5];
  int32_t historyIndex = -1, lastFrame = -1;
  int32_t frames = 0, flags = 0;
};

// --- Settings and state ---
class CloudV2 {
 public:
  uint8_t flags[5] = {0, 0, 1, 0, 0};  // byte 3: in use
  float layerBottom = 1500, layerTop = 4000, planetRadius = 6371000;
  float setting[13] = {30000, 0.5f, 0.5f, 0.025f, 60000, 0.8f, -0.15f, 0.5f, 0.5f, 0.6f, 1, 0.5f, 0.5f};
  float reserved0[4] = {0, 0, 0, 0};
  float settingB[4] = {0.5f, 2.5f, 1.25f, 0.15f};  // settings 13 .. 16
  int32_t count[6] = {96, 4, 8, 24, 2, 4};
  uint32_t bits = 0x10000000;
  uint32_t spare = 0;
  uint8_t switchA = 1, switchB = 0;
  float settingC[2] = {4, 1};  // settings 17, 18
  uint8_t reserved1[44] = {};
  int32_t indexA = -1, indexB = 1, indexC = 1;
  Image images[5];  // base, detail, occupancy, weather, curl
  ImagePtr weatherMap;
  CloudV2Gen* generator = nullptr;

  CloudV2() = default;
  ~CloudV2();
  CloudV2(const CloudV2&) = delete;
  CloudV2& operator=(const CloudV2&) = delete;

  // Ends any generation in flight, then starts one from seed: on pool when
  // given, else on the generation's own thread.
  void generate(uint32_t seed, const CloudV2Overrides& overrides, Threads* pool);
  // Once the generation is done, the five buffers go into images (soft ones
  // when there is no device) and the generator is dropped; false before.
  bool upload();
  void del();
  static void clearViewStates();
};

// The per-view states and whether they are valid; the renderer's resize drops them.
Memx<CloudV2ViewState>& CloudV2ViewStates();
extern bool CloudV2ViewStatesValid;

// The applied environment's reset, run by del when the clouds are in use or
// a generation exists; the environment state binds its own. Until then it
// undoes the clouds' saved settings only (Clouds.restore).
extern void (*CloudV2EnvironmentReset)();

// The curl map from its potential (128 x 128 x 3 floats, x fastest): the
// curl over the horizontal plane with wrap-around central differences,
// scaled so that the longest vector is 0.95, as signed bytes with 127 fourth.
void CloudCurlFromPotential(const float* potential, int8_t* out);

// --- Mip steps (level `side` to the next) ---
void MipVolumeAverage(const Half* src, Half* dest, int side);           // 4 channels
void MipVolumeMaxDilate(const uint8_t* src, uint8_t* dest, int side);   // dest is side/2 wide
void MipImageAverage(const uint8_t* src, uint8_t* dest, int side, int channels);
void MipImageAverageSigned(const int8_t* src, int8_t* dest, int side, int channels);

}  // namespace OV
