// 3D transforms: Matrix3 (orientation and scale), Matrix (with a float
// position), MatrixDPos (with a double position), orientations as two unit
// vectors, quaternions, and the operations that build, combine, invert and
// apply them.
//
// Row vectors: a point p is transformed as p.x·M.x + p.y·M.y + p.z·M.z + M.pos,
// and A·B applies A first, then B. x points right, y up, z forward; rotations
// are right-handed. Shader constants take a transform as three float4 rows,
// row c holding component c of the x, y and z axes and of the position.
//
// Map: types | setting | measuring | combining | applying | shader rows | arrays
#pragma once
#include "engine/math/vec.h"
#include "engine/math/vec4.h"
#include "engine/math/vec_d.h"

namespace OV {

struct Orient;
struct OrientPos;
struct Quaternion;

// --- Types ---
struct Matrix3 {
  Vec x, y, z;  // the axes, each a row

  Matrix3() = default;  // fields left undefined, as the containers expect
  constexpr Matrix3(const Vec& x, const Vec& y, const Vec& z) : x(x), y(y), z(z) {}
  explicit Matrix3(const Orient& o);
  // Normalised by the squared length; a zero or non-finite quaternion gives
  // the identity.
  explicit Matrix3(const Quaternion& q);

  Matrix3& identity();
  Matrix3& setScale(float s);
  Matrix3& setRotate(const Vec& axis, float angle);  // unit axis
  Matrix3& setCubeFace(int face);  // z facing the cube face; other values: identity
  Matrix3& setRight(const Vec& dir);  // unit dir as x
  Matrix3& setUp(const Vec& up);      // unit up as y

  Matrix3& scale(float s);
  Matrix3& scaleAxes(const Vec& s);        // the input space
  Matrix3& scaleComponents(const Vec& s);  // the output space
  Matrix3& normalize();      // zero axes stay zero
  Matrix3& normalizeSafe();  // any zero axis gives the identity
  Vec axisScale() const { return {x.length(), y.length(), z.length()}; }
  float avgScale() const { return (x.length() + y.length() + z.length()) * 0.33333334f; }

  // this·m; m may be this.
  Matrix3& mul(const Matrix3& m);
  // dest = this·m, for any aliasing among this, m and dest.
  void mul(const Matrix3& m, Matrix3& dest) const;
  // Rotates x and z about the matrix's own y axis; a zero y changes nothing.
  Matrix3& rotateAroundY(float angle);
};

struct Matrix : Matrix3 {
  Vec pos;

  Matrix() = default;
  constexpr Matrix(const Matrix3& o, const Vec& pos) : Matrix3(o), pos(pos) {}
  explicit Matrix(const OrientPos& o);

  Matrix& identity();
  Matrix& zero();
  Matrix& setPos(const Vec& p);
  Matrix& setPosScale(const Vec& p, float scale);
  Matrix& setScalePos(const Vec& scale, const Vec& p);
  Matrix& setRotateY(float angle);
  Matrix& setPosRight(const Vec& p, const Vec& dir);
  Matrix& setPosUp(const Vec& p, const Vec& up);
  Matrix& setPosDir(const Vec& p, const Vec& dir);

  Matrix& mul(const Matrix& m);
  void mul(const Matrix& m, Matrix& dest) const;  // any aliasing
  // For orientations with orthogonal columns; a zero column leaves its row of
  // the result unscaled. dest may be this.
  void inverse(Matrix& dest) const;
  // Rotates and scales about point instead of the origin.
  Matrix& anchor(const Vec& point);
};
static_assert(sizeof(Matrix) == 12 * sizeof(float), "Matrix is twelve packed floats");

struct MatrixDPos : Matrix3 {
  VecD pos;

  MatrixDPos() = default;
  constexpr MatrixDPos(const Matrix3& o, const VecD& pos) : Matrix3(o), pos(pos) {}

  MatrixDPos& identity();
  MatrixDPos& setPos(const VecD& p);
  // The position of the inverse of an orthonormal transform.
  Vec inversePos() const;
};

struct Orient {
  Vec dir, perp;

  Orient() = default;
  constexpr Orient(const Vec& dir, const Vec& perp) : dir(dir), perp(perp) {}
  Orient& identity();
  // Unit dir, perp made perpendicular and unit (or PerpN of dir when nothing
  // is left of it); false for a zero dir, which changes nothing.
  bool fix();
};

struct OrientPos : Orient {
  Vec pos;

  OrientPos() = default;
  constexpr OrientPos(const Orient& o, const Vec& pos) : Orient(o), pos(pos) {}
  OrientPos& identity();
  OrientPos& mul(const Matrix& m);
};

struct Quaternion {
  float x, y, z, w;

  Quaternion() = default;
  constexpr Quaternion(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
  // For a rotation matrix; anything without a positive trace term (not a
  // rotation) gives the identity quaternion.
  explicit Quaternion(const Matrix3& m);
};
// Along the shorter arc from a (s = 0) to b (s = 1) at a constant rate; unit
// inputs give a unit result (quaternion.cpp).
Quaternion Slerp(const Quaternion& a, const Quaternion& b, float s);

// A 4×4 matrix as four rows, for projections.
struct Matrix4 {
  Vec4 x, y, z, w;
};

inline constexpr Matrix3 Matrix3Identity({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
inline constexpr Matrix MatrixIdentity(Matrix3Identity, {0, 0, 0});
inline constexpr MatrixDPos MatrixDPosIdentity(Matrix3Identity, {0, 0, 0});

// --- Applying to vectors ---
inline Vec operator*(const Vec& v, const Matrix3& m) {
  return {v.x * m.x.x + v.y * m.y.x + v.z * m.z.x, v.x * m.x.y + v.y * m.y.y + v.z * m.z.y,
          v.x * m.x.z + v.y * m.y.z + v.z * m.z.z};
}
inline Vec operator*(const Vec& v, const Matrix& m) { return v * static_cast<const Matrix3&>(m) + m.pos; }
inline Vec& Vec::mul(const Matrix3& m) { return *this = *this * m; }
inline Vec& Vec::mul(const Matrix& m) { return *this = *this * m; }
inline Vec& Vec::divNormalized(const Matrix& m) {
  const Vec d = *this - m.pos;
  return set(Dot(d, m.x), Dot(d, m.y), Dot(d, m.z));
}
// (point − pos) subtracted in double, then the inverse orthonormal rotation.
Vec DivNormalized(const VecD& point, const MatrixDPos& m);

// --- Shader rows ---
struct MatrixRows {
  Vec4 row[3];
};
MatrixRows Rows(const Matrix& m);
MatrixRows Rows(const MatrixDPos& m);  // the position converted to float
// a·b as shader rows, the positions combined in double.
MatrixRows MulToRows(const MatrixDPos& a, const MatrixDPos& b);

// --- Arrays (a null array or n <= 0 does nothing) ---
void Transform(Vec* points, int n, const Matrix& m);
// Each component in double: x·X[c] + y·Y[c] + (pos[c] + z·Z[c]).
void Transform(VecD* points, int n, const MatrixDPos& m);
// Directions by the orientation, each scaled back to length 1 (zero results stay).
void TransformNormals(Vec* dirs, const Matrix3& m, int n);

}  // namespace OV
