// Shape: a tagged union of the geometric primitives, with its file record, its
// bounding box and its scaling and transformation rules.
#pragma once
#include <cstdint>

#include "engine/geometry/box.h"
#include "engine/geometry/shapes.h"
#include "engine/math/rect.h"

namespace OV {

class File;

enum SHAPE_TYPE : uint8_t {
  SHAPE_NONE,
  SHAPE_POINT,
  SHAPE_EDGE,
  SHAPE_RECT,
  SHAPE_BOX,
  SHAPE_OBOX,
  SHAPE_CIRCLE,
  SHAPE_BALL,
  SHAPE_CAPSULE,
  SHAPE_TUBE,
  SHAPE_TORUS,
  SHAPE_CONE,
  SHAPE_PYRAMID,
  SHAPE_PLANE,
  SHAPE_NUM,  // type codes from here on are unknown
};

// The types with a radius: circle, ball, capsule, tube, torus and cone.
constexpr bool ShapeRound(int type) { return type >= SHAPE_CIRCLE && type <= SHAPE_CONE; }

struct Shape {
  uint8_t type = SHAPE_NONE;
  union {
    Vec point;
    Edge edge;
    Rect rect;
    Box box;
    OBox obox;
    Circle circle;
    Ball ball;
    Capsule capsule;
    Tube tube;
    Torus torus;
    Cone cone;
    Pyramid pyramid;
    Plane plane;
  };

  Shape() : obox() {}
  Shape(const Vec& v) : type(SHAPE_POINT), point(v) {}
  Shape(const Edge& v) : type(SHAPE_EDGE), edge(v) {}
  Shape(const Rect& v) : type(SHAPE_RECT), rect(v) {}
  Shape(const Box& v) : type(SHAPE_BOX), box(v) {}
  Shape(const OBox& v) : type(SHAPE_OBOX), obox(v) {}
  Shape(const Circle& v) : type(SHAPE_CIRCLE), circle(v) {}
  Shape(const Ball& v) : type(SHAPE_BALL), ball(v) {}
  Shape(const Capsule& v) : type(SHAPE_CAPSULE), capsule(v) {}
  Shape(const Tube& v) : type(SHAPE_TUBE), tube(v) {}
  Shape(const Torus& v) : type(SHAPE_TORUS), torus(v) {}
  Shape(const Cone& v) : type(SHAPE_CONE), cone(v) {}
  Shape(const Pyramid& v) : type(SHAPE_PYRAMID), pyramid(v) {}
  Shape(const Plane& v) : type(SHAPE_PLANE), plane(v) {}

  Shape& scale(const Vec& s);
  Shape& mul(const Matrix& m);
  Shape scaled(const Vec& s) const { return Shape(*this).scale(s); }
  Shape transformed(const Matrix& m) const { return Shape(*this).mul(m); }

  // The record: var-uint version 0, the type byte, the primitive's floats
  // (a ball's radius first). An unknown type writes the two bytes and fails.
  bool save(File& f) const;
  // A bad version or type, a short record or a file error leave type 0 and
  // return false; the shape is never half filled.
  bool load(File& f);
};
static_assert(sizeof(OBox) == 72, "the largest shape record is 72 bytes");

}  // namespace OV
