#include "engine/geometry/box_grid.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace OV {
namespace {

int64_t CellCount(const BoxGrid& g) { return int64_t(g.cells_x) * g.cells_y * g.cells_z; }

TEST(BoxGrid, CellsFollowTheBoxShape) {
  struct Case {
    Box box;
    int n;
    VecI want;
  };
  const Case cases[] = {
      {Box(Vec(0), Vec(1)), 1000, {10, 10, 10}},
      {Box(Vec(0), Vec(1)), 1, {1, 1, 1}},
      {Box(Vec(0), Vec(1)), 0, {1, 1, 1}},
      {Box(Vec(0), Vec(1)), -5, {1, 1, 1}},
      {Box(Vec(0), Vec(4, 2, 1)), 64, {8, 4, 2}},    // z smallest, then y; x takes the rest
      {Box(Vec(0), Vec(1, 1, 8)), 512, {4, 4, 32}},
  };
  for (const Case& c : cases) {
    BoxGrid g;
    g.create(c.box, c.n);
    EXPECT_EQ(g.cells_x, c.want.x) << c.n;
    EXPECT_EQ(g.cells_y, c.want.y) << c.n;
    EXPECT_EQ(g.cells_z, c.want.z) << c.n;
    EXPECT_EQ(g.cell_size.x, c.box.size().x / float(g.cells_x));
  }
}

TEST(CellOfPoint, ClampsToTheBorderCells) {
  BoxGrid g;
  g.create(Box(Vec(0), Vec(1)), 1000);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    Vec p;
    VecI want;
  };
  const Case cases[] = {
      {{0.55f, 0.05f, 0.95f}, {5, 0, 9}},
      {{-3, 0.5f, 7}, {0, 5, 9}},
      {{1, 1, 1}, {9, 9, 9}},  // the max face belongs to the last cell
      {{1e30f, -1e30f, 0}, {9, 0, 0}},
      {{nan, inf, -inf}, {0, 9, 0}},
  };
  for (const Case& c : cases) {
    const VecI cell = CellOfPoint(g, c.p);
    EXPECT_EQ(cell.x, c.want.x);
    EXPECT_EQ(cell.y, c.want.y);
    EXPECT_EQ(cell.z, c.want.z);
  }
}

// Flat, empty, NaN and enormous boxes: a zero side gets one cell, counts stay
// within int and no conversion is out of range (checked by the sanitizer pass).
TEST(BoxGrid, DegenerateBoxesStayDefined) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    Box box;
    int n;
  };
  const Case cases[] = {
      {Box(Vec(0), Vec(10, 10, 0)), 100},           // flat
      {Box(Vec(0), Vec(10, 0, 0)), 100},            // a segment
      {Box(Vec(3), Vec(3)), 100},                   // a point
      {Box(Vec(0), Vec(nan, 1, 1)), 100},
      {Box(Vec(0), Vec(inf, 1, 1)), 100},
      {Box(Vec(-1e38f), Vec(1e38f)), INT_MAX},
      {Box(Vec(0), Vec(1e-30f, 1e30f, 1e30f)), INT_MAX},
      {Box(Vec(0), Vec(1, 1, 1e-20f)), INT_MAX},
      {Box(Vec(1), Vec(0)), 50},                    // inverted
  };
  for (const Case& c : cases) {
    BoxGrid g;
    g.create(c.box, c.n);
    const Vec size = c.box.size();
    for (int a = 0; a < 3; a++) {
      EXPECT_GE(g.cells(a), 1);
      if (!(size[a] > 0) || std::isinf(size[a])) {
        EXPECT_EQ(g.cells(a), 1) << "axis " << a;
      }
    }
    EXPECT_LE(CellCount(g), INT_MAX);
    const VecI cell = CellOfPoint(g, c.box.max);
    EXPECT_LT(cell.x, g.cells_x);
    EXPECT_LT(cell.z, g.cells_z);
  }
  // A flat box spreads its cells over the two sides it has.
  BoxGrid flat;
  flat.create(Box(Vec(0), Vec(10, 10, 0)), 100);
  EXPECT_EQ(flat.cells_x * flat.cells_y, 100);
  EXPECT_EQ(flat.cells_z, 1);
  EXPECT_EQ(CellOfPoint(flat, Vec(5, 5, 0)).z, 0);
}

}  // namespace
}  // namespace OV
