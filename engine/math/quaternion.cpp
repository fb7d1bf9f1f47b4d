#include <cmath>

#include "engine/math/matrix.h"

namespace OV {

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float s) {
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are one rotation: take the nearer of the two.
  const float sign = d < 0 ? -1.0f : 1.0f;
  d *= sign;
  float wa, wb;
  if (d >= 1 - 1e-6f) {
    // Too close for the sine ratio; the straight line is as good there.
    wa = 1 - s;
    wb = s;
  } else {
    const float theta = std::acos(d);
    const float inv = 1 / std::sin(theta);
    wa = std::sin((1 - s) * theta) * inv;
    wb = std::sin(s * theta) * inv;
  }
  wb *= sign;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

}  // namespace OV
