/*
 * Checks rectangle arithmetic, the grid that divides a rectangle into cells, and colour ordering
 * and constants. Most tests walk a table of inputs with hand-worked results. Float and integer
 * rectangles differ at their edges, so both are covered where that matters: integer bounds include
 * their max cell, while float tests either count touching edges or reject them. The grid tests
 * build a grid with create() before asking coords() for a cell, since the lookup relies on the
 * counts and sizes set there.
 */
#include "engine/math/rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/math/color.h"
#include "engine/math/rect_grid.h"

namespace OV {
namespace {

::testing::AssertionResult RectIs(const Rect& r, const Rect& expected) {
  // Each corner may be off by 1e-6, which absorbs rounding in the float results; the failure text
  // shows the actual rectangle.
  if (Equal(r.min, expected.min, 1e-6f) && Equal(r.max, expected.max, 1e-6f)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << r.min.x << "," << r.min.y << ")-(" << r.max.x << "," << r.max.y
                                       << ")";
}

TEST(RectIntersect, MayLeaveEmpty) {
  Rect r(0, 0, 4, 4);
  // Takes the larger of the mins and the smaller of the maxes: min is (max(0, 2), max(0, -1)) =
  // (2, 0) and max is (min(4, 6), min(4, 3)) = (4, 3).
  r.intersect(Rect(2, -1, 6, 3));
  EXPECT_TRUE(RectIs(r, Rect(2, 0, 4, 3)));
  Rect apart(0, 0, 1, 1);
  apart.intersect(Rect(3, 3, 5, 5));
  EXPECT_TRUE(RectIs(apart, Rect(3, 3, 1, 1)));  // min > max: the empty rectangle, left as it is
}

TEST(RectInclude, RectsAndPoints) {
  Rect r(0, 0, 1, 1);
  r.include(Rect(-2, 0.5f, 0.5f, 3));
  EXPECT_TRUE(RectIs(r, Rect(-2, 0, 1, 3)));
  RectI ri(0, 0, 0, 0);
  // The calls chain on ri itself: (3, -2) gives (0, -2)-(3, 0), (-1, 5) gives (-1, -2)-(3, 5), and
  // (1, 1) already lies inside.
  ri.include(VecI2(3, -2)).include(VecI2(-1, 5)).include(VecI2(1, 1));
  EXPECT_EQ(ri, RectI(-1, -2, 3, 5));
}

TEST(RectExtend, GrowsAndMoves) {
  EXPECT_TRUE(RectIs(Rect(0, 0, 2, 2).extend(1), Rect(-1, -1, 3, 3)));
  EXPECT_TRUE(RectIs(Rect(0, 0, 2, 2).extend(Vec2(1, 2)), Rect(-1, -2, 3, 4)));
  // The amount is added on both sides, so 0.5 widens the rectangle by 1 in total.
  EXPECT_TRUE(RectIs(Rect(0, 0, 2, 2).extendX(0.5f), Rect(-0.5f, 0, 2.5f, 2)));
  EXPECT_TRUE(RectIs(Rect(0, 0, 2, 2).extendY(0.5f), Rect(0, -0.5f, 2, 2.5f)));
  EXPECT_TRUE(RectIs(Rect(0, 0, 2, 2).moveY(3), Rect(0, 3, 2, 5)));
  EXPECT_EQ(RectI(0, 0, 2, 2).extend(2), RectI(-2, -2, 4, 4));
}

TEST(RectOverlap, TouchingEdgesCountOnlyForTheInclusiveTests) {
  struct Case {
    Rect a, b;
    bool overlap, strict;
  };
  const Case cases[] = {
      {{0, 0, 3, 3}, {3, 0, 5, 3}, true, false},  // shared edge
      {{0, 0, 3, 3}, {0, 3, 3, 5}, true, false},
      {{0, 0, 3, 3}, {2, 2, 5, 5}, true, true},
      {{0, 0, 3, 3}, {1, 1, 2, 2}, true, true},   // contained
      {{0, 0, 3, 3}, {4, 0, 5, 3}, false, false},
      {{0, 0, 3, 3}, {0, -2, 3, -1}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Overlap(c.a, c.b), c.overlap) << c.b.min.x << "," << c.b.min.y;
    // Overlap has to be symmetric, so the arguments are swapped as well.
    EXPECT_EQ(Overlap(c.b, c.a), c.overlap);
    EXPECT_EQ(OverlapStrict(c.a, c.b), c.strict) << c.b.min.x << "," << c.b.min.y;
  }
  EXPECT_TRUE(OverlapX(Rect(0, 0, 3, 3), Rect(2, 10, 5, 11)));
  EXPECT_FALSE(OverlapY(Rect(0, 0, 3, 3), Rect(2, 10, 5, 11)));
  // The one-axis test is strict, unlike Overlap: ranges that merely touch at x = 3 don't count.
  EXPECT_FALSE(OverlapX(Rect(0, 0, 3, 3), Rect(3, 0, 5, 3)));
  // Integer rectangles include their max cell: a shared column overlaps.
  EXPECT_TRUE(Overlap(RectI(0, 0, 3, 3), RectI(3, 0, 5, 3)));
  // Columns 3 and 4 are neighbours but share no cell.
  EXPECT_FALSE(Overlap(RectI(0, 0, 3, 3), RectI(4, 0, 5, 3)));
}

TEST(RectInside, FloatsWidenedByTolerance) {
  const Rect r(0, 0, 1, 1);
  EXPECT_TRUE(Inside(Vec2(0.5f, 0.5f), r));
  // A point exactly EqualEps outside still counts as inside; the next check, at twice that
  // distance, doesn't.
  EXPECT_TRUE(Inside(Vec2(-EqualEps, 1 + EqualEps), r));
  EXPECT_FALSE(Inside(Vec2(-2 * EqualEps, 0.5f), r));
  EXPECT_FALSE(Inside(Vec2(0.5f, 1.001f), r));
  EXPECT_TRUE(Inside(Rect(-EqualEps, 0, 1, 1 + EqualEps), r));
  EXPECT_FALSE(Inside(Rect(-0.001f, 0, 1, 1), r));
  // Integer rectangles get no tolerance, but equal edges count as inside.
  EXPECT_TRUE(Inside(RectI(1, 1, 3, 3), RectI(0, 0, 3, 3)));
  EXPECT_FALSE(Inside(RectI(1, 1, 4, 3), RectI(0, 0, 3, 3)));
  EXPECT_FALSE(Inside(RectI(-1, 1, 3, 3), RectI(0, 0, 3, 3)));
}

TEST(RectGap, SignedDistanceBetweenRanges) {
  struct Case {
    Rect a, b;
    float x, y;
  };
  // The sign tells on which side b lies. When b comes after a, the gap is b.min - a.max, as 3 - 1
  // = 2; when b comes before, it is b.max - a.min, as 1 - 3 = -2. Ranges that overlap or touch
  // give 0.
  const Case cases[] = {
      {{0, 0, 1, 1}, {3, 0, 4, 1}, 2, 0},
      {{3, 0, 4, 1}, {0, 0, 1, 1}, -2, 0},
      {{0, 0, 1, 1}, {0.5f, 4, 2, 5}, 0, 3},
      {{0, 0, 1, 1}, {-3, -6, -1, -2}, -1, -2},
      {{0, 0, 1, 1}, {1, 1, 2, 2}, 0, 0},  // touching
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GapX(c.a, c.b), c.x) << c.b.min.x;
    EXPECT_EQ(GapY(c.a, c.b), c.y) << c.b.min.y;
  }
}

TEST(RectFarDist, CornerFurthestAlongNormal) {
  const Rect r(0, 0, 4, 2);
  EXPECT_EQ(r.farDist(Vec2(0, 0), Vec2(1, 0)), 4);
  EXPECT_EQ(r.farDist(Vec2(0, 0), Vec2(-1, 0)), 0);
  EXPECT_EQ(r.farDist(Vec2(1, 1), Vec2(0, 1)), 1);
  // The normal is used at its given length: (0 - 5, 0 - 0) dotted with (-1, -1) is 5, with no
  // division by the square root of 2.
  EXPECT_EQ(r.farDist(Vec2(5, 0), Vec2(-1, -1)), 5);  // corner (0, 0)
  EXPECT_EQ(r.farDist(Vec2(10, 0), Vec2(1, 0)), -6);  // the whole rectangle behind the line
}

TEST(RectFitAspect, ModesAndPlacement) {
  const Rect wide(0, 0, 4, 2);
  struct Case {
    Rect in;
    unsigned mode;
    float aspect;
    Rect out;
  };
  // Aspect is width over height. For the 4 by 2 rectangle and aspect 1, mode 1 cuts the width to
  // 2, one unit off each side, while mode 2 grows the height to 4, one unit on each side. A keep
  // flag holds the named edge still, so the whole change lands on the opposite one.
  const Case cases[] = {
      {wide, 0, 1, wide},
      {wide, 1, 1, {1, 0, 3, 2}},                     // fit inside, centred
      {wide, 1 + FitKeepMinX, 1, {0, 0, 2, 2}},
      {wide, 1 + FitKeepMaxX, 1, {2, 0, 4, 2}},
      {wide, 1 + FitKeepMinX + FitKeepMaxX, 1, {1, 0, 3, 2}},  // both bits: centred
      {wide, 2, 1, {0, -1, 4, 3}},                    // cover: the height grows
      {wide, 2 + FitKeepMinY, 1, {0, 0, 4, 4}},
      {wide, 2 + FitKeepMaxY, 1, {0, -2, 4, 2}},
      {wide, 1, 4, {0, 0.5f, 4, 1.5f}},               // wider aspect: the height is cut
      {wide, 2, 4, {-2, 0, 6, 2}},                    // cover with a wider aspect: the width grows
      {wide, 2, 2, {0, 0, 4, 2}},                     // same aspect: a zero width cut
      {wide, 3, 1, {0, -1, 4, 3}},                    // always the height
      {wide, 4, 4, {-2, 0, 6, 2}},                    // always the width
      {wide, 7, 1, {1, 0, 3, 2}},
      {{4, 2, 0, 0}, 1, 1, {3, 2, 1, 0}},             // reversed axes stay reversed
      {{0, 2, 4, 0}, 1 + FitKeepMinX, 1, {0, 2, 2, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(RectIs(c.in.fitAspect(c.mode, c.aspect), c.out)) << "mode " << c.mode << " aspect " << c.aspect;
  }
}

TEST(RectCompare, FirstFieldFirst) {
  struct Case {
    RectI a, b;
    int out;
  };
  // Fields count in the order min.x, min.y, max.x, max.y. In the third case max.x decides, 2
  // against 3, so the larger max.y of a no longer matters.
  const Case cases[] = {
      {{0, 9, 9, 9}, {1, 0, 0, 0}, -1},
      {{1, 2, 0, 0}, {1, 1, 9, 9}, 1},
      {{1, 1, 2, 9}, {1, 1, 3, 0}, -1},
      {{1, 1, 3, 5}, {1, 1, 3, 4}, 1},
      {{1, 2, 3, 4}, {1, 2, 3, 4}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Compare(c.a, c.b), c.out);
}

TEST(RectConstants, ZeroAndUnit) {
  EXPECT_EQ(RectZero, Rect(0, 0, 0, 0));
  EXPECT_EQ(RectUnit, Rect(0, 0, 1, 1));
}

// --- RectGrid ---
TEST(RectGrid, SquareCellsOverSquareArea) {
  RectGrid g;
  g.create(Rect(0, 0, 10, 10), 100);
  EXPECT_EQ(g.cells_x, 10);
  EXPECT_EQ(g.cells_y, 10);
  EXPECT_EQ(g.cell_w, 1);
  EXPECT_EQ(g.cell_h, 1);
  EXPECT_EQ(g.coords(Vec2(-5, 20)), VecI2(0, 9));
  EXPECT_EQ(g.coords(Vec2(3.5f, 7.99f)), VecI2(3, 7));
  // The max edge itself would divide out to index 10, one past the last cell, so it is limited to
  // 9.
  EXPECT_EQ(g.coords(Vec2(10, 10)), VecI2(9, 9));
  // These values don't fit an int, and converting such a float is undefined in C++, so the limit
  // has to apply before the conversion.
  EXPECT_EQ(g.coords(Vec2(1e30f, -1e30f)), VecI2(9, 0));
}

TEST(RectGrid, CountsFollowTheShape) {
  struct Case {
    Rect r;
    int n;
    int cells_x, cells_y;
  };
  // The requested count is a target, not a promise: zero still gives one cell. For the strip, s =
  // sqrt(10/100) = 0.316, so the height rounds to 0 cells and is raised to 1, leaving 10 / 1 = 10
  // along the width.
  const Case cases[] = {
      {{0, 0, 10, 10}, 1, 1, 1},
      {{0, 0, 10, 10}, 0, 1, 1},
      {{0, 0, 20, 5}, 16, 8, 2},   // s = sqrt(16/100) = 0.4: height 5 → 2 cells, width 16/2 = 8
      {{0, 0, 5, 20}, 16, 2, 8},   // the mirror: the width is the shorter side
      {{0, 0, 100, 1}, 10, 10, 1}, // a thin strip: at least one cell across
      {{0, 0, 3, 3}, 2, 2, 1},     // s·3 + 0.5 = 1.91 → 1 across, 2 along
  };
  for (const Case& c : cases) {
    RectGrid g;
    g.create(c.r, c.n);
    EXPECT_EQ(g.cells_x, c.cells_x) << c.n;
    EXPECT_EQ(g.cells_y, c.cells_y) << c.n;
    EXPECT_EQ(g.cell_w, (c.r.max.x - c.r.min.x) / float(c.cells_x));
    EXPECT_EQ(g.cell_h, (c.r.max.y - c.r.min.y) / float(c.cells_y));
    EXPECT_EQ(g.rect, c.r);
  }
}

// Bounds of collinear triangles are degenerate; the grid still has one cell per
// degenerate axis and every lookup lands inside it.
TEST(RectGrid, DegenerateRectangleStaysUsable) {
  RectGrid g;
  // The area is 0, so a scale of sqrt(n / area) is not finite. The checks ask for usable counts
  // and an index in range, not for exact numbers.
  g.create(Rect(0, 0, 0, 5), 10);
  EXPECT_GE(g.cells_x, 1);
  EXPECT_GE(g.cells_y, 1);
  VecI2 c = g.coords(Vec2(0, 2));
  EXPECT_GE(c.x, 0);
  EXPECT_LT(c.x, g.cells_x);
  EXPECT_GE(c.y, 0);
  EXPECT_LT(c.y, g.cells_y);
  g.create(Rect(1, 1, 1, 1), 10);
  EXPECT_EQ(g.coords(Vec2(1, 1)), VecI2(0, 0));
  // NaN fails every ordered comparison, so a clamp has to be written to send it to a valid cell;
  // here that is cell 0.
  EXPECT_EQ(g.coords(Vec2(std::numeric_limits<float>::quiet_NaN(), 7)), VecI2(0, 0));
}

// --- Color ---
TEST(ColorCompare, OrderOfLittleEndianValue) {
  struct Case {
    Color a, b;
    int out;
  };
  // Red is the lowest byte and alpha the highest, so the order of weight is a, b, g, r. In the
  // third case green 1 is worth 256 and beats red 9.
  const Case cases[] = {
      {{255, 255, 255, 0}, {0, 0, 0, 1}, -1},  // alpha decides first
      {{0, 0, 2, 5}, {9, 9, 1, 5}, 1},
      {{0, 1, 0, 0}, {9, 0, 0, 0}, 1},
      {{1, 0, 0, 0}, {2, 0, 0, 0}, -1},
      {{4, 3, 2, 1}, {4, 3, 2, 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Compare(c.a, c.b), c.out);
}

TEST(ColorConstants, NamedColours) {
  struct Case {
    Color c;
    uint8_t r, g, b, a;
  };
  // Half levels are not uniform: ORANGE uses 127 where AZURE, BROWN, GREY and PURPLE use 128.
  const Case cases[] = {
      {AZURE, 0, 128, 255, 255},  {BLACK, 0, 0, 0, 255},      {BLUE, 0, 0, 255, 255},
      {BROWN, 128, 64, 0, 255},   {CYAN, 0, 255, 255, 255},   {GREEN, 0, 255, 0, 255},
      {GREY, 128, 128, 128, 255}, {ORANGE, 255, 127, 0, 255}, {PINK, 255, 0, 255, 255},
      {PURPLE, 128, 0, 255, 255}, {RED, 255, 0, 0, 255},      {TRANSPARENT, 0, 0, 0, 0},
      {WHITE, 255, 255, 255, 255}, {YELLOW, 255, 255, 0, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.c, Color(c.r, c.g, c.b, c.a));
  }
  static_assert(sizeof(Color) == 4);
  // Weights that sum to 1 keep the luminance of white at 1.
  EXPECT_FLOAT_EQ(LumWeight709.x + LumWeight709.y + LumWeight709.z, 1);
  EXPECT_FLOAT_EQ(LumWeight601.x + LumWeight601.y + LumWeight601.z, 1);
}

}  // namespace
}  // namespace OV
