/*
 * Builds axis-aligned bounds from points and other shapes, grows them and transforms them. Box
 * carries the arithmetic: an Extent converts to a Box, works there and converts back. An OBox
 * keeps its box in matrix space and moves scale from the matrix axes into the box.
 */
#include "engine/geometry/box.h"

#include <algorithm>

#include "engine/geometry/shapes.h"

namespace OV {

// --- Box ---
Box::Box(const Extent& e) : min(e.pos - e.ext), max(e.pos + e.ext) {}
Box::Box(const Ball& b) : min(b.pos - b.r), max(b.pos + b.r) {}

// Starts at one transformed corner and adds each edge to max or min by its sign: an edge of -3
// along x lowers min.x by 3. The box size must not be negative.
Box::Box(const OBox& b) {
  const Vec size = b.box.size();
  min = max = b.box.min * b.matrix;
  const Vec* axes[3] = {&b.matrix.x, &b.matrix.y, &b.matrix.z};
  for (int a = 0; a < 3; a++)
    for (int c = 0; c < 3; c++) {
      const float d = (*axes[a])[c] * size[a];
      if ((*axes[a])[c] > 0)
        max[c] += d;
      else
        min[c] += d;
    }
}

// A disc with unit normal up reaches r * sqrt(1 - up[i]²) along axis i, and the bounds are those
// of the two end discs. With up = (0, 1, 0) the factors are 1, 0, 1.
Box::Box(const Cone& c) {
  const Vec top = c.pos + c.up * c.h;
  for (int i = 0; i < 3; i++) {
    const float k = SqrtSafe(1 - c.up[i] * c.up[i]);
    min[i] = std::min(c.pos[i] - c.r_low * k, top[i] - c.r_high * k);
    max[i] = std::max(c.pos[i] + c.r_low * k, top[i] + c.r_high * k);
  }
}

bool Box::from(const Vec* points, int n) {
  if (!points || n <= 0) {
    zero();
    return false;
  }
  return MinMax(points, n, min, max);
}

Box& Box::include(const Vec& p) {
  for (int i = 0; i < 3; i++) {
    if (p[i] < min[i])
      min[i] = p[i];
    else if (p[i] > max[i])
      max[i] = p[i];
  }
  return *this;
}

Box& Box::includeUnordered(const Vec& p) {
  for (int i = 0; i < 3; i++) {
    if (p[i] < min[i]) min[i] = p[i];
    if (p[i] > max[i]) max[i] = p[i];
  }
  return *this;
}

Box& Box::include(const Box& b) {
  for (int i = 0; i < 3; i++) {
    min[i] = std::min(min[i], b.min[i]);
    max[i] = std::max(max[i], b.max[i]);
  }
  return *this;
}

// Repeated rotations can keep growing the box, as each starts from the last bounds.
Box& Box::mul(const Matrix& m) {
  Vec c[8];
  corners(c);
  for (Vec& v : c) v.mul(m);
  from(c, 8);
  return *this;
}

void Box::corners(Vec (&out)[8]) const {
  for (int i = 0; i < 8; i++) out[i].set(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
}

bool Overlap(const Box& a, const Box& b) {
  return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
         a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// --- Extent ---
Extent& Extent::mul(const Matrix& m) {
  Box b(*this);
  b.mul(m);
  return *this = Extent(b);
}

Extent& Extent::include(const Box& b) {
  Box mine(*this);
  mine.include(b);
  return *this = Extent(mine);
}

void Extent::corners(const Matrix& m, Vec (&out)[8]) const {
  Box(*this).corners(out);
  for (Vec& v : out) v.mul(m);
}

// --- OBox ---
void OBox::corners(Vec (&out)[8]) const {
  box.corners(out);
  for (Vec& v : out) v.mul(matrix);
}

OBox& OBox::mul(const Matrix& m) {
  matrix.mul(m);
  Vec* axes[3] = {&matrix.x, &matrix.y, &matrix.z};
  for (int a = 0; a < 3; a++) {
    // The length moves into the box, so points stay put: axis length 2 turns a min of -1 into -2.
    const float len = axes[a]->normalize();
    box.min[a] *= len;
    box.max[a] *= len;
  }
  return *this;
}

OBox& OBox::scale(const Vec& s) {
  const Vec* axes[3] = {&matrix.x, &matrix.y, &matrix.z};
  for (int a = 0; a < 3; a++) {
    // Needs unit axes. Their directions stay, so an uneven scale of a turned box changes only its
    // edge lengths.
    const float len = (*axes[a] * s).length();
    box.min[a] *= len;
    box.max[a] *= len;
  }
  matrix.pos *= s;
  return *this;
}

}  // namespace OV
