/*
 * Divides a box into near-cubic cells and maps points to them. CellOfPoint relies on the cell
 * sizes that create derives from the final counts.
 */
#include "engine/geometry/box_grid.h"

#include <climits>
#include <cmath>

namespace OV {

BoxGrid& BoxGrid::create(const Box& b, int n) {
  box = b;
  int32_t* cells[3] = {&cells_x, &cells_y, &cells_z};
  cells_x = cells_y = cells_z = 1;
  const Vec size = b.size();
  if (n >= 2) {
    // The smallest axis i first, then the smaller j of the other two; the
    // largest, k, takes what is left.
    const int i = MinI(size.x, size.y, size.z);
    const int a = (i + 1) % 3, c = (i + 2) % 3;
    const int j = size[c] < size[a] ? c : a, k = j == a ? c : a;
    const float fn = float(n);
    // The ideal cell edge is cbrt(volume / n). For sides 1, 2, 4 and n = 64 it is 0.5, giving ci =
    // 2, cj = 4 and ck = 8.
    const int32_t ci = TruncateInto(size[i] * std::cbrt(fn / (size.x * size.y * size.z)) + 0.5f, 1, n);
    const int32_t cj =
        TruncateInto(std::sqrt(fn / (size[k] * size[j] * float(ci))) * size[j] + 0.5f, 1, n / ci);
    const int64_t p = int64_t(ci) * cj;  // at most n
    int64_t ck = (int64_t(n) + p / 2) / p;
    // Rounding up can take the total past n: n = 10 with p = 4 gives 3 layers, 12 cells. Near
    // INT_MAX that would overflow.
    if (ck > INT_MAX / p) ck = INT_MAX / p;
    *cells[i] = ci;
    *cells[j] = cj;
    *cells[k] = ck < 1 ? 1 : int32_t(ck);
  }
  for (int axis = 0; axis < 3; axis++) {
    if (!(size[axis] > 0) || NotFinite(size[axis])) *cells[axis] = 1;
    cell_size[axis] = size[axis] / float(*cells[axis]);
  }
  return *this;
}

VecI CellOfPoint(const BoxGrid& grid, const Vec& point) {
  VecI out;
  for (int axis = 0; axis < 3; axis++) {
    // On a flat axis this divides by zero, but with one cell the clamp leaves only index 0.
    const float at = (point[axis] - grid.box.min[axis]) / grid.cell_size[axis];
    (&out.x)[axis] = TruncateInto(at, 0, grid.cells(axis) - 1);
  }
  return out;
}

}  // namespace OV
