// Axis-aligned boxes (Box, as min and max; Extent, as centre and half size) and
// boxes in the local space of a matrix (OBox).
#pragma once
#include "engine/math/matrix.h"

namespace OV {

class MeshBase;
struct Ball;
struct Cone;
struct Extent;
struct OBox;
struct Shape;

struct Box {
  Vec min, max;

  Box() = default;
  constexpr Box(const Vec& min, const Vec& max) : min(min), max(max) {}
  explicit Box(const Extent& e);
  explicit Box(const Ball& b);
  explicit Box(const OBox& b);
  explicit Box(const Cone& c);
  explicit Box(const Shape& s);  // the shape's bounding box
  explicit Box(const MeshBase& m);  // bounds of the vertex positions; zero without any (engine/mesh)

  Box& zero() { min.zero(); max.zero(); return *this; }
  Vec size() const { return max - min; }
  Vec center() const { return (min + max) * 0.5f; }

  // Per-axis bounds of n points; n <= 0 gives the zero box and false.
  bool from(const Vec* points, int n);

  Box& extendX(float d) { min.x -= d; max.x += d; return *this; }
  Box& extendY(float d) { min.y -= d; max.y += d; return *this; }
  Box& extendZ(float d) { min.z -= d; max.z += d; return *this; }

  // Per axis: below min → min, else above max → max; for a valid box only.
  Box& include(const Vec& p);
  // Both tests on every axis, so it also grows a box whose min lies above max.
  Box& includeUnordered(const Vec& p);
  Box& include(const Box& b);

  Box& mul(const Matrix& m);  // the bounds of the eight transformed corners
  // Corner i takes max.x for bit 0 of i, max.y for bit 1, max.z for bit 2.
  void corners(Vec (&out)[8]) const;
};

// Touching counts; a NaN makes it false.
bool Overlap(const Box& a, const Box& b);

struct Extent {
  Vec ext;  // half size per axis
  Vec pos;  // centre

  Extent() = default;
  constexpr Extent(const Vec& ext, const Vec& pos) : ext(ext), pos(pos) {}
  explicit Extent(const Box& b) : ext((b.max - b.min) * 0.5f), pos(b.min + ext) {}

  Extent& mul(const Matrix& m);
  Extent& include(const Box& b);
  void corners(const Matrix& m, Vec (&out)[8]) const;  // transformed, in Box::corners order
};

struct OBox {
  Box box;        // in the matrix's local space
  Matrix matrix;

  OBox() = default;
  constexpr OBox(const Box& box, const Matrix& matrix) : box(box), matrix(matrix) {}

  void corners(Vec (&out)[8]) const;
  OBox& mul(const Matrix& m);
  OBox& scale(const Vec& s);
};

}  // namespace OV
