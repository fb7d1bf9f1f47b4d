/*
 * Converts colours between sRGB encoding and linear light, by formula for floats and by lookup for
 * bytes. One static Tables object is filled on first use, and the exported pointers and the
 * shader-colour selector point into its arrays. Float-to-byte calls scale and round their input to
 * a table index, while byte-to-float calls index directly. ShaderColor reads whichever 256-entry
 * table SetShaderColorLinear selected last.
 */
#include "engine/math/srgb.h"

#include <cmath>

#include "engine/math/color_ops.h"

namespace OV {
namespace {

// Every constant below is the single-precision value the conversions are
// defined with, so the tables are the same bytes on every platform.
struct Tables {
  float byte_to_float[256];
  float srgb_to_linear[256];
  uint8_t linear_to_srgb_byte[LinearToSRGBByteEntries];
  uint8_t srgb_to_linear_byte[SRGBToLinearByteEntries];

  Tables() {
    for (int i = 255; i >= 0; i--) {
      byte_to_float[i] = float(i) * 0.003921569f;
      double d = i;
      // Computed in double and rounded to float once. The threshold falls at 0.04045 x 255 = 10.3,
      // so bytes 0 to 10 take the linear toe and 11 upward the power curve.
      srgb_to_linear[i] = float(d / 255 > 0.04045 ? std::pow(d / (255 * 1.055) + 0.055 / 1.055, 2.4)
                                                  : d / (255 * 12.92));
    }
    // Pinned so that full intensity is exactly 1, whatever the product above rounds to.
    byte_to_float[255] = 1.0f;
    for (int i = LinearToSRGBByteEntries - 1; i >= 0; i--) {
      float x = float(i) * 0.00031867431f;
      // The factors fold in the index scale: 0.0041172723 is 12.92 / 3138. Changing the entry
      // count means recomputing them here and in the loop below, where the divisor is 553.
      float s = x > 0.0031308f ? std::pow(x, 0.41666666f) * 1.055f - 0.055f : float(i) * 0.0041172723f;
      linear_to_srgb_byte[i] = ByteOf(s);
    }
    for (int i = SRGBToLinearByteEntries - 1; i >= 0; i--) {
      float l = float(i) * 0.0018083183f > 0.04045f ? std::pow(float(i) * 0.0017140459f + 0.052132703f, 2.4f)
                                                     : float(i) * 0.00013996272f;
      srgb_to_linear_byte[i] = ByteOf(l);
    }
  }
};

const Tables& SRGBTables() {
  static const Tables tables;
  return tables;
}
// Must stay above the pointers below: initialisers within a file run in order of definition, and
// they all read this reference.
const Tables& FilledAtStart = SRGBTables();

// x x last + 0.5 toward zero, clamped to 0..last; NaN gives 0.
int TableIndex(float x, int last) {
  float f = x * float(last) + 0.5f;
  // Both limits are tested before the conversion, since int(f) is undefined for NaN and
  // out-of-range values. With last = 553, x = 0.5 gives f = 277 and index 277.
  if (!(f >= 1)) return 0;
  return f >= float(last) ? last : int(f);
}

const float* CurrentColorTable = FilledAtStart.byte_to_float;

}  // namespace

const float* const ByteToFloatTable = FilledAtStart.byte_to_float;
const float* const SRGBToLinearTable = FilledAtStart.srgb_to_linear;
const float* const SRGBByteToLinearTable = FilledAtStart.srgb_to_linear;
const uint8_t* const LinearToSRGBByteTable = FilledAtStart.linear_to_srgb_byte;
const uint8_t* const SRGBToLinearByteTable = FilledAtStart.srgb_to_linear_byte;

void InitSRGBTables() { SRGBTables(); }

// --- Curves ---

float SRGBToLinear(float x) {
  return x > 0.04045f ? std::pow(x * 0.94786733f + 0.052132703f, 2.4f) : x * 0.07739938f;
}
float LinearToSRGB(float x) { return x > 0.0031308f ? std::pow(x, 0.41666666f) * 1.055f - 0.055f : x * 12.92f; }
// Without the mirroring a negative input would stay on the linear toe: -0.5 would give about
// -0.039 instead of -0.214.
float SRGBToLinearSigned(float x) { return x < 0 ? -SRGBToLinear(-x) : SRGBToLinear(x); }

Vec SRGBToLinear(const Vec& v) { return {SRGBToLinear(v.x), SRGBToLinear(v.y), SRGBToLinear(v.z)}; }
Vec LinearToSRGB(const Vec& v) { return {LinearToSRGB(v.x), LinearToSRGB(v.y), LinearToSRGB(v.z)}; }
Vec4 SRGBToLinear(const Vec4& v) { return {SRGBToLinear(v.x), SRGBToLinear(v.y), SRGBToLinear(v.z), v.w}; }
Vec4 LinearToSRGB(const Vec4& v) { return {LinearToSRGB(v.x), LinearToSRGB(v.y), LinearToSRGB(v.z), v.w}; }

uint8_t LinearToSRGBByte(float x) {
  // Goes through SRGBTables() rather than the exported pointer, so it also works from another
  // file's static initialiser that runs before this file's.
  return SRGBTables().linear_to_srgb_byte[TableIndex(x, LinearToSRGBByteEntries - 1)];
}
uint8_t SRGBToLinearByte(float x) {
  return SRGBTables().srgb_to_linear_byte[TableIndex(x, SRGBToLinearByteEntries - 1)];
}

Color LinearToSRGBColor(const Vec& v) {
  return {LinearToSRGBByte(v.x), LinearToSRGBByte(v.y), LinearToSRGBByte(v.z), 255};
}
Vec4 SRGBToLinear(const Color& c) {
  return {SRGBToLinearTable[c.r], SRGBToLinearTable[c.g], SRGBToLinearTable[c.b], float(c.a) * 0.003921569f};
}
Vec4 SRGBColorToLinear(const Color& c) { return SRGBToLinear(c); }

// --- ShaderColor ---

Vec4 ShaderColor(const Color& c) {
  const float* t = CurrentColorTable;
  return {t[c.r], t[c.g], t[c.b], float(c.a) * 0.003921569f};
}
void SetShaderColorLinear(bool linear) { CurrentColorTable = linear ? SRGBToLinearTable : ByteToFloatTable; }
// Compares addresses, so the selected pointer is itself the mode flag.
bool ShaderColorLinear() { return CurrentColorTable == SRGBToLinearTable; }

}  // namespace OV
