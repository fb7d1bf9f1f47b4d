/*
 * Blends four points with cubic weights that sum to 1.
 */
#include "engine/math/curve.h"

namespace OV {

Vec Lerp4(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& p3, float s) {
  float s2 = s * s, s3 = s2 * s;
  // At s = 0.5 the weights are -0.0625, 0.5625, 0.5625, -0.0625.
  float w0 = -0.5f * s3 + s2 - 0.5f * s;
  float w1 = 1.5f * s3 - 2.5f * s2 + 1;
  float w2 = -1.5f * s3 + 2 * s2 + 0.5f * s;
  float w3 = 0.5f * s3 - 0.5f * s2;
  return p0 * w0 + p1 * w1 + p2 * w2 + p3 * w3;
}

}  // namespace OV
