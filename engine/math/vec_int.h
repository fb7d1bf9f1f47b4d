// Integer vectors: VecI2 for grid cells, pixel coordinates, map keys and edges
// (two vertex indexes), VecI for triangles and 3D cells, VecI4 for quads.
#pragma once
#include <cstdint>

#include "engine/base/str.h"

namespace OV {

struct RectI;

// --- VecI2 ---
struct VecI2 {
  int32_t x, y;

  VecI2() = default;  // fields left undefined, as the containers expect
  constexpr explicit VecI2(int32_t r) : x(r), y(r) {}
  constexpr VecI2(int32_t x, int32_t y) : x(x), y(y) {}

  VecI2& set(int32_t x_, int32_t y_) { x = x_; y = y_; return *this; }
  VecI2& zero() { x = y = 0; return *this; }

  // Per axis: below min → min, else above max → max; max itself is a valid position.
  VecI2& clamp(const RectI& r);

  VecI2& operator+=(const VecI2& v) { x += v.x; y += v.y; return *this; }
  VecI2& operator-=(const VecI2& v) { x -= v.x; y -= v.y; return *this; }
  VecI2& operator*=(int32_t r) { x *= r; y *= r; return *this; }
  constexpr VecI2 operator-() const { return {-x, -y}; }
};

constexpr VecI2 operator+(const VecI2& a, const VecI2& b) { return {a.x + b.x, a.y + b.y}; }
constexpr VecI2 operator-(const VecI2& a, const VecI2& b) { return {a.x - b.x, a.y - b.y}; }
constexpr VecI2 operator*(const VecI2& a, int32_t r) { return {a.x * r, a.y * r}; }
constexpr bool operator==(const VecI2& a, const VecI2& b) { return a.x == b.x && a.y == b.y; }
constexpr bool operator!=(const VecI2& a, const VecI2& b) { return a.x != b.x || a.y != b.y; }

// Squared distance as int32, dx·dx + dy·dy (wrapping when it does not fit).
int32_t Dist2(const VecI2& a, const VecI2& b);

// Three-way, by y, then x.
int CompareYX(const VecI2& a, const VecI2& b);
inline int Compare(const VecI2& a, const VecI2& b) { return CompareYX(a, b); }  // map key order

// x ", " y in decimal.
Str& operator+=(Str& s, const VecI2& v);
Str operator+(const Str& s, const VecI2& v);

// --- VecI ---
struct VecI {
  int32_t x, y, z;

  VecI() = default;
  constexpr explicit VecI(int32_t r) : x(r), y(r), z(r) {}
  constexpr VecI(int32_t x, int32_t y, int32_t z) : x(x), y(y), z(z) {}

  VecI& set(int32_t x_, int32_t y_, int32_t z_) { x = x_; y = y_; z = z_; return *this; }
  constexpr VecI2 xy() const { return {x, y}; }
};

constexpr VecI operator+(const VecI& a, const VecI& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr VecI operator-(const VecI& a, const VecI& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr bool operator==(const VecI& a, const VecI& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
constexpr bool operator!=(const VecI& a, const VecI& b) { return !(a == b); }

// --- VecI4 ---
struct VecI4 {
  int32_t x, y, z, w;

  VecI4() = default;
  constexpr explicit VecI4(int32_t r) : x(r), y(r), z(r), w(r) {}
  constexpr VecI4(int32_t x, int32_t y, int32_t z, int32_t w) : x(x), y(y), z(z), w(w) {}

  VecI4& set(int32_t x_, int32_t y_, int32_t z_, int32_t w_) { x = x_; y = y_; z = z_; w = w_; return *this; }
};

constexpr bool operator==(const VecI4& a, const VecI4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
constexpr bool operator!=(const VecI4& a, const VecI4& b) { return !(a == b); }

// --- Reversal of index arrays (a null array or n <= 0 does nothing) ---
void Reverse(VecI2* v, int n);  // swaps x and y: reverses edges
void Reverse(VecI* v, int n);   // swaps x and z: reverses triangle winding
void Reverse(VecI4* v, int n);  // swaps x and z, keeps y and w: reverses quad winding

inline constexpr VecI2 VecI2Zero(0, 0);
inline constexpr VecI VecIZero(0, 0, 0);
inline constexpr VecI4 VecI4Zero(0, 0, 0, 0);

}  // namespace OV
