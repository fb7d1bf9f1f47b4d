// Vec4: four floats for colours as floats and shader parameters.
#pragma once
#include <climits>
#include <cmath>

#include "engine/base/str.h"
#include "engine/math/color.h"
#include "engine/math/scalar.h"
#include "engine/math/vec.h"

namespace OV {

struct Vec4 {
  float x, y, z, w;

  Vec4() = default;  // fields left undefined, as the containers expect
  constexpr explicit Vec4(float r) : x(r), y(r), z(r), w(r) {}
  constexpr Vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
  constexpr Vec4(const Vec& v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}
  // Each channel × 1/255, no sRGB curve.
  constexpr explicit Vec4(const Color& c)
      : x(c.r * 0.003921569f), y(c.g * 0.003921569f), z(c.b * 0.003921569f), w(c.a * 0.003921569f) {}

  Vec4& set(float r) { x = y = z = w = r; return *this; }
  Vec4& set(float x_, float y_, float z_, float w_) { x = x_; y = y_; z = z_; w = w_; return *this; }
  Vec4& zero() { return set(0); }

  constexpr Vec xyz() const { return {x, y, z}; }
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  Vec4& abs();  // clears the sign of every component

  Vec4& operator+=(const Vec4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
  Vec4& operator-=(const Vec4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
  Vec4& operator*=(const Vec4& v) { x *= v.x; y *= v.y; z *= v.z; w *= v.w; return *this; }
  Vec4& operator*=(float r) { x *= r; y *= r; z *= r; w *= r; return *this; }
  Vec4& operator/=(float r) { x /= r; y /= r; z /= r; w /= r; return *this; }
  constexpr Vec4 operator-() const { return {-x, -y, -z, -w}; }

  // Components by RealToStr with the given precision, joined by ", ";
  // INT_MAX selects the default precision 3.
  Str asText(int precision = INT_MAX) const;
};

constexpr Vec4 operator+(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr Vec4 operator-(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
constexpr Vec4 operator*(const Vec4& a, const Vec4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
constexpr Vec4 operator*(const Vec4& a, float r) { return {a.x * r, a.y * r, a.z * r, a.w * r}; }
constexpr Vec4 operator*(float r, const Vec4& a) { return {a.x * r, a.y * r, a.z * r, a.w * r}; }
constexpr Vec4 operator/(const Vec4& a, float r) { return {a.x / r, a.y / r, a.z / r, a.w / r}; }

constexpr bool operator==(const Vec4& a, const Vec4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
constexpr bool operator!=(const Vec4& a, const Vec4& b) {
  return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
}

inline float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

inline bool Equal(const Vec4& a, const Vec4& b) {
  return Equal(a.x, b.x) && Equal(a.y, b.y) && Equal(a.z, b.z) && Equal(a.w, b.w);
}

// Three-way, by w, z, y, then x.
int Compare(const Vec4& a, const Vec4& b);

// A mesh vertex's material blend as five float weights, one per material slot
// (the meshes define these: engine/mesh/mtrl_blend.cpp).
struct MtrlBlend {
  float w[5];
  MtrlBlend& abs();  // clears the sign of every weight
};
bool Equal(const MtrlBlend& a, const MtrlBlend& b);  // every weight within EqualEps

// Per-component bounds; a null array or n <= 0 leaves min and max untouched.
void MinMax(const Vec4* v, int n, Vec4& min, Vec4& max);

inline constexpr Vec4 Vec4Zero(0, 0, 0, 0);

}  // namespace OV
