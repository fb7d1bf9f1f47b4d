/*
 * Implements the distance, degeneracy, blend-weight and inside tests for triangles and quads. The
 * valid() tests compare squared point-line distances with eps squared, which avoids square roots.
 * The blend and inside tests take p2 as origin and solve for the weights of p0 and p1, whereas
 * InsideEps finds the closest point of the triangle and measures the distance to it.
 */
#include "engine/math/tri.h"

#include "engine/math/rect.h"

namespace OV {

// --- Points and lines ---
float Dist2PointLine(const Vec2& v, const Vec2& d) {
  // The cross product is the distance times the length of d, hence the division by the squared
  // length. For v = (3, 4), d = (2, 0): 64 / 4 = 16. A zero d gives NaN.
  const float c = Cross(v, d);
  return c * c / d.length2();
}

float Dist2PointLine(const Vec& v, const Vec& d) { return (v - d * (Dot(v, d) / d.length2())).length2(); }

float Dist2PointEdge(const Vec2& p, const Vec2& a, const Vec2& b) {
  const Vec2 e = b - a, w = p - a;
  const float c = Dot(w, e);
  // Also catches a == b, where c is 0, so the division below never sees a zero-length edge.
  if (!(c > 0)) return w.length2();
  const float e2 = e.length2();
  if (c >= e2) return (w - e).length2();
  return (w - e * (c / e2)).length2();
}

// --- Degeneracy ---
bool Tri::valid(float eps) const {
  const float e2 = eps * eps;
  return Dist2PointLine(p0, p1, p2 - p1) > e2 && Dist2PointLine(p1, p2, p0 - p2) > e2 &&
         Dist2PointLine(p2, p0, p1 - p0) > e2;
}

bool Tri2::valid(float eps) const {
  const float e2 = eps * eps;
  // A NaN from a zero-length edge fails the comparison.
  return Dist2PointLine(p0 - p1, p2 - p1) > e2 && Dist2PointLine(p1 - p2, p0 - p2) > e2 &&
         Dist2PointLine(p2 - p0, p1 - p0) > e2;
}

bool Quad::valid(float eps) const {
  const float e2 = eps * eps;
  // Opposite corners share a diagonal, so each direction serves two tests: d1 for p0 and p2, d2
  // for p1 and p3.
  const Vec d1 = p3 - p1, d2 = p0 - p2;
  return Dist2PointLine(p0, p1, d1) > e2 && Dist2PointLine(p1, p2, d2) > e2 && Dist2PointLine(p2, p3, d1) > e2 &&
         Dist2PointLine(p3, p0, d2) > e2;
}

// --- Blending and inside tests ---
Vec TriBlend(const Vec& p, const Tri& t) {
  const Vec a = t.p0 - t.p2, b = t.p1 - t.p2, c = p - t.p2;
  const float aa = Dot(a, a), bb = Dot(b, b), ab = Dot(a, b);
  // Determinant of the 2x2 system c = w0 * a + w1 * b after taking dot products with a and b; the
  // weights follow by Cramer's rule.
  const float d = aa * bb - ab * ab;
  if (d == 0) return {0, 0, 1};
  const float ca = Dot(c, a), cb = Dot(c, b);
  const float w0 = (ca * bb - cb * ab) / d, w1 = (cb * aa - ca * ab) / d;
  return {w0, w1, 1 - w0 - w1};
}

bool Inside(const Vec2& p, const Tri2& t) {
  const Vec2 a = t.p0 - t.p2, b = t.p1 - t.p2, c = p - t.p2;
  const float d = Cross(a, b);
  float w0 = 0, w1 = 0;
  if (d != 0) {
    // Dividing by the signed area makes the weights independent of the winding.
    w0 = Cross(c, b) / d;
    w1 = Cross(a, c) / d;
  }
  return w0 >= 0 && w1 >= 0 && w0 + w1 <= 1;
}

bool InsideEps(const Vec2& p, const Tri2& t) {
  const Vec2 &a = t.p0, &b = t.p1, &c = t.p2;
  const Vec2 ab = b - a, ac = c - a;
  // Projections of p, taken from each corner, onto the two edges leaving a. Their signs tell which
  // corner or edge is nearest; the edge tests also use the sign of a cross term.
  const float d1 = Dot(ab, p - a), d2 = Dot(ac, p - a);
  const float d3 = Dot(ab, p - b), d4 = Dot(ac, p - b);
  const float d5 = Dot(ab, p - c), d6 = Dot(ac, p - c);
  Vec2 closest;
  if (d1 <= 0 && d2 <= 0) {
    closest = a;
  } else if (d3 >= 0 && d4 <= d3) {
    closest = b;
  } else if (d1 * d4 - d3 * d2 <= 0 && d1 >= 0 && d3 <= 0) {
    closest = a + ab * (d1 / (d1 - d3));
  } else if (d6 >= 0 && d5 <= d6) {
    closest = c;
  } else if (d5 * d2 - d1 * d6 <= 0 && d2 >= 0 && d6 <= 0) {
    closest = a + ac * (d2 / (d2 - d6));
  } else if (d3 * d6 - d5 * d4 <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    // For a = (0, 0), b = (1, 0), c = (0, 1) and p = (1, 1), s is 0.5 and the closest point (0.5,
    // 0.5).
    const float s = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    closest = b + (c - b) * s;
  } else {
    return true;
  }
  // The limit is EqualEps squared, a distance of 2^-15.
  return (p - closest).length2() <= 1.0f / (1 << 30);
}

// --- Rectangle bounds ---
Rect::Rect(const Tri2& t) {
  const Vec2 corners[3] = {t.p0, t.p1, t.p2};
  MinMax(corners, 3, min, max);
}

}  // namespace OV
