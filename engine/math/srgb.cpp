#include "engine/math/srgb.h"

#include <cmath>

namespace OV {
namespace {

struct Tables {
  float byte_to_linear[256];
  uint8_t linear_to_srgb[3139];
  uint8_t srgb_to_linear[554];

  Tables() {
    for (int i = 0; i < 256; i++) {
      double x = i / 255.0;
      byte_to_linear[i] = float(x > 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92);
    }
    for (int i = 0; i < 3139; i++) linear_to_srgb[i] = ToByte(LinearToSRGB(i / 3138.0f));
    for (int i = 0; i < 554; i++) srgb_to_linear[i] = ToByte(SRGBToLinear(i / 553.0f));
  }
  static uint8_t ToByte(float x) { return uint8_t(ClampedIndex(x * 255 + 0.5f, 255)); }
  // f converted toward zero and clamped to 0..last; NaN gives 0.
  static int ClampedIndex(float f, int last) {
    if (!(f >= 1)) return 0;
    return f >= float(last) ? last : int(f);
  }
};

const Tables& SRGBTables() {
  static const Tables tables;
  return tables;
}
const Tables& FilledAtStart = SRGBTables();

int TableIndex(float x, int last) { return Tables::ClampedIndex(x * last + 0.5f, last); }

}  // namespace

const float* const SRGBByteToLinearTable = FilledAtStart.byte_to_linear;

float SRGBToLinear(float x) {
  return x > 0.04045f ? std::pow((x + 0.055f) * 0.94786733f, 2.4f) : x * 0.07739938f;
}
float LinearToSRGB(float x) {
  return x > 0.0031308f ? 1.055f * std::pow(x, 1 / 2.4f) - 0.055f : 12.92f * x;
}
float SRGBToLinearSigned(float x) { return x < 0 ? -SRGBToLinear(-x) : SRGBToLinear(x); }

Vec SRGBToLinear(const Vec& v) { return {SRGBToLinear(v.x), SRGBToLinear(v.y), SRGBToLinear(v.z)}; }
Vec LinearToSRGB(const Vec& v) { return {LinearToSRGB(v.x), LinearToSRGB(v.y), LinearToSRGB(v.z)}; }
Vec4 SRGBToLinear(const Vec4& v) { return {SRGBToLinear(v.x), SRGBToLinear(v.y), SRGBToLinear(v.z), v.w}; }
Vec4 LinearToSRGB(const Vec4& v) { return {LinearToSRGB(v.x), LinearToSRGB(v.y), LinearToSRGB(v.z), v.w}; }

uint8_t LinearToSRGBByte(float x) { return SRGBTables().linear_to_srgb[TableIndex(x, 3138)]; }
uint8_t SRGBToLinearByte(float x) { return SRGBTables().srgb_to_linear[TableIndex(x, 553)]; }

Color LinearToSRGBColor(const Vec& v) {
  return {LinearToSRGBByte(v.x), LinearToSRGBByte(v.y), LinearToSRGBByte(v.z), 255};
}
Vec4 SRGBColorToLinear(const Color& c) {
  return {SRGBByteToLinear(c.r), SRGBByteToLinear(c.g), SRGBByteToLinear(c.b), c.a / 255.0f};
}

Color ColorFromVec(const Vec& v) {
  return {Tables::ToByte(v.x), Tables::ToByte(v.y), Tables::ToByte(v.z), 255};
}

}  // namespace OV
