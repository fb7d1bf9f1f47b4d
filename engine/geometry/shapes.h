// The round and pointed primitives (balls, circles, capsules, tubes, tori,
// cones, pyramids), planes and edges, with their scaling and transformation
// rules. Axes and directions are unit vectors.
#pragma once
#include "engine/math/matrix.h"
#include "engine/math/vec2.h"

namespace OV {

struct Capsule;

struct Ball {
  Vec pos;
  float r;

  Ball() = default;
  constexpr Ball(float r, const Vec& pos) : pos(pos), r(r) {}
  explicit Ball(const Capsule& c);  // radius the larger of r and h/2

  // A tight bounding ball of n points; n < 1 gives the zero ball and false.
  // Allocates nothing (ball.cpp).
  bool from(const Vec* points, int n);

  Ball& mul(const Matrix& m);
  Ball transformed(const Matrix& m) const { return Ball(*this).mul(m); }
};

struct Circle {
  float r;
  Vec2 pos;

  Circle() = default;
  constexpr Circle(float r, const Vec2& pos) : r(r), pos(pos) {}
};

struct Capsule {
  float r;
  float h;  // total height, caps included
  Vec pos;  // centre
  Vec up;

  Capsule() = default;
  constexpr Capsule(float r, float h, const Vec& pos, const Vec& up) : r(r), h(h), pos(pos), up(up) {}
  Capsule& scale(const Vec& s);
  Capsule& mul(const Matrix& m);
};

struct Tube {
  float r;
  float h;
  Vec pos;  // centre
  Vec up;

  Tube() = default;
  constexpr Tube(float r, float h, const Vec& pos, const Vec& up) : r(r), h(h), pos(pos), up(up) {}
  Tube& scale(const Vec& s);
  Tube& mul(const Matrix& m);
};

struct Torus {
  float R;   // radius of the ring
  float r;   // radius of the tube
  Vec perp;  // axis of the ring
  Vec pos;

  Torus() = default;
  constexpr Torus(float R, float r, const Vec& perp, const Vec& pos) : R(R), r(r), perp(perp), pos(pos) {}
  Torus& scale(float s);
  Torus& mul(const Matrix& m);
};

struct Cone {
  float r_low;   // radius at pos
  float r_high;  // radius at pos + up·h
  float h;
  Vec pos;
  Vec up;

  Cone() = default;
  constexpr Cone(float r_low, float r_high, float h, const Vec& pos, const Vec& up)
      : r_low(r_low), r_high(r_high), h(h), pos(pos), up(up) {}
  Cone& scale(float s);
  Cone& mul(const Matrix& m);
};

struct Pyramid {
  Vec dir;      // from the apex to the base
  Vec perp;     // perpendicular to dir
  Vec pos;           // apex
  float base_scale;  // half size of the base per unit of height
  float h;

  Pyramid() = default;
  constexpr Pyramid(const Vec& dir, const Vec& perp, const Vec& pos, float base_scale, float h)
      : dir(dir), perp(perp), pos(pos), base_scale(base_scale), h(h) {}
  Pyramid& scale(float s);  // pos and h; the base's slope stays
  Pyramid& mul(const Matrix& m);
  // The apex, then the base corners around the base centre.
  void corners(Vec (&out)[5]) const;
};

struct Plane {
  Vec pos;  // a point of the plane
  Vec normal;

  Plane() = default;
  constexpr Plane(const Vec& pos, const Vec& normal) : pos(pos), normal(normal) {}
};

struct Edge {
  Vec p0, p1;

  Edge() = default;
  constexpr Edge(const Vec& p0, const Vec& p1) : p0(p0), p1(p1) {}
};

// The plane dot(normal, x) = dist, with the distance in double for world space.
struct PlaneD {
  Vec normal;
  double dist;

  PlaneD() = default;
  constexpr PlaneD(const Vec& normal, double dist) : normal(normal), dist(dist) {}
  PlaneD& mul(const MatrixDPos& m);
};

}  // namespace OV
