// Scalar functions the whole engine shares: angle constants, square roots and
// arc cosines that tolerate out-of-range input, sine and cosine in one call,
// float classification and stepping, the tolerant float comparison, the index
// of the smallest of a few values and the bounds of a float array.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/base/float_bits.h"

namespace OV {

inline constexpr float PI = 3.14159265358979f;    // 3.1415927 in single precision
inline constexpr float PI2 = 6.28318530717959f;   // 6.2831855
inline constexpr float PI_2 = 1.57079632679490f;  // π/2
inline constexpr float FloatMax = 3.40282347e38f;

// Tolerance of the tolerant comparisons: 2^-15, small against the unit and
// coordinate ranges the engine works in, large against float rounding noise.
inline constexpr float EqualEps = 1.0f / 32768;

// --- Safe functions ---
inline float SqrtSafe(float x) { return x > 0 ? std::sqrt(x) : 0.0f; }
inline double SqrtSafe(double x) { return x > 0 ? std::sqrt(x) : 0.0; }

// 0 for x >= 1, π for x <= -1 and for NaN.
inline float AcosSafe(float x) {
  if (x >= 1) return 0;
  if (!(x > -1)) return PI;
  return std::acos(x);
}

// Both values from one sine-and-cosine call; the first output is the cosine.
void CosSin(float& cos, float& sin, float angle);

// --- Classification and stepping ---
// True for infinity and NaN (all eight exponent bits set).
bool NotFinite(float x);

// Step x in place to the adjacent representable float toward -∞ / +∞.
// Both zeros step to the smallest denormal of the stepping direction; NaN is
// left as it is.
void PrevFloat(float& x);
void NextFloat(float& x);

// --- Comparison ---
inline bool Equal(float a, float b) { return std::fabs(a - b) <= EqualEps; }

// Index of the smallest argument; on equal values the lower index wins.
inline int MinI(float a, float b, float c) {
  if (a <= b) return a <= c ? 0 : 2;
  return b <= c ? 1 : 2;
}
inline int MinI(double a, double b, double c) {
  if (a <= b) return a <= c ? 0 : 2;
  return b <= c ? 1 : 2;
}
inline int MinI(float a, float b, float c, float d) {
  int i = MinI(a, b, c);
  float m = i == 0 ? a : (i == 1 ? b : c);
  return d < m ? 3 : i;
}

// f truncated to an integer within lo … hi. NaN gives lo; the range is checked
// before converting, so huge values never reach an out-of-range conversion.
inline int32_t TruncateInto(float f, int32_t lo, int32_t hi) {
  if (!(f >= float(lo))) return lo;
  if (f >= float(hi)) return hi;
  const int32_t i = int32_t(f);  // float(lo) and float(hi) may round past the bounds
  return i < lo ? lo : (i > hi ? hi : i);
}

// Bounds of n values: n == 0 leaves min and max untouched (n must not be
// negative); otherwise both start at the first value.
void MinMax(const float* values, int n, float& min, float& max);

}  // namespace OV
