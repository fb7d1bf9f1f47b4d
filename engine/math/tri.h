// Point, line and triangle tests: distances, projections, triangle normals,
// blend weights, inside tests and degeneracy tests.
#pragma once
#include "engine/math/vec.h"
#include "engine/math/vec2.h"

namespace OV {

struct Tri {
  Vec p0, p1, p2;

  Tri() = default;
  constexpr Tri(const Vec& p0, const Vec& p1, const Vec& p2) : p0(p0), p1(p1), p2(p2) {}
  Tri& set(const Vec& a, const Vec& b, const Vec& c) { p0 = a; p1 = b; p2 = c; return *this; }
  // Every corner lies farther than eps from the line through the two others.
  bool valid(float eps) const;
};

struct Tri2 {
  Vec2 p0, p1, p2;

  Tri2() = default;
  constexpr Tri2(const Vec2& p0, const Vec2& p1, const Vec2& p2) : p0(p0), p1(p1), p2(p2) {}
  Tri2& set(const Vec2& a, const Vec2& b, const Vec2& c) { p0 = a; p1 = b; p2 = c; return *this; }
  bool valid(float eps) const;  // a zero-length edge makes it false
};

struct Quad {
  Vec p0, p1, p2, p3;  // in order around the quad

  Quad() = default;
  constexpr Quad(const Vec& p0, const Vec& p1, const Vec& p2, const Vec& p3) : p0(p0), p1(p1), p2(p2), p3(p3) {}
  Quad& set(const Vec& a, const Vec& b, const Vec& c, const Vec& d) { p0 = a; p1 = b; p2 = c; p3 = d; return *this; }
  // Every corner lies farther than eps from the diagonal joining its neighbours.
  bool valid(float eps) const;
};

// --- Points and lines ---
// p projected onto the plane through the origin with unit normal n.
inline Vec PointOnPlane(const Vec& p, const Vec& n) { return p - n * Dot(p, n); }
// Distance from p to the line through point along the unit direction dir.
inline float DistPointLine(const Vec& p, const Vec& point, const Vec& dir) {
  return PointOnPlane(p - point, dir).length();
}
// Squared distance of v from the line through the origin along d (any length).
float Dist2PointLine(const Vec2& v, const Vec2& d);
float Dist2PointLine(const Vec& v, const Vec& d);
inline float Dist2PointLine(const Vec& p, const Vec& point, const Vec& d) { return Dist2PointLine(p - point, d); }
// Squared distance from p to the segment a–b.
float Dist2PointEdge(const Vec2& p, const Vec2& a, const Vec2& b);

// --- Triangles ---
inline Vec GetNormalU(const Vec& p0, const Vec& p1, const Vec& p2) { return Cross(p1 - p0, p2 - p0); }
inline Vec GetNormal(const Vec& p0, const Vec& p1, const Vec& p2) { return CrossN(p1 - p0, p2 - p0); }
// Blend weights of p for the corners; a point off the plane blends as its
// projection, and a degenerate triangle gives (0, 0, 1), weights summing to 1.
Vec TriBlend(const Vec& p, const Tri& t);
// Inside or on the triangle; a zero-area triangle holds every point.
bool Inside(const Vec2& p, const Tri2& t);
// Inside, or within a squared distance of 2^-30 of the triangle.
bool InsideEps(const Vec2& p, const Tri2& t);

}  // namespace OV
