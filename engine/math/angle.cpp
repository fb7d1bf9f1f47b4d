#include "engine/math/angle.h"

#include <cmath>

namespace OV {

float AngleFast(const Vec2& v) {
  float sum = std::fabs(v.x) + std::fabs(v.y);
  if (sum == 0) return 0;
  float k = PI_2 * v.x / sum;
  return v.y >= 0 ? PI_2 - k : k - PI_2;
}

float AngleFast(const Vec& v, const Vec& axis_x, const Vec& axis_y) {
  return AngleFast(Vec2(Dot(v, axis_x), Dot(v, axis_y)));
}

float AngleDelta(const Vec2& a, const Vec2& b) {
  float d = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
  if (d > PI) return d - PI2;
  if (d < -PI) return d + PI2;
  return d;
}

float AngleBetween(const Vec& a, const Vec& b) { return std::atan2(Cross(a, b).length(), Dot(a, b)); }

float CosBetween(const Vec& a, const Vec& b) {
  // A product that underflows to 0 counts as a zero vector rather than dividing by it.
  float l2 = a.length2() * b.length2();
  return l2 > 0 ? Dot(a, b) / std::sqrt(l2) : 0.0f;
}

float SignedCos2(const Vec& a, const Vec& b) {
  float l2 = a.length2() * b.length2();
  float d = Dot(a, b);
  return l2 > 0 ? std::fabs(d) * d / l2 : 0.0f;
}

float TanToSin(float x) {
  // In double: x² overflows float for |x| above about 1.8e19, which would give
  // 0 instead of ±1. Infinite tangents are the limit ±1.
  if (std::isinf(x)) return x > 0 ? 1.0f : -1.0f;
  double d = x;
  return float(d / std::sqrt(d * d + 1));
}

float DistByAngle(float dist2, float dot) {
  if (!(dist2 > 0)) return 0;
  float d = std::sqrt(dist2);
  float c = dot / d;
  // n is the angle in right angles: 0 straight ahead, 1 at 90°, 2 behind.
  float n;
  if (c >= 1) n = 0;
  else if (c <= -1) n = 2;
  else n = std::acos(c) * 0.63661975f;
  float rest = 1 - n;
  return rest > 0 ? d / rest : FloatMax;
}

}  // namespace OV
