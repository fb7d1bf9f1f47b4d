/*
 * Holds the arithmetic of a property transition: which properties may move, the blend of two
 * values and the easing of the fraction between them. The functions keep no state.
 * InterpolateProperty uses its fraction as it comes, so ApplyTween has to be applied before it.
 */
#include "rml/transition.h"

#include <algorithm>
#include <cmath>

namespace Rml {

bool IsTransitionable(PropertyId id) {
  switch (id) {
    case PropertyId::Opacity:
    case PropertyId::Color:
    case PropertyId::BackgroundColor:
    case PropertyId::BorderTopColor:
    case PropertyId::BorderRightColor:
    case PropertyId::BorderBottomColor:
    case PropertyId::BorderLeftColor: return true;
    default: return false;
  }
}

Property InterpolateProperty(const Property& from, const Property& to, float t) {
  if (from.unit == Unit::Colour && to.unit == Unit::Colour) {
    // Rounds to the nearest step: 0 to 255 at t 0.5 gives 127.5 and so 128. With t from 0 to 1 the
    // result stays within a byte.
    auto mix = [t](byte a, byte b) { return byte(std::lround(float(a) + (float(b) - float(a)) * t)); };
    Property p = to;
    p.colour = {mix(from.colour.red, to.colour.red), mix(from.colour.green, to.colour.green),
                mix(from.colour.blue, to.colour.blue), mix(from.colour.alpha, to.colour.alpha)};
    return p;
  }
  if (from.unit == to.unit && from.unit != Unit::Keyword) {
    Property p = to;
    p.number = from.number + (to.number - from.number) * t;
    return p;
  }
  // Keywords and mixed units have no midpoint, so the old value holds until t reaches 1.
  return t < 1 ? from : to;
}

// Tween names: linear, or a curve (quadratic, cubic, sine) with -in, -out or
// -in-out; an unknown name moves linearly.
float ApplyTween(const String& tween, float t) {
  t = std::clamp(t, 0.f, 1.f);
  const size_t dash = tween.find('-');
  const String curve = tween.substr(0, dash);
  const String direction = dash == String::npos ? "in-out" : tween.substr(dash + 1);
  auto in = [&](float x) -> float {
    if (curve == "quadratic") return x * x;
    if (curve == "cubic") return x * x * x;
    if (curve == "sine") return 1 - std::cos(x * 1.5707963f);
    return x;
  };
  if (direction == "in") return in(t);
  if (direction == "out") return 1 - in(1 - t);
  // Two half-size copies of the curve, the second mirrored: quadratic at 0.25 gives in(0.5) / 2 =
  // 0.125.
  return t < 0.5f ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2;
}

}  // namespace Rml
