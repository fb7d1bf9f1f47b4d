// Vec2: two floats for 2D points, sizes and screen coordinates. 2D coordinates
// grow to the right and upwards.
#pragma once
#include <climits>
#include <cmath>

#include "engine/base/str.h"
#include "engine/math/scalar.h"

namespace OV {

struct Rect;

struct Vec2 {
  float x, y;

  Vec2() = default;  // fields left undefined, as the containers expect
  constexpr explicit Vec2(float r) : x(r), y(r) {}
  constexpr Vec2(float x, float y) : x(x), y(y) {}

  Vec2& set(float r) { x = y = r; return *this; }
  Vec2& set(float x_, float y_) { x = x_; y = y_; return *this; }
  Vec2& zero() { return set(0); }

  float length2() const { return x * x + y * y; }
  float length() const { return std::sqrt(length2()); }
  float normalize();  // returns the previous length; a zero vector stays unchanged

  Vec2& clamp(const Rect& r);  // per axis: below min → min, else above max → max

  Vec2& operator+=(const Vec2& v) { x += v.x; y += v.y; return *this; }
  Vec2& operator-=(const Vec2& v) { x -= v.x; y -= v.y; return *this; }
  Vec2& operator*=(const Vec2& v) { x *= v.x; y *= v.y; return *this; }
  Vec2& operator/=(const Vec2& v) { x /= v.x; y /= v.y; return *this; }
  Vec2& operator+=(float r) { x += r; y += r; return *this; }
  Vec2& operator-=(float r) { x -= r; y -= r; return *this; }
  Vec2& operator*=(float r) { x *= r; y *= r; return *this; }
  Vec2& operator/=(float r) { x /= r; y /= r; return *this; }
  constexpr Vec2 operator-() const { return {-x, -y}; }

  // Components by RealToStr with the given precision, joined by ", ";
  // INT_MAX selects the default precision 3.
  Str asText(int precision = INT_MAX) const;
};

constexpr Vec2 operator+(const Vec2& a, const Vec2& b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vec2 operator-(const Vec2& a, const Vec2& b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vec2 operator*(const Vec2& a, const Vec2& b) { return {a.x * b.x, a.y * b.y}; }
constexpr Vec2 operator/(const Vec2& a, const Vec2& b) { return {a.x / b.x, a.y / b.y}; }
constexpr Vec2 operator*(const Vec2& a, float r) { return {a.x * r, a.y * r}; }
constexpr Vec2 operator*(float r, const Vec2& a) { return {a.x * r, a.y * r}; }
constexpr Vec2 operator/(const Vec2& a, float r) { return {a.x / r, a.y / r}; }
constexpr Vec2 operator+(const Vec2& a, float r) { return {a.x + r, a.y + r}; }
constexpr Vec2 operator-(const Vec2& a, float r) { return {a.x - r, a.y - r}; }

// Exact comparisons; shader-parameter setters skip unchanged values with !=.
constexpr bool operator==(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }
constexpr bool operator!=(const Vec2& a, const Vec2& b) { return a.x != b.x || a.y != b.y; }

inline float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
inline float Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
inline float Dist2(const Vec2& a, const Vec2& b) { return (a - b).length2(); }
inline float Dist(const Vec2& a, const Vec2& b) { return (a - b).length(); }

// Tolerant comparisons: every component within EqualEps (or eps).
inline bool Equal(const Vec2& a, const Vec2& b) { return Equal(a.x, b.x) && Equal(a.y, b.y); }
inline bool Equal(const Vec2& a, const Vec2& b, float eps) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps;
}
// Equal modulo 1 on each component, for texture coordinates.
bool EqualWrap(const Vec2& a, const Vec2& b);

// Three-way, by y, then x.
int Compare(const Vec2& a, const Vec2& b);

// (y, -x) scaled to length 1; the zero vector gives (y, -x) unscaled.
Vec2 PerpN(const Vec2& v);

// Per-component bounds of n vectors; a null array or n <= 0 leaves min and max untouched.
void MinMax(const Vec2* v, int n, Vec2& min, Vec2& max);

// x ", " y, each with precision 3.
Str& operator+=(Str& s, const Vec2& v);

inline constexpr Vec2 Vec2Zero(0, 0);
inline constexpr Vec2 Vec2One(1, 1);

}  // namespace OV
