// Quaternion helpers that run per bone and per key, kept inline: the
// quaternion of a rotation given by its axes, and the slerp between two.
#pragma once
#include <cfloat>
#include <cmath>

#include "engine/math/matrix.h"

namespace OV {

// The rotation whose axes (rows) are x, y and z, the largest component taken
// from the diagonal so the square root stays away from zero; anything without
// a positive term there (not a rotation) gives the identity.
inline Quaternion QuaternionFromAxes(const Vec& x, const Vec& y, const Vec& z) {
  float d;
  Quaternion q;
  if (z.z >= 0) {
    if (x.x >= -y.y) {
      d = 1 + x.x + y.y + z.z;
      q = {y.z - z.y, z.x - x.z, x.y - y.x, d};
    } else {
      d = 1 - x.x - y.y + z.z;
      q = {x.z + z.x, z.y + y.z, d, x.y - y.x};
    }
  } else if (x.x > y.y) {
    d = 1 + x.x - y.y - z.z;
    q = {d, x.y + y.x, x.z + z.x, y.z - z.y};
  } else {
    d = 1 - x.x + y.y - z.z;
    q = {x.y + y.x, d, z.y + y.z, z.x - x.z};
  }
  if (!(d > 0) || !(d <= FLT_MAX)) return {0, 0, 0, 1};
  const float k = 0.5f / std::sqrt(d);
  return {q.x * k, q.y * k, q.z * k, q.w * k};
}

// Along the shorter arc from a (s = 0) to b (s = 1) at a constant rate; unit
// inputs give a unit result.
inline Quaternion Slerp(const Quaternion& a, const Quaternion& b, float s) {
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
