// Ball::from: the exact smallest ball of fourteen extreme points by a
// move-to-front search, then grown until it holds every point. Nothing is
// allocated: the search works in a fixed array on the stack.
#include <cmath>
#include <cstring>

#include "engine/geometry/shapes.h"

namespace OV {

namespace {

constexpr float Eps = 1.0f / 32768;  // 2^-15: below it three or four points are taken as degenerate

// The ball under search, its radius kept squared.
struct Sphere {
  Vec c;
  float r2;
};

// Grows the ball just enough to touch p, keeping everything it held.
void Grow(Sphere& s, const Vec& p) {
  const float d2 = Dist2(p, s.c);
  if (!(d2 > s.r2)) return;
  const float d = std::sqrt(d2), r = std::sqrt(s.r2), nr = (d + r) * 0.5f;
  s.c += (p - s.c) * ((nr - r) / d);
  s.r2 = nr * nr;
}

Sphere Diameter(const Vec& a, const Vec& b) { return {(a + b) * 0.5f, Dist2(a, b) * 0.25f}; }

// a is the newest support point.
Sphere Ball3(const Vec& a, const Vec& b, const Vec& c) {
  const Vec ab = b - a, ac = c - a;
  const float ab2 = ab.length2(), ac2 = ac.length2(), bc2 = Dist2(b, c);
  Sphere s;
  if (ab2 >= ac2 && ab2 >= bc2) {
    s = Diameter(a, b);
    Grow(s, c);
  } else if (ac2 >= bc2) {
    s = Diameter(a, c);
    Grow(s, b);
  } else {
    s = Diameter(b, c);
    Grow(s, a);
  }
  const Vec n = Cross(ab, ac);
  const float n2 = n.length2();
  if (n2 > Eps) {
    const Vec o = Cross(ac * ab2 - ab * ac2, n) / (2 * n2);
    const float r2 = o.length2();
    if (r2 < s.r2) s = {a + o, r2};
  }
  return s;
}

Sphere Ball3Including(const Vec& a, const Vec& b, const Vec& c, const Vec& p) {
  Sphere s = Ball3(a, b, c);
  Grow(s, p);
  return s;
}

Sphere Ball4(const Vec& a, const Vec& b, const Vec& c, const Vec& d) {
  const Sphere candidates[4] = {Ball3Including(b, c, d, a), Ball3Including(a, c, d, b), Ball3Including(a, b, d, c),
                                Ball3Including(a, b, c, d)};
  Sphere s = candidates[0];
  for (int i = 1; i < 4; i++)
    if (candidates[i].r2 < s.r2) s = candidates[i];
  const Vec u = b - a, v = c - a, w = d - a;
  const float det = Dot(u, Cross(v, w));
  if (std::fabs(det) > Eps) {
    const Vec o = (Cross(v, w) * u.length2() + Cross(w, u) * v.length2() + Cross(u, v) * w.length2()) / (2 * det);
    const float r2 = o.length2();
    if (r2 < s.r2) s = {a + o, r2};
  }
  return s;
}

// The section w[first .. first+n) with k support points just before it, the
// newest at w[first-1].
void MoveToFront(Vec* w, int first, int n, int k, Sphere& s) {
  switch (k) {
    case 0: s = {w[first], 0}; break;
    case 1: s = {w[first - 1], 0}; break;
    case 2: s = Diameter(w[first - 1], w[first - 2]); break;
    case 3: s = Ball3(w[first - 1], w[first - 2], w[first - 3]); break;
    default: s = Ball4(w[first - 1], w[first - 2], w[first - 3], w[first - 4]); return;
  }
  for (int i = 0; i < n; i++) {
    if (!(Dist2(w[first + i], s.c) > s.r2)) continue;
    const Vec p = w[first + i];
    std::memmove(w + first + 1, w + first, sizeof(Vec) * size_t(i));
    w[first] = p;
    MoveToFront(w, first + 1, i, k + 1, s);
  }
}

// The points with the smallest and largest x, y, z, x+y+z, x+y-z, x-y+z and
// x-y-z, scanned from the last point so that ties keep the highest index.
void ExtremePoints(const Vec* points, int n, Vec (&out)[14]) {
  constexpr int Projections = 7;
  const auto project = [](const Vec& p, int j) {
    switch (j) {
      case 0: return p.x;
      case 1: return p.y;
      case 2: return p.z;
      case 3: return p.x + p.y + p.z;
      case 4: return p.x + p.y - p.z;
      case 5: return p.x - p.y + p.z;
      default: return p.x - p.y - p.z;
    }
  };
  int lo[Projections], hi[Projections];
  float lo_v[Projections], hi_v[Projections];
  for (int j = 0; j < Projections; j++) {
    lo[j] = hi[j] = n - 1;
    lo_v[j] = hi_v[j] = project(points[n - 1], j);
  }
  for (int i = n - 2; i >= 0; i--)
    for (int j = 0; j < Projections; j++) {
      const float v = project(points[i], j);
      if (v < lo_v[j]) {
        lo_v[j] = v;
        lo[j] = i;
      }
      if (v > hi_v[j]) {
        hi_v[j] = v;
        hi[j] = i;
      }
    }
  for (int j = 0; j < Projections; j++) {
    out[2 * j] = points[lo[j]];
    out[2 * j + 1] = points[hi[j]];
  }
}

}  // namespace

bool Ball::from(const Vec* points, int n) {
  if (!points || n < 1) {
    pos.zero();
    r = 0;
    return false;
  }
  Vec work[14];
  ExtremePoints(points, n, work);
  Sphere s;
  MoveToFront(work, 0, 14, 0, s);
  for (int i = n - 1; i >= 0; i--) Grow(s, points[i]);
  pos = s.c;
  r = std::sqrt(s.r2);
  return true;
}

}  // namespace OV
