// One-byte encodings of fractions and render densities: byte b stands for
// (b + 1) / 256 as a fraction and (b + 1) / 128 as a density (1/128 to 2).
#pragma once
#include <cstdint>

#include "engine/math/vec_int.h"

namespace OV {

inline constexpr uint8_t ScaledToByte(float x, float scale) {
  float r = x * scale + 0.5f;  // rounding by truncation after adding a half
  int v = !(r >= 1) ? 1 : r > 256 ? 256 : int(r);  // NaN reads as the lowest
  return uint8_t(v - 1);
}

inline constexpr uint8_t FractionToByte(float x) { return ScaledToByte(x, 256); }
inline constexpr float ByteToFraction(uint8_t b) { return (b + 1) / 256.0f; }
inline constexpr uint8_t DensityToByte(float x) { return ScaledToByte(x, 128); }

// size x (b + 1) / 128 rounded half up, at least 1.
inline constexpr int ScaleByDensity(int size, uint8_t b) {
  uint32_t v = uint32_t(b + 1) * uint32_t(size);
  return v < 64 ? 1 : int(((v - 64) >> 7) + 1);
}
// Per axis; the display sizes its render targets with it.
inline constexpr VecI2 ScaleByDensity(const VecI2& size, uint8_t b) {
  return {ScaleByDensity(size.x, b), ScaleByDensity(size.y, b)};
}

}  // namespace OV
