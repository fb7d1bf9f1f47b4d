// VecD: three doubles for world and camera positions, where far coordinates
// must keep their precision.
#pragma once
#include <climits>
#include <cmath>

#include "engine/base/str.h"
#include "engine/math/vec.h"

namespace OV {

// Arithmetic stays in double throughout; a Vec joins by widening, and toVec is the step back to
// float.
struct VecD {
  double x, y, z;

  VecD() = default;  // fields left undefined, as the containers expect
  constexpr explicit VecD(double r) : x(r), y(r), z(r) {}
  constexpr VecD(double x, double y, double z) : x(x), y(y), z(z) {}
  // Explicit, so a Vec does not turn into a VecD unnoticed; the mixed operators below take Vec
  // directly instead.
  constexpr explicit VecD(const Vec& v) : x(v.x), y(v.y), z(v.z) {}

  VecD& set(double x_, double y_, double z_) { x = x_; y = y_; z = z_; return *this; }
  VecD& zero() { x = y = z = 0; return *this; }

  // Narrowing rounds each component to the nearest float: 16777217 becomes 16777216. Subtract a
  // nearby origin in double first when small offsets matter.
  constexpr Vec toVec() const { return {float(x), float(y), float(z)}; }

  // Saves the square root when lengths are only compared: (3, 4, 0) gives 25 here and 5 from
  // length().
  double length2() const { return x * x + y * y + z * z; }
  double length() const { return std::sqrt(length2()); }

  VecD& operator+=(const VecD& v) { x += v.x; y += v.y; z += v.z; return *this; }
  VecD& operator-=(const VecD& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  // The Vec overloads are needed because the converting constructor is explicit, so a Vec would
  // not match the VecD versions.
  VecD& operator+=(const Vec& v) { x += v.x; y += v.y; z += v.z; return *this; }
  VecD& operator-=(const Vec& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  VecD& operator*=(double r) { x *= r; y *= r; z *= r; return *this; }
  constexpr VecD operator-() const { return {-x, -y, -z}; }

  // Components by RealToStr with the given precision, joined by ", ";
  // INT_MAX selects the default precision 9.
  Str asText(int precision = INT_MAX) const;
};

constexpr VecD operator+(const VecD& a, const VecD& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr VecD operator-(const VecD& a, const VecD& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr VecD operator+(const VecD& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr VecD operator-(const VecD& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr VecD operator*(const VecD& a, double r) { return {a.x * r, a.y * r, a.z * r}; }

// Exact comparison without tolerance: 0 equals -0, and a NaN component makes a vector unequal even
// to itself.
constexpr bool operator==(const VecD& a, const VecD& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
constexpr bool operator!=(const VecD& a, const VecD& b) { return !(a == b); }

inline double Dot(const VecD& a, const VecD& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The difference is taken in double before squaring, so x values 10000000.25 and 10000000 still
// give 0.0625.
inline double Dist2(const VecD& a, const VecD& b) { return (a - b).length2(); }
inline double Dist(const VecD& a, const VecD& b) { return (a - b).length(); }

inline constexpr VecD VecDZero(0, 0, 0);

}  // namespace OV
