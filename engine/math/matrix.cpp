/*
 * Builds, combines, inverts and applies row-vector transforms whose axes are stored as rows. The
 * combining functions compute into a local before storing, so an operand may also be the
 * destination. Double positions are subtracted or summed before the conversion to float, which
 * keeps small offsets between far-off positions. The axis builders expect unit input and do not
 * check it.
 */
#include "engine/math/matrix.h"

#include <cmath>
#include <initializer_list>

#include "engine/math/quaternion.h"

namespace OV {

// --- Setting ---
Matrix3::Matrix3(const Orient& o) : x(Cross(o.perp, o.dir)), y(o.perp), z(o.dir) {}

Matrix3::Matrix3(const Quaternion& q) {
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Zero, NaN and overflowed sums end here, before n is used as a divisor.
  if (!(n > 0) || NotFinite(n)) {
    identity();
    return;
  }
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z, wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  // Dividing by n makes the length of q irrelevant: (0, 1, 0, 1) has n = 2 and gives x = (0, 0,
  // -1), a quarter turn about y.
  x.set((xx - yy - zz + ww) / n, 2 * (xy + wz) / n, 2 * (xz - wy) / n);
  y.set(2 * (xy - wz) / n, (yy - xx - zz + ww) / n, 2 * (yz + wx) / n);
  z.set(2 * (xz + wy) / n, 2 * (yz - wx) / n, (zz - xx - yy + ww) / n);
}

Matrix3& Matrix3::identity() { return *this = Matrix3Identity; }

Matrix3& Matrix3::setScale(float s) {
  x.set(s, 0, 0);
  y.set(0, s, 0);
  z.set(0, 0, s);
  return *this;
}

// Rodrigues' rotation for row vectors; a = (0, 1, 0) gives the same axes as setRotateY. a must not
// be an axis of this matrix, since x is stored before y and z read a.
Matrix3& Matrix3::setRotate(const Vec& a, float angle) {
  float c, s;
  CosSin(c, s, angle);
  const float t = 1 - c;
  x.set(t * a.x * a.x + c, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y);
  y.set(t * a.x * a.y - s * a.z, t * a.y * a.y + c, t * a.y * a.z + s * a.x);
  z.set(t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c);
  return *this;
}

// A vector times the result is mapped as CubeFaceToCube maps it: for face 0, (x, y, z) becomes (z,
// y, -x).
Matrix3& Matrix3::setCubeFace(int face) {
  static constexpr Matrix3 faces[6] = {
      {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
  };
  return *this = face >= 0 && face < 6 ? faces[face] : Matrix3Identity;
}

// z is built from the x and y just stored; Cross(x, y) in this order keeps the frame right-handed.
Matrix3& Matrix3::setRight(const Vec& dir) {
  x = dir;
  y = PerpN(dir);
  z = Cross(x, y);
  return *this;
}

Matrix3& Matrix3::setUp(const Vec& up) {
  y = up;
  z = PerpN(up);
  x = Cross(y, z);
  return *this;
}

// --- Scaling and normalising ---
Matrix3& Matrix3::scale(float s) {
  x *= s;
  y *= s;
  z *= s;
  return *this;
}

// Scaling whole rows equals scaling a vector before the transform, while scaleComponents scales
// what comes out of the axes. On a Matrix, both leave pos as it is.
Matrix3& Matrix3::scaleAxes(const Vec& s) {
  x *= s.x;
  y *= s.y;
  z *= s.z;
  return *this;
}

Matrix3& Matrix3::scaleComponents(const Vec& s) {
  x *= s;
  y *= s;
  z *= s;
  return *this;
}

Matrix3& Matrix3::normalize() {
  x.normalize();
  y.normalize();
  z.normalize();
  return *this;
}

Matrix3& Matrix3::normalizeSafe() {
  // A failure skips the remaining axes, which does not matter because identity() overwrites them.
  if (!x.normalize() || !y.normalize() || !z.normalize()) identity();
  return *this;
}

// --- Combining ---
Matrix3& Matrix3::mul(const Matrix3& m) {
  mul(m, *this);
  return *this;
}

void Matrix3::mul(const Matrix3& m, Matrix3& dest) const {
  // The whole product exists before dest is written, which is what lets mul(m) pass *this as dest.
  const Matrix3 r(x * m, y * m, z * m);
  dest = r;
}

Matrix3& Matrix3::rotateAroundY(float angle) {
  Vec n = y;
  if (!n.normalize()) return *this;
  float c, s;
  CosSin(c, s, angle);
  // Rodrigues' formula without its term along the axis, so x and z must be perpendicular to y;
  // their lengths are then kept.
  x = x * c + Cross(n, x) * s;
  z = z * c + Cross(n, z) * s;
  return *this;
}

// --- Matrix ---
Matrix::Matrix(const OrientPos& o) : Matrix3(static_cast<const Orient&>(o)), pos(o.pos) {}

Matrix& Matrix::identity() { return *this = MatrixIdentity; }

Matrix& Matrix::zero() {
  x.zero();
  y.zero();
  z.zero();
  pos.zero();
  return *this;
}

Matrix& Matrix::setPos(const Vec& p) {
  // The qualified call resets the axes alone; Matrix::identity() would also clear pos, which p may
  // refer to.
  Matrix3::identity();
  pos = p;
  return *this;
}

Matrix& Matrix::setPosScale(const Vec& p, float s) {
  setScale(s);
  pos = p;
  return *this;
}

Matrix& Matrix::setScalePos(const Vec& s, const Vec& p) {
  x.set(s.x, 0, 0);
  y.set(0, s.y, 0);
  z.set(0, 0, s.z);
  pos = p;
  return *this;
}

Matrix& Matrix::setRotateY(float angle) {
  float c, s;
  CosSin(c, s, angle);
  x.set(c, 0, -s);
  y.set(0, 1, 0);
  z.set(s, 0, c);
  pos.zero();
  return *this;
}

Matrix& Matrix::setPosRight(const Vec& p, const Vec& dir) {
  setRight(dir);
  pos = p;
  return *this;
}

Matrix& Matrix::setPosUp(const Vec& p, const Vec& up) {
  setUp(up);
  pos = p;
  return *this;
}

Matrix& Matrix::setPosDir(const Vec& p, const Vec& dir) {
  z = dir;
  y = PerpN(dir);
  x = Cross(y, z);
  pos = p;
  return *this;
}

Matrix& Matrix::mul(const Matrix& m) {
  mul(m, *this);
  return *this;
}

void Matrix::mul(const Matrix& m, Matrix& dest) const {
  const Matrix3& o = m;  // the axes are directions: no position
  const Matrix r(Matrix3(x * o, y * o, z * o), pos * m);
  dest = r;
}

void Matrix::inverse(Matrix& dest) const {
  // Starts from the transpose; dividing a row by its squared length turns scale k into 1/k. Scale
  // 2 with pos.x = 6 gives 2/4 = 0.5 and p.x = -3, so 1 goes to 8 and back to 1.
  Matrix3 t({x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z});
  for (Vec* row : {&t.x, &t.y, &t.z}) {
    const float l2 = row->length2();
    if (l2 != 0) *row /= l2;
  }
  const Vec p = -(t.x * pos.x + t.y * pos.y + t.z * pos.z);
  dest = Matrix(t, p);
}

Matrix& Matrix::anchor(const Vec& point) {
  // Solves point·M + pos = point and discards the former position. Scale 2 about x = 3 gives pos.x
  // = 3 - 6 = -3.
  pos = point - point * static_cast<const Matrix3&>(*this);
  return *this;
}

// --- MatrixDPos ---
MatrixDPos& MatrixDPos::identity() { return *this = MatrixDPosIdentity; }

MatrixDPos& MatrixDPos::setPos(const VecD& p) {
  Matrix3::identity();
  pos = p;
  return *this;
}

Vec MatrixDPos::inversePos() const {
  // The products are summed in double, so large terms cancel before the result is rounded to
  // float.
  return VecD(-Dot(pos, VecD(x)), -Dot(pos, VecD(y)), -Dot(pos, VecD(z))).toVec();
}

Vec DivNormalized(const VecD& point, const MatrixDPos& m) {
  const Vec d = (point - m.pos).toVec();
  return {Dot(d, m.x), Dot(d, m.y), Dot(d, m.z)};
}

// --- Orientations ---
Orient& Orient::identity() {
  dir.set(0, 0, 1);
  perp.set(0, 1, 0);
  return *this;
}

bool Orient::fix() {
  // dir has to be unit before the projection below can remove its share from perp.
  if (!dir.normalize()) return false;
  perp -= dir * Dot(perp, dir);
  // A squared length of 2^-30 is a length of 2^-15; a remainder no longer than that is too short
  // to give a reliable direction.
  if (perp.length2() > 1.0f / (1 << 30))
    perp.normalize();
  else
    perp = PerpN(dir);
  return true;
}

OrientPos& OrientPos::identity() {
  Orient::identity();
  pos.zero();
  return *this;
}

OrientPos& OrientPos::mul(const Matrix& m) {
  // The cast selects the overload without translation, as dir and perp are directions. Any scale
  // in m stays in them, since nothing is normalised here.
  dir.mul(static_cast<const Matrix3&>(m));
  perp.mul(static_cast<const Matrix3&>(m));
  pos.mul(m);
  return *this;
}

Quaternion::Quaternion(const Matrix3& m) { *this = QuaternionFromAxes(m.x, m.y, m.z); }

// --- Shader rows ---
MatrixRows Rows(const Matrix& m) {
  // A transpose: the dot product of row c with (p, 1) gives component c of the transformed point.
  return {{{m.x.x, m.y.x, m.z.x, m.pos.x}, {m.x.y, m.y.y, m.z.y, m.pos.y}, {m.x.z, m.y.z, m.z.z, m.pos.z}}};
}

MatrixRows Rows(const MatrixDPos& m) { return Rows(Matrix(m, m.pos.toVec())); }

MatrixRows MulToRows(const MatrixDPos& a, const MatrixDPos& b) {
  Matrix3 p;
  a.mul(b, p);
  const VecD bx(b.x), by(b.y), bz(b.z);
  // With identity axes, a.pos.x = 10000000.25 and b.pos.x = -10000000 leave 0.25 here; in float
  // the quarter would be lost before the sum.
  const VecD t = bx * a.pos.x + by * a.pos.y + bz * a.pos.z + b.pos;
  return Rows(Matrix(p, t.toVec()));
}

// --- Arrays ---
void Transform(Vec* points, int n, const Matrix& m) {
  if (!points) return;
  const Matrix c = m;  // a copy the stores through points cannot alias
  for (int i = 0; i < n; i++) {
    // The source is copied because set() overwrites the point that all three components are
    // computed from.
    const Vec v = points[i];
    points[i].set(v.x * c.x.x + v.y * c.y.x + v.z * c.z.x + c.pos.x, v.x * c.x.y + v.y * c.y.y + v.z * c.z.y + c.pos.y,
                  v.x * c.x.z + v.y * c.y.z + v.z * c.z.z + c.pos.z);
  }
}

void Transform(VecD* points, int n, const MatrixDPos& m) {
  if (!points) return;
  const VecD X(m.x), Y(m.y), Z(m.z), P = m.pos;
  for (int i = 0; i < n; i++) {
    const VecD v = points[i];
    points[i].set(v.x * X.x + v.y * Y.x + (P.x + v.z * Z.x), v.x * X.y + v.y * Y.y + (P.y + v.z * Z.y),
                  v.x * X.z + v.y * Y.z + (P.z + v.z * Z.z));
  }
}

void TransformNormals(Vec* dirs, const Matrix3& m, int n) {
  if (!dirs) return;
  const Matrix3 c = m;
  for (int i = 0; i < n; i++) {
    // m is applied directly, not as an inverse transpose, so directions stay perpendicular to
    // their surfaces under rotation and uniform scale.
    dirs[i] = dirs[i] * c;
    dirs[i].normalize();
  }
}

}  // namespace OV
