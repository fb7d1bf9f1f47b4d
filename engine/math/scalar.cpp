#include "engine/math/scalar.h"

#include <bit>

namespace OV {

void CosSin(float& cos, float& sin, float angle) { ::sincosf(angle, &sin, &cos); }

bool NotFinite(float x) {
  constexpr uint32_t kExponent = 0x7F800000;
  return (std::bit_cast<uint32_t>(x) & kExponent) == kExponent;
}

// --- Stepping ---
// Floats order like sign-magnitude integers, so a neighbour is one unit more or
// less of the magnitude's bit pattern.
namespace {
constexpr uint32_t kSign = 0x80000000;
constexpr uint32_t kPosInf = 0x7F800000;
constexpr uint32_t kNegInf = 0xFF800000;
constexpr uint32_t kSmallestDenormal = 0x00000001;

bool IsNaNBits(uint32_t u) { return (u & ~kSign) > kPosInf; }
}  // namespace

void PrevFloat(float& x) {
  uint32_t u = std::bit_cast<uint32_t>(x);
  if (IsNaNBits(u)) return;
  if ((u & ~kSign) == 0) {
    u = kSign | kSmallestDenormal;
  } else if (!(u & kSign)) {
    u -= 1;  // +∞ becomes the largest float; the smallest denormal becomes +0
  } else if (u != kNegInf) {
    u += 1;
  }
  x = std::bit_cast<float>(u);
}

void NextFloat(float& x) {
  uint32_t u = std::bit_cast<uint32_t>(x);
  if (IsNaNBits(u)) return;
  if ((u & ~kSign) == 0) {
    u = kSmallestDenormal;
  } else if (u & kSign) {
    // -∞ becomes minus the largest float; the negative smallest denormal becomes +0.
    u = (u == (kSign | kSmallestDenormal)) ? 0 : u - 1;
  } else if (u != kPosInf) {
    u += 1;
  }
  x = std::bit_cast<float>(u);
}

// --- Bounds ---
void MinMax(const float* values, int n, float& min, float& max) {
  if (!values || n <= 0) return;
  float lo = values[0], hi = values[0];
  // Independent min and max give the same bounds as "below min, else above max"
  // and let the loop vectorise.
  for (int i = 1; i < n; ++i) {
    float v = values[i];
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  min = lo;
  max = hi;
}

}  // namespace OV
