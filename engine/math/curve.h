// Interpolation curves: Catmull-Rom between points, the Perlin fade curve and a
// smooth bump.
#pragma once
#include <cmath>

#include "engine/math/vec.h"

namespace OV {

// Catmull-Rom interpolation between p1 (s = 0) and p2 (s = 1).
Vec Lerp4(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& p3, float s);

// x³·(x·(6x − 15) + 10), unclamped: the fade curve of Perlin noise.
inline float SmootherStep(float x) { return x * x * x * (x * (x * 6 - 15) + 10); }

// 1 at 0, falling to 0 with zero slope at ±1, and 0 beyond.
inline float SmoothBell(float x) {
  float a = std::fabs(x);
  return a < 1 ? 1 + x * x * (2 * a - 3) : 0.0f;
}
inline double SmoothBell(double x) {
  double a = std::fabs(x);
  return a < 1 ? 1 + x * x * (2 * a - 3) : 0.0;
}

}  // namespace OV
