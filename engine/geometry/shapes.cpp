/*
 * Applies scales and matrices to the primitives while keeping their axes at unit length. A matrix
 * moves the position as a point and the axis as a direction; the length the axis gains or loses
 * goes into the height, and radii take an average scale because a round section can't become an
 * ellipse.
 */
#include "engine/geometry/shapes.h"

#include <algorithm>
#include <cmath>

namespace OV {

namespace {

// An axis transformed as a direction and normalised; returns its length before.
float MulAxis(Vec& axis, const Matrix& m) {
  // The cast leaves out the translation, which must not act on a direction.
  axis.mul(static_cast<const Matrix3&>(m));
  return axis.normalize();
}

float AbsAverage(const Vec& s) { return (std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z)) * 0.33333334f; }

}  // namespace

// --- Ball ---
Ball::Ball(const Capsule& c) : pos(c.pos), r(std::max(c.r, c.h * 0.5f)) {}

Ball& Ball::mul(const Matrix& m) {
  pos.mul(m);
  r *= m.avgScale();
  return *this;
}

// --- Capsule and tube ---
Capsule& Capsule::scale(const Vec& s) {
  pos *= s;
  up *= s;
  // Normalising returns the stretch along the axis: up = (0, 1, 0) with s = (1, 3, 1) triples h,
  // while r grows by the mean, 5/3.
  h *= up.normalize();
  r *= AbsAverage(s);
  return *this;
}

Capsule& Capsule::mul(const Matrix& m) {
  pos.mul(m);
  h *= MulAxis(up, m);
  r *= m.avgScale();
  return *this;
}

Tube& Tube::scale(const Vec& s) {
  Matrix3 frame;
  frame.setUp(up);
  frame.scaleComponents(s);
  up = frame.y;
  h *= up.normalize();
  // The radius follows the two axes across the tube, so stretching along up leaves it alone.
  r *= (frame.x.length() + frame.z.length()) * 0.5f;
  pos *= s;
  return *this;
}

Tube& Tube::mul(const Matrix& m) {
  pos.mul(m);
  h *= MulAxis(up, m);
  r *= m.avgScale();
  return *this;
}

// --- Torus and cone ---
Torus& Torus::scale(float s) {
  R *= s;
  r *= s;
  pos *= s;
  return *this;
}

Torus& Torus::mul(const Matrix& m) {
  pos.mul(m);
  MulAxis(perp, m);
  const float avg = m.avgScale();
  R *= avg;
  r *= avg;
  return *this;
}

Cone& Cone::scale(float s) {
  r_low *= s;
  r_high *= s;
  h *= s;
  pos *= s;
  return *this;
}

Cone& Cone::mul(const Matrix& m) {
  pos.mul(m);
  h *= MulAxis(up, m);
  const float avg = m.avgScale();
  r_low *= avg;
  r_high *= avg;
  return *this;
}

// --- Pyramid ---
Pyramid& Pyramid::scale(float s) {
  pos *= s;
  // base_scale is relative to the height, so the base grows with h.
  h *= s;
  return *this;
}

Pyramid& Pyramid::mul(const Matrix& m) {
  OrientPos o(Orient(dir, perp), pos);
  o.mul(m);
  o.fix();
  dir = o.dir;
  perp = o.perp;
  pos = o.pos;
  h *= m.avgScale();
  return *this;
}

void Pyramid::corners(Vec (&out)[5]) const {
  const Vec c = pos + dir * h;
  // With h = 2 and base_scale = 0.5 the base corners lie 1 from its centre along both x and y.
  const float k = h * base_scale;
  const Vec x = Cross(perp, dir) * k, y = perp * k;
  out[0] = pos;
  out[1] = c - x + y;
  out[2] = c + x + y;
  out[3] = c + x - y;
  out[4] = c - x - y;
}

// --- Planes ---
PlaneD& PlaneD::mul(const MatrixDPos& m) {
  normal.mul(static_cast<const Matrix3&>(m));
  // The normal has to be turned first. Moving normal (0, 1, 0), dist 2 by (0, 5, 0) gives dist 7;
  // this holds for matrices that rotate and move without scaling.
  dist += Dot(m.pos, VecD(normal));
  return *this;
}

}  // namespace OV
