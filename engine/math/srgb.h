// Colour-space conversions between sRGB encoding and linear light: the float
// formulas, the byte tables filled at start-up, the Color <-> float forms and
// ShaderColor, the value a shader colour parameter receives. Alpha is never
// converted.
#pragma once
#include <cstdint>

#include "engine/math/color.h"
#include "engine/math/color_ops.h"
#include "engine/math/vec.h"
#include "engine/math/vec4.h"

namespace OV {

// --- Tables (filled before main; InitSRGBTables makes sure of it) ---
extern const float* const ByteToFloatTable;       // 256: i x 0.003921569, entry 255 exactly 1
extern const float* const SRGBToLinearTable;      // 256: the linear-light value of sRGB byte i
extern const uint8_t* const LinearToSRGBByteTable;  // 3,139: linear i/3138 -> sRGB byte
extern const uint8_t* const SRGBToLinearByteTable;  // 554: sRGB i/553 -> linear byte
constexpr int LinearToSRGBByteEntries = 3139;
constexpr int SRGBToLinearByteEntries = 554;
void InitSRGBTables();
inline void InitColorTables() { InitSRGBTables(); }

extern const float* const SRGBByteToLinearTable;  // the same table as SRGBToLinearTable
inline float SRGBByteToLinear(uint8_t b) { return SRGBToLinearTable[b]; }

// --- Curves ---
float SRGBToLinear(float x);  // 0.04045 itself is on the linear toe
float LinearToSRGB(float x);
float SRGBToLinearSigned(float x);  // negative inputs mirrored
Vec SRGBToLinear(const Vec& v);
Vec LinearToSRGB(const Vec& v);
Vec4 SRGBToLinear(const Vec4& v);  // r, g, b; alpha unchanged
Vec4 LinearToSRGB(const Vec4& v);
uint8_t LinearToSRGBByte(float x);  // linear float -> sRGB byte (3,139-entry table)
uint8_t SRGBToLinearByte(float x);  // sRGB float -> linear byte (554-entry table)

Color LinearToSRGBColor(const Vec& v);   // alpha 255
Vec4 SRGBToLinear(const Color& c);       // r, g, b through the table; alpha x 0.003921569
Vec4 SRGBColorToLinear(const Color& c);  // the same

// --- ShaderColor: through the current table, linear exactly while the display is ---
Vec4 ShaderColor(const Color& c);
void SetShaderColorLinear(bool linear);  // false: x/255 (the start-up table)
bool ShaderColorLinear();

}  // namespace OV
