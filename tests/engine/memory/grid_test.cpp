// Sparse cell grid: root growth, creation walks, bounds and the fast table.
#include <gtest/gtest.h>

#include <vector>

#include "engine/memory/grid.h"

namespace OV {
namespace {

// The grid builds its objects from a position and the user pointer. The counter goes up and down
// with construction and destruction, so a test can tell whether objects were leaked.
struct Area {
  static inline int alive = 0;
  VecI2 xy;
  void* user;
  Area(const VecI2& p, void* u) : xy(p), user(u) { alive++; }
  virtual ~Area() { alive--; }
};

// Slots run row by row in a 3 by 3 block, so the index is column + 3 * row; -1 means that the cell
// is not a direct child.
int ChildIndex(const _Cell* parent, const _Cell* child) {
  for (int i = 0; i < 9; i++)
    if (parent->children[i] == child) return i;
  return -1;
}

TEST(Grid, GrowsAroundFirstLeaf) {
  Grid<Area> g;
  g.replaceClass<Area>();
  _Cell* a = g.get(VecI2(5, 7));
  // With one point there is no parent yet: the leaf itself is the root.
  EXPECT_EQ(g.root(), a);
  EXPECT_TRUE(a->leaf());
  _Cell* b = g.get(VecI2(6, 7));
  const _Cell* root = g.root();
  // The new root is centred on the multiple of 3 nearest to the first leaf: (5, 7) gives (6, 6),
  // so both axes span 5 to 7. The leaf at (5, 7) is then column 0, row 2, which is slot 6.
  EXPECT_EQ(root->x[0], 5);
  EXPECT_EQ(root->x[3], 7);
  EXPECT_EQ(root->y[0], 5);
  EXPECT_EQ(root->y[3], 7);
  EXPECT_EQ(ChildIndex(root, a), 6);
  EXPECT_EQ(ChildIndex(root, b), 7);
  EXPECT_EQ(static_cast<Cell<Area>*>(b)->data()->xy, VecI2(6, 7));
  EXPECT_EQ(g.get(VecI2(5, 7)), a);
}

TEST(Grid, GrowthCentresOnNearestMultiple) {
  _Grid g;
  _Cell* a = g.get(VecI2(2, 0));
  g.get(VecI2(3, 0));
  const _Cell* root = g.root();
  // x = 2 is nearest to 3 and y = 0 to 0, so the root covers 2 to 4 and -1 to 1, with the old leaf
  // in column 0, row 1.
  EXPECT_EQ(root->x[0], 2);
  EXPECT_EQ(root->x[3], 4);
  EXPECT_EQ(root->y[0], -1);
  EXPECT_EQ(root->y[3], 1);
  EXPECT_EQ(ChildIndex(root, a), 3);
  // Far points grow the root repeatedly; earlier leaves stay where they are.
  _Cell* far = g.get(VecI2(-1000, 5000));
  EXPECT_EQ(g.find(VecI2(2, 0)), a);
  EXPECT_EQ(g.find(VecI2(-1000, 5000)), far);
  EXPECT_EQ(g.find(VecI2(-1000, 5001)), nullptr);
}

TEST(Grid, FarCoordinatesUseFullRangeRoot) {
  _Grid g;
  _Cell* a = g.get(VecI2(2000000000, 0));
  const _Cell* root = g.root();
  // The next size up, 3^21 cells, would not fit 32 bits, so the root takes the whole int range
  // instead.
  EXPECT_EQ(root->x[0], INT32_MIN);
  EXPECT_EQ(root->x[3], INT32_MAX);
  const _Cell* mid = root->children[4];
  ASSERT_NE(mid, nullptr);
  // The middle child spans 3^20 = 3486784401 cells centred on zero. x[1] and x[2] bound its own
  // middle third, 3^19 cells wide.
  EXPECT_EQ(mid->x[0], -1743392200);
  EXPECT_EQ(mid->x[1], -581130734);
  EXPECT_EQ(mid->x[2], 581130733);
  EXPECT_EQ(mid->x[3], 1743392200);
  EXPECT_EQ(a->xy(), VecI2(2000000000, 0));
  // The extreme corner checks that the descent compares coordinates without overflowing.
  _Cell* corner = g.get(VecI2(INT32_MIN, INT32_MAX));
  EXPECT_EQ(g.find(VecI2(INT32_MIN, INT32_MAX)), corner);
  EXPECT_EQ(g.find(VecI2(2000000000, 0)), a);
}

TEST(Grid, FastRectangle) {
  _Grid g;
  _Cell* a = g.get(VecI2(1, 1));
  RectI r(0, 0, 3, 3);
  g.setFastRect(&r);
  // This leaf was made before the rectangle was set, so setting it must fill the table from
  // existing leaves.
  EXPECT_EQ(g.find(VecI2(1, 1)), a);
  EXPECT_EQ(g.find(VecI2(2, 2)), nullptr);
  // A leaf created while the rectangle is active must enter the table too, or find would miss it.
  _Cell* b = g.get(VecI2(2, 2));
  EXPECT_EQ(g.find(VecI2(2, 2)), b);
  RectI moved(2, 2, 5, 5);
  g.setFastRect(&moved);
  EXPECT_EQ(g.find(VecI2(3, 3)), nullptr);
  EXPECT_EQ(g.find(VecI2(2, 2)), b);
  EXPECT_EQ(g.find(VecI2(1, 1)), a);  // outside: found by descent
  g.setFastRect(nullptr);
  EXPECT_EQ(g.find(VecI2(2, 2)), b);
  g.setFastRect(&moved);
  g.del();
  EXPECT_EQ(g.find(VecI2(2, 2)), nullptr);  // deletion cleared the table
}

TEST(Grid, Bounds) {
  _Grid g;
  // Starts with other values, so that an empty grid is seen to reset the rectangle and not just
  // return false.
  RectI r(1, 2, 3, 4);
  EXPECT_FALSE(g.bounds(r));
  EXPECT_EQ(r.min, VecI2(0, 0));
  EXPECT_EQ(r.max, VecI2(0, 0));
  const VecI2 points[] = {{4, -3}, {-7, 10}, {100, 2}, {0, -50}, {-7, -50}};
  for (const VecI2& p : points) g.get(p);
  EXPECT_TRUE(g.bounds(r));
  EXPECT_EQ(r.min, VecI2(-7, -50));
  EXPECT_EQ(r.max, VecI2(100, 10));
}

TEST(Grid, FuncCreateVisitsColumnByColumn) {
  _Grid g;
  std::vector<VecI2> seen;
  RectI r(-1, -1, 1, 1);
  // Every cell in the rectangle is created and passed on, borders included, with y changing
  // fastest.
  g.funcCreate(r, [](_Cell& c, void* user) { static_cast<std::vector<VecI2>*>(user)->push_back(c.xy()); }, &seen);
  const std::vector<VecI2> expect = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 0},
                                     {0, 1},   {1, -1}, {1, 0},  {1, 1}};
  EXPECT_EQ(seen, expect);
  seen.clear();
  g.func([](_Cell& c, void* user) { static_cast<std::vector<VecI2>*>(user)->push_back(c.xy()); }, &seen);
  // All nine leaves share one parent here, so slot 1, column 1 of row 0, is the second one
  // visited.
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen[1], VecI2(0, -1));  // func goes in child index order
}

TEST(Grid, ObjectsLiveWithTheirLeaves) {
  int user = 0;
  {
    Grid<Area> g(&user);
    g.replaceClass<Area>();
    RectI r(10, 10, 14, 12);
    g.funcCreate(r, [](_Cell&, void*) {}, nullptr);
    // The rectangle is inclusive: 5 columns by 3 rows makes 15 objects.
    EXPECT_EQ(Area::alive, 15);
    EXPECT_EQ(g.find(VecI2(12, 11))->data()->user, &user);
  }
  // The grid has gone out of scope, and its destructor must have destroyed every object.
  EXPECT_EQ(Area::alive, 0);
}

TEST(GridDeath, DataWithoutDestructor) {
  // The block runs in a child process, so its exit with code 255 does not end the test program.
  // The grid has a creator that sets data but a null destroyer, which del must refuse.
  EXPECT_EXIT(
      {
        _Grid g;
        g.setCallbacks([](void*& data, const VecI2&, void*) { data = &data; }, nullptr);
        g.get(VecI2(0, 0));
        g.del();
      },
      ::testing::ExitedWithCode(255), "'_Cell.del' Cell has data but no data destructor");
}

}  // namespace
}  // namespace OV
