/*
 * Holds the larger Vec4 operations: in-place sign clearing, ordering, array bounds and text
 * output.
 */
#include "engine/math/vec4.h"

namespace OV {

Vec4& Vec4::abs() {
  x = std::fabs(x);
  y = std::fabs(y);
  z = std::fabs(z);
  w = std::fabs(w);
  return *this;
}

// The w component is the most significant key, so (9, 9, 9, 1) sorts before (0, 0, 0, 2).
int Compare(const Vec4& a, const Vec4& b) {
  if (a.w < b.w) return -1;
  if (a.w > b.w) return 1;
  if (a.z < b.z) return -1;
  if (a.z > b.z) return 1;
  if (a.y < b.y) return -1;
  if (a.y > b.y) return 1;
  if (a.x < b.x) return -1;
  if (a.x > b.x) return 1;
  return 0;
}

void MinMax(const Vec4* v, int n, Vec4& min, Vec4& max) {
  if (!v || n <= 0) return;
  // Bounds gather in local copies, so min and max may refer to elements of v without disturbing
  // the scan.
  Vec4 lo = v[0], hi = v[0];
  for (int i = 1; i < n; ++i) {
    for (int c = 0; c < 4; ++c) {
      float f = v[i][c];
      lo[c] = f < lo[c] ? f : lo[c];
      hi[c] = f > hi[c] ? f : hi[c];
    }
  }
  min = lo;
  max = hi;
}

Str Vec4::asText(int precision) const {
  if (precision == INT_MAX) precision = 3;
  Str s = RealToStr(x, precision);
  s += ", ";
  s += RealToStr(y, precision);
  s += ", ";
  s += RealToStr(z, precision);
  s += ", ";
  s += RealToStr(w, precision);
  return s;
}

}  // namespace OV
