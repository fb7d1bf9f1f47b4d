// PathSearchGrid: a rectangle of cells for an eight-neighbour grid path
// search, and the table of its eight moves with their costs. The grid holds
// the data a search works on; no search runs over it here.
#pragma once
#include <cstdint>

#include "engine/memory/memc.h"

namespace OV {

struct PathSearchCell {
  uint8_t state;
  uint8_t spare[3];  // left to the search
  int32_t value;
  int32_t x, y;
  int32_t link;      // left to the search
};

struct PathSearchStep {
  int8_t dx, dy, cost;
};

// Straight moves cost 5, diagonal ones 7.
inline constexpr PathSearchStep PathSearchSteps[8] = {
    {0, 1, 5}, {0, -1, 5}, {1, 0, 5}, {-1, 0, 5}, {1, 1, 7}, {1, -1, 7}, {-1, 1, 7}, {-1, -1, 7},
};

class PathSearchGrid {
 public:
  int32_t width = 0, height = 0;
  int32_t area[4] = {};  // min x, min y, max x, max y: the searchable rectangle
  PathSearchCell* cells = nullptr;  // row by row: (x, y) at x + width * y
  Memc<PathSearchCell*> open;

  PathSearchGrid() = default;
  ~PathSearchGrid();
  PathSearchGrid(const PathSearchGrid&) = delete;
  PathSearchGrid& operator=(const PathSearchGrid&) = delete;

  // A negative size keeps the current one; a new size gives fresh cells.
  // The searchable rectangle becomes the whole grid either way.
  PathSearchGrid& resize(int w, int h);
  PathSearchCell& cell(int x, int y) const { return cells[x + int64_t(width) * y]; }
};

}  // namespace OV
