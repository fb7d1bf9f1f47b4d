// The path-search grid: sizes, fresh cells and the searchable rectangle, and
// the step table.
#include <gtest/gtest.h>

#include "engine/world/path_search_grid.h"

namespace {

using namespace OV;

TEST(PathSearchGrid, ResizeMakesFreshCellsKnowingTheirPlace) {
  PathSearchGrid g;
  EXPECT_EQ(g.cells, nullptr);
  g.resize(128, 128);
  ASSERT_NE(g.cells, nullptr);
  EXPECT_EQ(g.width * g.height, 16384);
  // Cells lie row by row: in a grid 128 wide, index 129 is 1 * 128 + 1, so x 1 and y 1.
  EXPECT_EQ(g.cells[129].x, 1);
  EXPECT_EQ(g.cells[129].y, 1);
  EXPECT_EQ(g.cells[16383].x, 127);
  EXPECT_EQ(g.cells[16383].y, 127);
  EXPECT_EQ(g.cells[300].state, 0);
  EXPECT_EQ(g.cells[300].value, 0);
  EXPECT_EQ(g.area[2], 128);
  EXPECT_EQ(g.area[3], 128);
}

TEST(PathSearchGrid, ANegativeSizeKeepsTheCellsAndResetsOnlyTheRectangle) {
  PathSearchGrid g;
  g.resize(16, 8);
  g.cell(3, 2).value = 42;
  // Moves two sides of the rectangle, so that the reset to the full 0, 0, 16, 8 shows.
  g.area[0] = 5, g.area[3] = 1;
  PathSearchCell* before = g.cells;
  // A negative side keeps its current length, so the size stays 16 by 8 and the array survives.
  g.resize(-1, -1);
  EXPECT_EQ(g.cells, before);
  EXPECT_EQ(g.cell(3, 2).value, 42);
  int expected[4] = {0, 0, 16, 8};
  for (int i = 0; i < 4; i++) EXPECT_EQ(g.area[i], expected[i]);
  g.resize(-1, 4);  // one side changes: fresh cells
  EXPECT_EQ(g.width, 16);
  EXPECT_EQ(g.height, 4);
  EXPECT_EQ(g.cell(3, 2).value, 0);
  EXPECT_EQ(g.cell(15, 3).x, 15);
}

TEST(PathSearchGrid, StepsCostFiveStraightAndSevenDiagonal) {
  for (const PathSearchStep& s : PathSearchSteps) {
    bool diagonal = s.dx && s.dy;
    // 7 / 5 = 1.4 is close to the square root of 2, so whole numbers keep diagonals near their
    // true length.
    EXPECT_EQ(s.cost, diagonal ? 7 : 5) << int(s.dx) << "," << int(s.dy);
    EXPECT_TRUE(s.dx || s.dy);
  }
  // The loop above passes in any order; these pin the table's two ends.
  EXPECT_EQ(PathSearchSteps[0].dy, 1);
  EXPECT_EQ(PathSearchSteps[7].dx, -1);
  EXPECT_EQ(PathSearchSteps[7].dy, -1);
}

}  // namespace
