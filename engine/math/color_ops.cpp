#include "engine/math/color_ops.h"

#include <algorithm>

#include "engine/math/scalar.h"
#include "engine/math/srgb.h"

namespace OV {

namespace {
uint8_t Scaled(uint8_t c, float f) {
  float v = c * f + 0.5f;
  if (!(v >= 1)) return 0;
  return v >= 255 ? 255 : uint8_t(int(v));
}
uint8_t Added(uint8_t a, uint8_t b) { return uint8_t(std::min(255, int(a) + int(b))); }
}  // namespace

Color ColorScaleRGB(const Color& c, float f) { return {Scaled(c.r, f), Scaled(c.g, f), Scaled(c.b, f), 0}; }
Color ColorAdd(const Color& x, const Color& y) {
  return {Added(x.r, y.r), Added(x.g, y.g), Added(x.b, y.b), Added(x.a, y.a)};
}

// 4.671999 is 1 / SRGBToLinear(0.5).
// No opacity is no shadow, whatever the curve's rounding under a given pow.
float GuiShadowFactor(float x) { return x == 0 ? 0.0f : 1 - 4.671999f * SRGBToLinear(0.5f - x * 0.5f); }

// A blend from 1 - x² towards sqrt(1 - x), by x.
Vec RedShiftFactor(float x) {
  float low = 1 - x * x;
  return {1, (SqrtSafe(1 - x) - low) * x + low, 1 - x};
}

}  // namespace OV
