// One mip step of each cloud buffer kind: half-float volumes averaged, the
// occupancy bound kept and dilated, byte images averaged with rounding.
#include <algorithm>
#include <cstring>

#include "engine/base/alloc.h"
#include "engine/scene/cloud_v2.h"

namespace OV {

namespace {

// Makes one mip level from the level above it, reading 2 texels along each axis for one texel
// written. The functions keep no state and share the index and wrap helpers for volumes. A source
// side must be at least 2, because the reads go up to 2x + 1.
int64_t At3(int x, int y, int z, int side) { return (int64_t(z) * side + y) * side + x; }
// C++ keeps the sign in %, so n is added back: -1 with n = 8 gives -1 + 8 = 7.
int Wrap(int c, int n) { return ((c % n) + n) % n; }

}  // namespace

// Works on decoded floats with four channels, and converts to half once, after the sum.
void MipVolumeAverage(const Half* src, Half* dest, int side) {
  const int half = std::max(side >> 1, 1);
  for (int z = 0; z < half; z++)
    for (int y = 0; y < half; y++)
      for (int x = 0; x < half; x++) {
        float sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 2; k++)
          for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++) {
              const Half* t = src + At3(2 * x + i, 2 * y + j, 2 * z + k, side) * 4;
              for (int c = 0; c < 4; c++) sum[c] += t[c].toFloat();
            }
        Half* out = dest + At3(x, y, z, half) * 4;
        for (int c = 0; c < 4; c++) out[c] = Half(sum[c] * 0.125f);
      }
}

// First the maximum of the eight children, then the maximum over the 3 x 3 x 3 neighbours, wrapped
// at the edges.
void MipVolumeMaxDilate(const uint8_t* src, uint8_t* dest, int side) {
  const int half = std::max(side >> 1, 1);
  for (int z = 0; z < half; z++)
    for (int y = 0; y < half; y++)
      for (int x = 0; x < half; x++) {
        uint8_t m = 0;
        for (int k = 0; k < 2; k++)
          for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++) m = std::max(m, src[At3(2 * x + i, 2 * y + j, 2 * z + k, side)]);
        dest[At3(x, y, z, half)] = m;
      }
  const int64_t texels = int64_t(half) * half * half;
  // The dilation reads this copy. Read in place, a raised texel would feed the next one and spread
  // a high value across the level.
  uint8_t* copy = static_cast<uint8_t*>(Alloc(texels));
  std::memcpy(copy, dest, size_t(texels));
  for (int z = 0; z < half; z++)
    for (int y = 0; y < half; y++)
      for (int x = 0; x < half; x++) {
        uint8_t m = 0;
        for (int k = -1; k <= 1; k++)
          for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++)
              m = std::max(m, copy[At3(Wrap(x + i, half), Wrap(y + j, half), Wrap(z + k, half), half)]);
        dest[At3(x, y, z, half)] = m;
      }
  Free(copy);
}

void MipImageAverage(const uint8_t* src, uint8_t* dest, int side, int channels) {
  const int half = std::max(side >> 1, 1);
  for (int y = 0; y < half; y++)
    for (int x = 0; x < half; x++)
      for (int c = 0; c < channels; c++) {
        auto at = [&](int i, int j) { return int(src[((2 * y + j) * side + 2 * x + i) * channels + c]); };
        // Adding 2 before the shift rounds to nearest: a sum of 5 gives 1, and 6 gives 2.
        dest[(y * half + x) * channels + c] = uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) >> 2);
      }
}

void MipImageAverageSigned(const int8_t* src, int8_t* dest, int side, int channels) {
  const int half = std::max(side >> 1, 1);
  for (int y = 0; y < half; y++)
    for (int x = 0; x < half; x++)
      for (int c = 0; c < channels; c++) {
        auto at = [&](int i, int j) { return int(src[((2 * y + j) * side + 2 * x + i) * channels + c]); };
        const int s = at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1);
        // Rounds the magnitude and puts the sign back, so 2 gives 1 and -2 gives -1. The unsigned
        // form would turn -2 into 0 and pull the average towards positive.
        dest[(y * half + x) * channels + c] = int8_t(s >= 0 ? (s + 2) >> 2 : -((2 - s) >> 2));
      }
}

}  // namespace OV
