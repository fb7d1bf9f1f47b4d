/*
 * Turns straight-alpha colours into premultiplied ones, rounding to nearest: red 200 at alpha 128
 * and full opacity becomes 100.
 */
#include "rml/types.h"

#include <algorithm>

namespace Rml {

ColourbPremultiplied ToPremultiplied(Colourb colour, float opacity) {
  const float a = float(colour.alpha) * std::clamp(opacity, 0.f, 1.f);
  auto scale = [a](byte channel) { return byte(float(channel) * a / 255.f + 0.5f); };
  return {scale(colour.red), scale(colour.green), scale(colour.blue), byte(a + 0.5f)};
}

}  // namespace Rml
