// The lit cloud-layer volume, in the order a generation runs: start (the
// block, the image, the phases queued), the density phase, the light samples,
// the lighting phase slice by slice, and del, which stops either phase.
#include "engine/scene/cloud_volume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/alloc.h"
#include "engine/math/scalar.h"
#include "engine/misc/thread_pool.h"

namespace OV {

#if OV_TEST_HOOKS
// Turns tiled or dome-shaped noise into a lit image, with light carried down from one slice to the
// next. prepare allocates and maps everything, the density phase writes noise bytes, and the
// lighting phase reads those bytes and the previous slice's light. Rows of a slice run in parallel
// and take their slice number from a shared member, so a slice must finish before the next begins.
// `filling` makes lighting wait for the bytes, `run` lets del stop both phases, and `done` marks a
// finished image.
void (*CloudVolumeRowHook)(int slice, int z) = nullptr;
#endif

namespace {

// Scales an angle so that 45 degrees becomes 1.
constexpr float FourOverPi = 1.2732395f;
constexpr float NoiseScale = 1.0f / 16;  // 16 texels per noise unit
constexpr float NoiseGain = 0.5f;
constexpr int DensityOctaves = 8;

// --- Pool entries ---
void GenerateEntry(void* gen, void*, int) { static_cast<CloudVolumeGen*>(gen)->generate(); }
// The pool is asked to cancel or wait by object and entry function, so the two phases need
// separate entries.
void FillDensityEntry(void* gen, void*, int) { static_cast<CloudVolumeGen*>(gen)->fillDensity(); }
void FillDensityRowEntry(int z, void* gen, int) { static_cast<CloudVolumeGen*>(gen)->fillDensityRow(z); }
void LightRowEntry(int z, void* gen, int) { static_cast<CloudVolumeGen*>(gen)->lightRow(z); }

int Sign(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
uint8_t ToByte(float v) { return uint8_t(std::clamp(v * 255 + 0.5f, 0.0f, 255.0f)); }
bool Running(const std::atomic<uint8_t>& flag) { return flag.load(std::memory_order_acquire) != 0; }

}  // namespace

// Two planes of width x depth floats, used in turn by even and odd slices.
float* CloudVolumeGen::lightPlane(int index) const { return lightData + int64_t(index) * width() * depth(); }

// --- Start ---

bool CloudVolumeGen::start(const VecI& sizes, bool dome_variant, Threads* pool_) {
  if (!prepare(sizes, dome_variant, pool_)) return false;
  // Set before either job is queued, so generate can't start on density bytes that are still
  // missing.
  filling.store(1);
  if (!pool) {
    fillDensity();
    generate();
    return true;
  }
  pool->enqueue(this, FillDensityEntry);
  pool->enqueue(this, GenerateEntry);
  return true;
}

bool CloudVolumeGen::prepare(const VecI& sizes, bool dome_variant, Threads* pool_) {
  if (sizes.x <= 0 || sizes.y <= 0 || sizes.z <= 0) return false;
  const CloudVolumeSettings wanted = request;  // del zeroes it
  // Stops an earlier generation before its block and image are replaced.
  del();
  request = wanted;
  if (!image.create(sizes.x, sizes.y, sizes.z, IMAGE_R8G8, IMAGE_SOFT, 1) || !image.lock(LOCK_WRITE)) {
    image.del();
    return false;
  }
  settings = request;
  // Keeps the largest coordinate factor in lightRow at 1 << 3.
  settings.octaves = std::min<uint8_t>(settings.octaves, 3);
  outputData = image.lockData;
  // The image's row pitch in texels, which may exceed slices x width. The density bytes share this
  // stride.
  rowStride = int32_t(image.pitch2 / image.bytesPerPixel);
  const int64_t texels = int64_t(rowStride) * sizes.z;
  // Rounds up to a multiple of 4, so 10 bytes take 12 and the floats behind them are aligned.
  const int64_t density_bytes = (texels + 3) & ~int64_t(3);  // the light planes after it, aligned
  const int64_t plane_floats = int64_t(sizes.y) * sizes.z * 2;
  densityData = static_cast<uint8_t*>(Alloc(density_bytes + plane_floats * int64_t(sizeof(float))));
  lightData = reinterpret_cast<float*>(densityData + density_bytes);
  noiseScale = NoiseScale;
  noiseGain = NoiseGain;
  // Whole noise units, at least one: 64 texels give 4, and 40 give 2.5, rounded to 3.
  auto tiles = [](int size) { return std::max(1, int(std::lround(size * NoiseScale))); };
  // The noise's first axis runs along the columns, which are the image's y size, so the first two
  // sizes swap.
  period = VecI(tiles(sizes.y), tiles(sizes.x), tiles(sizes.z));
  dome = dome_variant;
  pool = pool_;
  done.store(0);
  run.store(1);
  return true;
}

// --- Density phase ---

void CloudVolumeGen::fillDensity() {
  for (int s = slices() - 1; s >= 0; s--) {
    // The rows read this member, so it must not change until they have finished.
    slice = s;
    if (pool) pool->processIndexes(depth(), FillDensityRowEntry, this);
    else for (int z = depth() - 1; z >= 0; z--) fillDensityRow(z);
  }
  filling.store(0);
}

void CloudVolumeGen::fillDensityRow(int z) {
  if (!Running(run)) return;
#if OV_TEST_HOOKS
  if (CloudVolumeRowHook) CloudVolumeRowHook(slice, z);
#endif
  const int s = slice, n = slices();
  uint8_t* row = densityData + s + int64_t(rowStride) * z;
  for (int x = width() - 1; x >= 0; x--) {
    const double px = double(noiseScale) * x, py = double(noiseScale) * s, pz = double(noiseScale) * z;
    const float v = dome ? noise.fractal3D(DensityOctaves, nullptr, px, py, pz, noiseGain)
                         : noise.tiledFractal3D(period, DensityOctaves, nullptr, px, py, pz, noiseGain);
    // Maps -1 .. 1 to bytes: -1 gives 0, 0 gives 128, and 1 gives 255.5, cut to 255.
    row[int64_t(n) * x] = uint8_t(std::clamp(std::trunc(v * 127.5f + 128), 0.0f, 255.0f));
  }
}

// --- Light samples ---

void CloudVolumeGen::prepareSamples() {
  // Picks up to three texels of the previous slice that light reaches this one from. The weights
  // sum to 1, so empty space passes the light on undimmed.
  sampleCount = 0;
  // Light this weak is under half a byte step (255 / 512), so lower slices get no samples and no
  // sunlight.
  if (!(settings.light > 1.0f / 512)) return;
  auto add = [&](int dx, int dz, float weight) { samples[sampleCount++] = {dx, dz, weight}; };
  const Vec& dir = settings.lightDir;
  // t is 0 for light from straight above and -1 at 45 degrees. At 22.5 degrees the texel above and
  // the sideways ones share the weight half and half.
  const float t = -AcosSafe(dir.y) * FourOverPi;
  if (t + 1 > 0) add(0, 0, t + 1);
  if (t < 0) {
    const float k = std::min(-t, 1.0f);
    const int sx = Sign(dir.x), sz = Sign(dir.z);
    if (dir.x == 0 || dir.z == 0) {
      add(sx, sz, k);
    } else {
      const float len = std::sqrt(dir.x * dir.x + dir.z * dir.z);
      const float x = dir.x / len, z = dir.z / len;
      const float m = std::max(std::fabs(x), std::fabs(z));
      // Splits k between the nearer axis and the diagonal: t2 is 1 along an axis, 0 on the
      // diagonal and 0.5 at 22.5 degrees between them.
      const float t2 = 1 - AcosSafe(m) * FourOverPi;
      if (t2 > 0) {
        if (std::fabs(x) > std::fabs(z)) add(sx, 0, k * t2);
        else add(0, sz, k * t2);
      }
      if (t2 < 1) add(sx, sz, k * (1 - t2));
    }
  }
  // The dome keeps negative offsets, because lightRow uses them to tell when a sample leaves the
  // volume.
  if (dome) return;
  for (int i = 0; i < sampleCount; i++) {
    // Keeps x + dx from going negative before the % in lightRow: with a width of 64, -1 becomes
    // 63.
    if (samples[i].dx < 0) samples[i].dx += width();
    if (samples[i].dz < 0) samples[i].dz += depth();
  }
}

// --- Lighting phase ---

void CloudVolumeGen::generate() {
  if (Running(filling)) {
    if (!pool) fillDensity();
    else if (pool->cancelQueued(this, FillDensityEntry) > 0) fillDensity();
    else pool->waitFor(this, FillDensityEntry);
  }
  beginLighting();
  // Goes top to bottom, since a slice reads the light its predecessor let through.
  for (int s = 0; s < slices(); s++) {
    if (!Running(run)) return;
    beginSlice(s);
    if (pool) pool->processIndexes(depth(), LightRowEntry, this);
    else for (int z = depth() - 1; z >= 0; z--) lightRow(z);
  }
  done.store(1);
}

void CloudVolumeGen::beginLighting() {
  densityMul = rangeInverse() * 2 / 255;
  prepareSamples();
  density2 = settings.density * settings.density;
}

void CloudVolumeGen::beginSlice(int s) {
  const float inv = rangeInverse();
  // Slice centres strictly inside -1 .. 1: three slices give -0.5, 0 and 0.5.
  const float y = 2.0f / float(slices() + 1) * float(s + 1) - 1;
  domeY2 = y * y;
  // Zero until |y| passes 0.75, then rising towards 1, which raises the threshold and thins the
  // top and bottom.
  const float v = std::clamp(4 * std::fabs(y) - 3, 0.0f, 1.0f);
  // With densityMul this gives (byte x 2 / 255 - 1 - rangeMin - v x v) x inv. For a range of 0.35
  // .. 1 and v = 0, bytes up to 172 come out empty and 255 gives 1.
  densityAdd = -(settings.rangeMin + v * v) * inv - inv;
  slice = s;
}

// The floor keeps an empty or reversed range from dividing by zero or changing sign.
float CloudVolumeGen::rangeInverse() const { return 1 / std::max(settings.rangeMax - settings.rangeMin, 0x1p-15f); }

void CloudVolumeGen::lightRow(int z) {
  if (!Running(run)) return;
  const int s = slice, n = slices(), W = width(), D = depth();
  // Parity picks the plane to write; the other still holds the slice above.
  float* current = lightPlane(s & 1);
  const float* previous = lightPlane((s & 1) ^ 1);
  const float b = 2.0f / float(W + 1), c = b - 1;
  const float w = 2.0f / float(D + 1) * float(z + 1) - 1;
  const float d = domeY2 + w * w;
  const uint32_t pitch = image.pitch, pitch2 = image.pitch2;
  auto densityAt = [&](int ss, int x, int zz) { return densityData[ss + int64_t(n) * x + int64_t(rowStride) * zz]; };
  for (int x = 0; x < W; x++) {
    // Inside the dome the noise has to exceed the distance from the centre, so the cloud thins
    // outwards.
    const uint8_t byte = densityAt(s, x, z);
    const float F = dome ? byte / 255.0f - std::sqrt((b * x + c) * (b * x + c) + d)
                         : std::min(byte * densityMul + densityAdd, 1.0f);
    float G = settings.light;
    if (s > 0) {
      G = 0;
      for (int i = 0; i < sampleCount; i++) {
        const CloudVolumeSample& p = samples[i];
        int px = x + p.dx, pz = z + p.dz;
        // Beyond the dome nothing casts a shadow, so the sample brings full light. The tiled form
        // wraps round instead.
        if (dome && (px < 0 || px >= W || pz < 0 || pz >= D)) {
          G += p.weight * settings.light;
          continue;
        }
        px %= W, pz %= D;
        G += p.weight * previous[px + int64_t(W) * pz];
      }
    }
    float I = settings.ambient;
    uint8_t opacity = 0;
    float pass = G;
    if (F > 0) {
      float K = F;
      if (settings.octaves) {
        float J = F, A = F;
        for (int k = 1; k <= settings.octaves; k++) {
          const int f = 1 << k;
          // Detail reuses the base bytes at 2, 4 and 8 times the coordinates, wrapped to the
          // sizes.
          const uint8_t detail = densityAt((f * s) % n, (f * x) % W, (f * z) % D);
          J += (detail * 2 / 255.0f - 1) * A;
          A *= 0.5f;
        }
        K = std::clamp(J, 0.0f, 1.0f);
      }
      // With F = 1, no detail octaves and a density of 0.75, L is 0.5625: about 72% of the light
      // passes on, ambient drops to about 77%, and opacity is 143.
      const float L = density2 * K;
      pass = (1 - 0.5f * L) * G;
      opacity = ToByte(L);
      I = (1 - 0.31f * std::sqrt(L)) * settings.ambient;
    }
    // Stored for empty texels too, since the next slice reads the whole plane.
    current[x + int64_t(W) * z] = pass;
    uint8_t* out = outputData + size_t(s) * 2 + size_t(pitch) * x + size_t(pitch2) * z;
    out[0] = ToByte(I + G);
    out[1] = opacity;
  }
}

// --- Stop and empty ---

void CloudVolumeGen::del() {
  if (Running(run)) {
    // Cleared before waiting, so remaining rows return at once instead of being computed.
    run.store(0);
    if (pool) {
      pool->cancelQueued(this, GenerateEntry);
      pool->waitFor(this, GenerateEntry);
    }
    // generate may have set done while this waited.
    done.store(0);
  }
  // Comes after the lighting job, which may itself have been running or awaiting the density
  // phase.
  if (Running(filling) && pool) {
    pool->cancelQueued(this, FillDensityEntry);
    pool->waitFor(this, FillDensityEntry);
  }
  // lightData points into this block, so it is cleared below and not freed itself.
  Free(densityData);
  image.del();
  request = CloudVolumeSettings{0, 0, 0, 0, 0, 0, 0, Vec(0, 0, 0)};
  settings = request;
  done.store(0);
  filling.store(0);
  dome = 0;
  run.store(0);
  sampleCount = 0;
  rowStride = slice = 0;
  noiseScale = noiseGain = densityMul = densityAdd = density2 = domeY2 = 0;
  period = VecI(0, 0, 0);
  densityData = nullptr;
  lightData = nullptr;
  outputData = nullptr;
  pool = nullptr;
}

}  // namespace OV
