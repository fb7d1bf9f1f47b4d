// Angles and directions: a fast monotonic angle measure, exact angle deltas
// and between-vector measures, and the angular distance the GUI ranks
// keyboard-navigation candidates by. Angles are radians.
#pragma once
#include "engine/math/vec.h"
#include "engine/math/vec2.h"

namespace OV {

// A fast, monotonic substitute for atan2(y, x) without trigonometry: exact at
// multiples of 45°, 0 … π for y >= 0 and -π … 0 below; 0 for the zero vector.
float AngleFast(const Vec2& v);
// AngleFast of v projected onto two axes.
float AngleFast(const Vec& v, const Vec& axis_x, const Vec& axis_y);

// The signed turn from direction a to direction b, wrapped into -π … π.
float AngleDelta(const Vec2& a, const Vec2& b);

// The unsigned angle between a and b, 0 … π.
float AngleBetween(const Vec& a, const Vec& b);
// The cosine of the angle between a and b; 0 when either is zero.
float CosBetween(const Vec& a, const Vec& b);
// The squared cosine with its sign; 0 when either is zero.
float SignedCos2(const Vec& a, const Vec& b);
inline float CosBetweenSigned2(const Vec& a, const Vec& b) { return SignedCos2(a, b); }

// The sine of the angle whose tangent is x.
float TanToSin(float x);

// A distance that grows as the direction turns away from straight ahead and
// becomes FloatMax at 90° and beyond. dist2 is the squared distance, dot the
// projection of the offset on the wanted direction.
float DistByAngle(float dist2, float dot);

}  // namespace OV
