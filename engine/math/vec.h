// Vec: three floats for 3D points, directions and normals, with the in-place
// batch operations over vertex arrays and the axis-direction table.
#pragma once
#include <cmath>

#include "engine/base/str.h"
#include "engine/math/scalar.h"
#include "engine/math/vec2.h"

namespace OV {

struct Matrix3;
struct Matrix;

struct Vec {
  float x, y, z;

  Vec() = default;  // fields left undefined, as the containers expect
  constexpr explicit Vec(float r) : x(r), y(r), z(r) {}
  constexpr Vec(float x, float y, float z) : x(x), y(y), z(z) {}
  constexpr Vec(const Vec2& xy, float z) : x(xy.x), y(xy.y), z(z) {}

  Vec& set(float r) { x = y = z = r; return *this; }
  Vec& set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; return *this; }
  Vec& zero() { return set(0); }

  constexpr Vec2 xy() const { return {x, y}; }
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  float length2() const { return x * x + y * y + z * z; }
  float length() const { return std::sqrt(length2()); }

  // Each returns the previous length; a zero vector stays unchanged.
  float normalize();
  float setLength(float len);
  // Scales to length max when longer, else leaves the vector as it is.
  Vec& clipLength(float max);
  // Low-precision normalisation by the processor's reciprocal-square-root
  // estimate, for rough directions; a zero vector stays unchanged.
  Vec& normalizeFast();

  Vec& operator+=(const Vec& v) { x += v.x; y += v.y; z += v.z; return *this; }
  Vec& operator-=(const Vec& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  Vec& operator*=(const Vec& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
  Vec& operator/=(const Vec& v) { x /= v.x; y /= v.y; z /= v.z; return *this; }
  Vec& operator+=(float r) { x += r; y += r; z += r; return *this; }
  Vec& operator-=(float r) { x -= r; y -= r; z -= r; return *this; }
  Vec& operator*=(float r) { x *= r; y *= r; z *= r; return *this; }
  Vec& operator/=(float r) { x /= r; y /= r; z /= r; return *this; }
  constexpr Vec operator-() const { return {-x, -y, -z}; }

  // Transformed by m (engine/math/matrix.h): as a direction, as a point, and by
  // the inverse of an orthonormal m.
  Vec& mul(const Matrix3& m);
  Vec& mul(const Matrix& m);
  Vec& divNormalized(const Matrix& m);
};
static_assert(sizeof(Vec) == 3 * sizeof(float), "Vec is read as packed vertex data");

constexpr Vec operator+(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec operator*(const Vec& a, const Vec& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
constexpr Vec operator/(const Vec& a, const Vec& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
constexpr Vec operator*(const Vec& a, float r) { return {a.x * r, a.y * r, a.z * r}; }
constexpr Vec operator*(float r, const Vec& a) { return {a.x * r, a.y * r, a.z * r}; }
constexpr Vec operator/(const Vec& a, float r) { return {a.x / r, a.y / r, a.z / r}; }
constexpr Vec operator+(const Vec& a, float r) { return {a.x + r, a.y + r, a.z + r}; }
constexpr Vec operator-(const Vec& a, float r) { return {a.x - r, a.y - r, a.z - r}; }

constexpr bool operator==(const Vec& a, const Vec& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
constexpr bool operator!=(const Vec& a, const Vec& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

inline float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// a × b scaled to length 1; a zero cross product is returned unscaled.
Vec CrossN(const Vec& a, const Vec& b);

inline float Dist2(const Vec& a, const Vec& b) { return (a - b).length2(); }
inline float Dist(const Vec& a, const Vec& b) { return (a - b).length(); }

inline bool Equal(const Vec& a, const Vec& b) { return Equal(a.x, b.x) && Equal(a.y, b.y) && Equal(a.z, b.z); }
inline bool Equal(const Vec& a, const Vec& b, float eps) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

// Three-way, by z, then y, then x.
int Compare(const Vec& a, const Vec& b);

// A unit vector perpendicular to v: (-y, x, 0) when |x| >= |z|, else (0, z, -y).
Vec PerpN(const Vec& v);

// A signed scale exponent per component mapped to a factor: +1 doubles, -1 halves.
Vec ScaleFactor(const Vec& v);

// --- Batch operations (a null array or n <= 0 does nothing) ---
void Normalize(Vec* v, int n);  // zero vectors left unchanged
void Negate(Vec* v, int n);     // flips the sign of every component
// Per-component bounds; returns true when it set min and max.
bool MinMax(const Vec* v, int n, Vec& min, Vec& max);

// x ", " y ", " z, each with precision 3.
Str& operator+=(Str& s, const Vec& v);

inline constexpr Vec VecZero(0, 0, 0);
inline constexpr Vec VecOne(1, 1, 1);
// The axis directions indexed by cube face: +X, -X, +Y, -Y, +Z, -Z.
inline constexpr Vec AxisDirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

}  // namespace OV
