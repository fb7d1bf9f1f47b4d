// RectGrid: a uniform grid of about n square-ish cells laid over a rectangle,
// for spatial lookup of 2D bounds.
#pragma once
#include <cstdint>

#include "engine/math/rect.h"

namespace OV {

struct RectGrid {
  int32_t cells_x, cells_y;
  float cell_w, cell_h;
  Rect rect;

  RectGrid& create(const Rect& r, int n);
  // The cell of a point, clamped to the grid.
  VecI2 coords(const Vec2& p) const;
};

}  // namespace OV
