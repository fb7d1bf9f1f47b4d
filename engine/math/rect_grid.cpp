#include "engine/math/rect_grid.h"

#include <algorithm>
#include <cmath>

namespace OV {

RectGrid& RectGrid::create(const Rect& r, int n) {
  cells_x = cells_y = 1;
  if (n >= 2) {
    float w = r.max.x - r.min.x, h = r.max.y - r.min.y;
    float s = std::sqrt(float(n) / (w * h));
    // The shorter side gets a count that keeps the cells square-ish; the other
    // side shares out n, rounded to nearest with halves up.
    int32_t c = TruncateInto(s * (w >= h ? h : w) + 0.5f, 1, n);
    int32_t other = std::max((n + c / 2) / c, 1);
    if (w >= h) {
      cells_y = c;
      cells_x = other;
    } else {
      cells_x = c;
      cells_y = other;
    }
  }
  cell_w = (r.max.x - r.min.x) / float(cells_x);
  cell_h = (r.max.y - r.min.y) / float(cells_y);
  rect = r;
  return *this;
}

VecI2 RectGrid::coords(const Vec2& p) const {
  return {TruncateInto((p.x - rect.min.x) / cell_w, 0, cells_x - 1),
          TruncateInto((p.y - rect.min.y) / cell_h, 0, cells_y - 1)};
}

}  // namespace OV
