// The sRGB transfer functions in double precision, for the CPU references the
// GPU tests compare their read-backs with (apart from the engine's own tables).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ovtest {

inline double SrgbToLinear(uint8_t b) {
  const double s = b / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// The linear value, clamped to 0..1, encoded on 0..255 and not rounded.
inline double LinearToSrgb255(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return s * 255;
}

inline uint8_t LinearToSrgbByte(double linear) { return uint8_t(std::lround(LinearToSrgb255(linear))); }

}  // namespace ovtest
