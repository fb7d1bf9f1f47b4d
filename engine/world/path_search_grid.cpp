/*
 * Manages the cell array of a search grid: resize replaces the cells only when the size changes,
 * and otherwise resets just the searchable rectangle.
 */
#include "engine/world/path_search_grid.h"

#include "engine/base/alloc.h"

namespace OV {

PathSearchGrid::~PathSearchGrid() {
  Free(cells);
  cells = nullptr;
  open.del();
  width = height = 0;
  for (int32_t& a : area) a = 0;
}

PathSearchGrid& PathSearchGrid::resize(int w, int h) {
  if (w < 0) w = width;
  if (h < 0) h = height;
  if (w != width || h != height) {
    Free(cells);
    // The 64-bit product avoids int overflow. The link and spare fields stay unset.
    cells = static_cast<PathSearchCell*>(Alloc(int64_t(w) * h * int64_t(sizeof(PathSearchCell))));
    width = w;
    height = h;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        PathSearchCell& c = cell(x, y);
        c.state = 0;
        c.value = 0;
        c.x = x;
        c.y = y;
      }
  }
  area[0] = area[1] = 0;
  area[2] = width;
  area[3] = height;
  return *this;
}

}  // namespace OV
