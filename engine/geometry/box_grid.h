// BoxGrid: a uniform 3D grid of about n near-cubic cells laid over a box, for
// spatial lookup.
#pragma once
#include <cstdint>

#include "engine/geometry/box.h"
#include "engine/math/vec_int.h"

namespace OV {

struct BoxGrid {
  int32_t cells_x = 1, cells_y = 1, cells_z = 1;
  Vec cell_size{0, 0, 0};
  Box box{VecZero, VecZero};

  // Cells for about n elements; a side of zero (or no finite) size gets one
  // cell, and the cell count always fits in an int.
  BoxGrid& create(const Box& b, int n);
  int32_t cells(int axis) const { return (&cells_x)[axis]; }
};

// The cell holding point, clamped to the grid (NaN gives cell 0).
VecI CellOfPoint(const BoxGrid& grid, const Vec& point);

}  // namespace OV
