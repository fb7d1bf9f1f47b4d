// Heightmap: sizing, heights, material slots and weights.
#include "engine/world/heightmap.h"

#include <cmath>
#include <cstring>

#include "engine/base/alloc.h"
#include "engine/misc/integer.h"

namespace OV {

namespace {

// The guard in front of typed pixel access: Pixel casts without checking, so the type and the
// presence of data must be settled first.
bool SoftOfType(const Image& image, int type) { return image.soft() && image.hwType == type && image.data; }

// The cast to unsigned turns a negative coordinate into a huge one, so one comparison covers both
// ends of the range.
bool InImage(const Image& image, int x, int y) { return unsigned(x) < unsigned(image.w()) && unsigned(y) < unsigned(image.h()); }

// The row offset is in bytes but x counts elements of T, so callers reading a four-channel image
// by component pass x * 4.
template <typename T> T* Pixel(const Image& image, int x, int y) {
  return reinterpret_cast<T*>(image.mipData(0) + int64_t(y) * image.softPitch(0)) + x;
}

}  // namespace

HeightmapScratch::~HeightmapScratch() {
  Free(data);
  size = 0;
}

int HeightmapRes(int r) {
  if (r <= 0) return 0;
  // 1 is raised to 2 because 1 | 1 would give a single vertex and a division by res - 1 = 0.
  // Setting the low bit makes a power of two into 2^k + 1: 64 gives 65, and 500 is capped first
  // and gives 129.
  return int(NearestPow2(uint32_t(r == 1 ? 2 : (r < Heightmap::MaxRes ? r : Heightmap::MaxRes)))) | 1;
}

// --- Sizing ---

Heightmap& Heightmap::del() {
  palette.del();
  Free(indexes);
  cells = 0;
  weights.del();
  heights.del();
  return *this;
}

Heightmap& Heightmap::allocate(int r) {
  if (r <= 0) return del();
  const int n = HeightmapRes(r);
  heights.createOrExit(n, n, 1, IMAGE_F32, IMAGE_SOFT, 1);
  weights.createOrExit(n, n, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1);
  // The records are reused when the size is unchanged and then keep their old indexes, while the
  // palette below is emptied. Whoever calls this must fill them again, as create does. The largest
  // grid takes 5 * 129 * 129 = 83205 bytes.
  if (cells != n * n) {
    Free(indexes);
    indexes = static_cast<uint8_t*>(Alloc(int64_t(5) * n * n));
    cells = n * n;
  }
  palette.clear();
  return *this;
}

Heightmap& Heightmap::create(int r, const MaterialPtr& material) {
  allocate(r);
  if (!is()) return *this;
  // The index is taken after allocate, which clears the palette and would make an earlier one
  // meaningless.
  const uint8_t base = uint8_t(palette.index(material));
  const int n = res();
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      *Pixel<float>(heights, x, y) = 0;
      uint8_t* w = Pixel<uint8_t>(weights, x * 4, y);
      // Only four weights are stored. The fifth is what they leave of 255, so 255 in the first
      // slot gives the other four nothing.
      w[0] = 255;
      w[1] = w[2] = w[3] = 0;
    }
  for (int c = 0; c < cells; c++) {
    uint8_t* slot = indexes + 5 * c;
    slot[0] = base;
    slot[1] = slot[2] = slot[3] = slot[4] = 0;
  }
  return *this;
}

bool Heightmap::consistent() const {
  const int n = res();
  // A power of two shares no bit with the number below it: for n = 65, 64 & 63 is 0, while for n =
  // 66, 65 & 64 is 64 and the size is refused.
  const bool valid_res = n >= 3 && n <= MaxRes && ((n - 1) & (n - 2)) == 0;  // 2^k + 1
  if (!valid_res || heights.h() != n || !SoftOfType(heights, IMAGE_F32)) return false;
  if (weights.w() != n || weights.h() != n || !weights.soft() || !weights.data) return false;
  return cells == n * n && indexes;
}

bool Heightmap::inside(int x, int y) const {
  const int n = res();
  // The record number is also held against cells, since the heights may have been restored at a
  // size that does not match the records.
  return unsigned(x) < unsigned(n) && unsigned(y) < unsigned(n) && int64_t(x) + int64_t(y) * n < cells && indexes;
}

// --- Heights ---

float Heightmap::height(int x, int y) const {
  if (!InImage(heights, x, y) || !SoftOfType(heights, IMAGE_F32)) return 0;
  return *Pixel<float>(heights, x, y);
}

void Heightmap::setHeight(int x, int y, float h) {
  if (!InImage(heights, x, y) || !SoftOfType(heights, IMAGE_F32)) return;
  *Pixel<float>(heights, x, y) = h;
}

float Heightmap::heightLinear(float x, float y) const {
  if (!SoftOfType(heights, IMAGE_F32)) return 0;
  return heights.valueLinearLight(true, x, y);
}

// --- Materials ---

bool Heightmap::getMaterial(int x, int y, uint8_t (&slot_indexes)[5], float (&slot_weights)[5]) const {
  std::memset(slot_indexes, 0, sizeof(slot_indexes));
  for (float& w : slot_weights) w = 0;
  if (!inside(x, y)) return false;
  std::memcpy(slot_indexes, indexes + 5 * (x + y * res()), 5);
  // The indexes are already filled in, so the result is true with all weights 0 when the weight
  // image does not cover this vertex.
  if (!InImage(weights, x, y)) return true;
  if (SoftOfType(weights, IMAGE_F32_4)) {
    const float* f = Pixel<float>(weights, x * 4, y);
    for (int k = 0; k < 4; k++) slot_weights[k] = f[k];
    slot_weights[4] = 1 - (f[0] + f[1] + f[2] + f[3]);
  } else if (SoftOfType(weights, IMAGE_R8G8B8A8)) {
    const uint8_t* b = Pixel<uint8_t>(weights, x * 4, y);
    const int sum = b[0] + b[1] + b[2] + b[3];
    for (int k = 0; k < 4; k++) slot_weights[k] = b[k] / 255.0f;
    // Stored bytes may add up to more than 255, and the fifth weight is then 0 rather than
    // negative. A sum of 205 leaves 50 / 255.
    slot_weights[4] = (sum < 255 ? 255 - sum : 0) / 255.0f;
  }
  return true;
}

void Heightmap::setMaterial(int x, int y, const MaterialPtr& m0, const MaterialPtr& m1, const MaterialPtr& m2,
                            const MaterialPtr& m3, const MaterialPtr& m4, const float (&slot_weights)[5]) {
  if (!inside(x, y) || !InImage(weights, x, y)) return;
  // The first edit turns the whole image into floats, so every later edit finds it converted and
  // skips this step.
  if (SoftOfType(weights, IMAGE_R8G8B8A8)) {
    Image converted;
    weights.copyOrExit(converted, -1, -1, -1, IMAGE_F32_4, IMAGE_SOFT, 1);
    weights = static_cast<Image&&>(converted);
  }
  if (!SoftOfType(weights, IMAGE_F32_4)) return;
  const MaterialPtr* m[5] = {&m0, &m1, &m2, &m3, &m4};
  uint8_t* slot = indexes + 5 * (x + y * res());
  for (int k = 0; k < 5; k++) slot[k] = uint8_t(palette.index(*m[k]));
  // Outside data may hold NaN or infinite weights: they count as none.
  double w[5], sum = 0;
  for (int k = 0; k < 5; k++) {
    w[k] = std::isfinite(slot_weights[k]) ? slot_weights[k] : 0;
    sum += w[k];
  }
  float* out = Pixel<float>(weights, x * 4, y);
  if (sum == 0) {
    out[0] = 1;
    out[1] = out[2] = out[3] = 0;
    return;
  }
  // The fifth weight enters the sum but is not stored: weights 1, 1, 1, 1, 4 store 0.125 four
  // times, and getMaterial gets 0.5 back as the rest.
  for (int k = 0; k < 4; k++) out[k] = float(w[k] / sum);
}

}  // namespace OV
