/*
 * Holds the longer Vec2 operations: normalising, clamping, wrapped and ordered comparison, bounds
 * and text output. Each works component by component or through the inline helpers, and no state
 * is kept between calls.
 */
#include "engine/math/vec2.h"

#include "engine/math/rect.h"

namespace OV {

float Vec2::normalize() {
  float l = length();
  if (l > 0) {
    x /= l;
    y /= l;
  }
  return l;
}

Vec2& Vec2::clamp(const Rect& r) {
  if (x < r.min.x) x = r.min.x;
  else if (x > r.max.x) x = r.max.x;
  if (y < r.min.y) y = r.min.y;
  else if (y > r.max.y) y = r.max.y;
  return *this;
}

bool EqualWrap(const Vec2& a, const Vec2& b) {
  auto match = [](float d) {
    // Leaves the fractional part, so near-equal values land close to 0 or close to 1. Comparing 0
    // with 0.99999 gives 0.00001, and the reverse order 0.99999; both match.
    d -= std::floor(d);
    return d <= EqualEps || d >= 1 - EqualEps;
  };
  return match(a.x - b.x) && match(a.y - b.y);
}

int Compare(const Vec2& a, const Vec2& b) {
  if (a.y < b.y) return -1;
  if (a.y > b.y) return 1;
  if (a.x < b.x) return -1;
  if (a.x > b.x) return 1;
  return 0;
}

Vec2 PerpN(const Vec2& v) {
  // A quarter turn clockwise with y upwards: (1, 0) becomes (0, -1).
  Vec2 p(v.y, -v.x);
  p.normalize();
  return p;
}

void MinMax(const Vec2* v, int n, Vec2& min, Vec2& max) {
  if (!v || n <= 0) return;
  Vec2 lo = v[0], hi = v[0];
  for (int i = 1; i < n; ++i) {
    lo.x = v[i].x < lo.x ? v[i].x : lo.x;
    lo.y = v[i].y < lo.y ? v[i].y : lo.y;
    hi.x = v[i].x > hi.x ? v[i].x : hi.x;
    hi.y = v[i].y > hi.y ? v[i].y : hi.y;
  }
  min = lo;
  max = hi;
}

// --- Text ---
Str Vec2::asText(int precision) const {
  if (precision == INT_MAX) precision = 3;
  Str s = RealToStr(x, precision);
  s += ", ";
  s += RealToStr(y, precision);
  return s;
}

Str& operator+=(Str& s, const Vec2& v) {
  s += v.x;
  s += ", ";
  s += v.y;
  return s;
}

}  // namespace OV
