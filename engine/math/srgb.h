// Colour-space conversions between sRGB encoding and linear light: the float
// formulas, the byte tables filled at start-up, and the Color <-> float forms.
// Alpha is never converted.
#pragma once
#include <cstdint>

#include "engine/math/color.h"
#include "engine/math/vec.h"
#include "engine/math/vec4.h"

namespace OV {

float SRGBToLinear(float x);
float LinearToSRGB(float x);
float SRGBToLinearSigned(float x);  // negative inputs mirrored
Vec SRGBToLinear(const Vec& v);
Vec LinearToSRGB(const Vec& v);
Vec4 SRGBToLinear(const Vec4& v);  // r, g, b; alpha unchanged
Vec4 LinearToSRGB(const Vec4& v);

// Entry i: the linear-light value of sRGB byte i.
extern const float* const SRGBByteToLinearTable;
inline float SRGBByteToLinear(uint8_t b) { return SRGBByteToLinearTable[b]; }
uint8_t LinearToSRGBByte(float x);  // linear float -> sRGB byte (3,139-entry table)
uint8_t SRGBToLinearByte(float x);  // sRGB float -> linear byte (554-entry table)

Color LinearToSRGBColor(const Vec& v);  // alpha 255
Vec4 SRGBColorToLinear(const Color& c);  // alpha / 255

// The stored (unconverted) forms.
Color ColorFromVec(const Vec& v);  // x*255 + 0.5 toward zero, clamped; alpha 255
inline Vec4 Vec4FromColor(const Color& c) {
  return {c.r * 0.003921569f, c.g * 0.003921569f, c.b * 0.003921569f, c.a * 0.003921569f};
}

}  // namespace OV
