// The lit cloud-layer volume: a byte volume of fractal noise whose sunlight
// is marched down slice by slice, each slice shadowed by the one before it
// along the light, into a two-channel (brightness, opacity) image. Both
// phases run in rows on a worker pool; `run` stops them.
//
// Layout of the density bytes and of the output: slice s (0 at the top),
// column x and row z at s + slices x x + rowStride x z (slices fastest).
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/image/image.h"
#include "engine/math/noise.h"
#include "engine/math/vec.h"
#include "engine/math/vec_int.h"

namespace OV {

class Threads;

// The sun's default direction, which the volume's light starts from.
inline constexpr Vec CloudVolumeDefaultLightDir{-0.5f, 0.70710677f, -0.5f};

struct CloudVolumeSettings {
  uint8_t octaves = 3;  // detail octaves over the base density, at most 3
  float density = 0.75f;
  float rangeMin = 0.35f, rangeMax = 1;
  float rangeExtra = 0.8f;  // stored and swapped only
  float ambient = 0.5f;
  float light = 0.5f;
  Vec lightDir = CloudVolumeDefaultLightDir;
};

struct CloudVolumeSample {
  int32_t dx, dz;
  float weight;
};

class CloudVolumeGen {
 public:
  SimplexNoise noise;
  CloudVolumeSettings request;   // what an environment asks for
  CloudVolumeSettings settings;  // of the generation in progress or last made
  std::atomic<uint8_t> done{0};
  std::atomic<uint8_t> filling{0};
  uint8_t dome = 0;
  std::atomic<uint8_t> run{0};
  uint8_t sampleCount = 0;
  int32_t rowStride = 0;
  int32_t slice = 0;
  float noiseScale = 0;
  float noiseGain = 0;
  float densityMul = 0, densityAdd = 0;
  float density2 = 0;
  float domeY2 = 0;
  VecI period{0, 0, 0};
  CloudVolumeSample samples[3] = {};
  uint8_t* densityData = nullptr;
  float* lightData = nullptr;  // inside the densityData block
  uint8_t* outputData = nullptr;
  Threads* pool = nullptr;
  Image image;

  CloudVolumeGen() { noise.create(0); }
  ~CloudVolumeGen() { del(); }
  CloudVolumeGen(const CloudVolumeGen&) = delete;
  CloudVolumeGen& operator=(const CloudVolumeGen&) = delete;

  // Starts a generation of slices x width x depth texels (the image's three
  // sizes in that order) from `request`: both phases queued on pool, or run
  // here when there is none. False when a size is not positive (nothing
  // changes) or the image cannot be made (the generator is left empty). The
  // noise tiles sideways when width and depth are multiples of 16.
  bool start(const VecI& sizes, bool dome_variant, Threads* pool);
  bool finished() const { return done.load(std::memory_order_acquire) != 0; }
  // What start does before it runs or queues the phases: the settings, the
  // image locked, the block, the noise mapping; run set.
  bool prepare(const VecI& sizes, bool dome_variant, Threads* pool);

  void fillDensity();
  void fillDensityRow(int z);
  void generate();
  void lightRow(int z);
  void del();

  // The light's sources in the previous slice for the current settings and
  // sizes (sampleCount, samples).
  void prepareSamples();
  // The lighting phase's set-up (density mapping, samples), then each slice's.
  void beginLighting();
  void beginSlice(int s);

  int slices() const { return image.w(); }
  int width() const { return image.h(); }
  int depth() const { return image.d(); }

 private:
  float* lightPlane(int index) const;
  float rangeInverse() const;
};

#if OV_TEST_HOOKS
// Runs at the start of every density row that is not stopped, on its thread.
extern void (*CloudVolumeRowHook)(int slice, int z);
#endif

}  // namespace OV
