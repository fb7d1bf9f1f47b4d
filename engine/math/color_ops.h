// Conversions and blends between Color (four bytes) and float colours (Vec,
// Vec4 in 0..1) with the engine's exact rounding: a float becomes a byte as
// value x 255 + 0.5 in single precision, toward zero, clamped to 0..255; two
// bytes blend as (a x b + 128) / 255.
#pragma once
#include <cstdint>

#include "engine/math/color.h"
#include "engine/math/vec.h"
#include "engine/math/vec4.h"

namespace OV {

// --- Float to bytes ---
inline uint8_t ByteOf(float v) {
  float f = v * 255 + 0.5f;
  if (!(f >= 1)) return 0;  // negatives and NaN
  return f >= 255 ? 255 : uint8_t(int(f));
}
inline Color ColorFromVec(const Vec& v) { return {ByteOf(v.x), ByteOf(v.y), ByteOf(v.z), 255}; }
inline Color ColorFromVec4(const Vec4& v) { return {ByteOf(v.x), ByteOf(v.y), ByteOf(v.z), ByteOf(v.w)}; }
inline Color ColorGreyAlpha(float l, float a) {
  uint8_t b = ByteOf(l);
  return {b, b, b, ByteOf(a)};
}
inline Color ColorSame(float v) {
  uint8_t b = ByteOf(v);
  return {b, b, b, b};
}

// --- Bytes to float, no curve ---
inline Vec VecFromColor(const Color& c) { return {c.r * 0.003921569f, c.g * 0.003921569f, c.b * 0.003921569f}; }
inline Vec4 Vec4FromColor(const Color& c) {
  return {c.r * 0.003921569f, c.g * 0.003921569f, c.b * 0.003921569f, c.a * 0.003921569f};
}

// --- Blends ---
inline uint8_t ByteMul(uint8_t a, uint8_t b) { return uint8_t((unsigned(a) * b + 128) / 255); }
inline Color ColorMul(const Color& x, const Color& y) {
  return {ByteMul(x.r, y.r), ByteMul(x.g, y.g), ByteMul(x.b, y.b), ByteMul(x.a, y.a)};
}
inline Color ColorMulRGB(const Color& x, const Color& y) {
  return {ByteMul(x.r, y.r), ByteMul(x.g, y.g), ByteMul(x.b, y.b), 0};
}
inline Color ColorBrightness(const Color& c, uint8_t f) {
  return {ByteMul(c.r, f), ByteMul(c.g, f), ByteMul(c.b, f), c.a};
}
// Alpha 0: the GUI adds the result, where alpha 0 adds nothing.
Color ColorScaleRGB(const Color& c, float f);
Color ColorAdd(const Color& x, const Color& y);  // clamped to 255

// --- Curves of particular callers ---
float GuiShadowFactor(float x);  // 0 -> 0, 1 -> 1
Vec RedShiftFactor(float x);     // (1, g, 1 - x)

}  // namespace OV
