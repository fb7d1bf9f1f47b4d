/*
 * Checks the 2D and 3D geometry helpers for points, lines, triangles and quads against small cases
 * worked out by hand. The distance tests come first, then blend weights and the two inside tests,
 * then degeneracy, normals and bounds. Much of the weight is on degenerate input: zero-length
 * segments, collinear corners and repeated points each have an agreed result that callers can
 * depend on. The tests share no state and can run in any order.
 */
#include "engine/math/tri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/math/rect.h"

namespace OV {
namespace {

// --- Distances ---
TEST(Dist2PointEdge, ClosestOfStartEndOrInterior) {
  struct Case {
    Vec2 p, a, b;
    float want;
  };
  // The results are squared distances. For the first case the projection falls at 2.5 segment
  // lengths, is held at the end (2, 0), and gives 3 * 3 = 9.
  const Case cases[] = {
      {{5, 0}, {0, 0}, {2, 0}, 9},    // beyond the end
      {{-3, 4}, {0, 0}, {2, 0}, 25},  // before the start
      {{1, 3}, {0, 0}, {2, 0}, 9},    // over the middle
      {{4, 4}, {1, 1}, {1, 1}, 18},   // zero-length segment: distance to a
      {{0, 0}, {0, 0}, {2, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Dist2PointEdge(c.p, c.a, c.b), c.want) << c.p.x << "," << c.p.y;
}

TEST(Dist2PointLine, AnyDirectionLength) {
  EXPECT_FLOAT_EQ(Dist2PointLine(Vec2(3, 4), Vec2(10, 0)), 16);
  // The line runs through the origin along z, so only x and y count: 9 + 16 = 25. The direction's
  // length of 0.5 must cancel out.
  EXPECT_FLOAT_EQ(Dist2PointLine(Vec(3, 4, 12), Vec(0, 0, 0.5f)), 25);
  // With a point on the line given, the offset is (3, 4, 12), which again leaves 25 once the part
  // along z is removed.
  EXPECT_FLOAT_EQ(Dist2PointLine(Vec(4, 5, 12), Vec(1, 1, 0), Vec(0, 0, 3)), 25);
  EXPECT_FLOAT_EQ(DistPointLine(Vec(4, 5, 12), Vec(1, 1, 0), Vec(0, 0, 1)), 5);
  // The plane passes through the origin; the point loses its component along the normal, here y =
  // 2.
  EXPECT_EQ(PointOnPlane(Vec(1, 2, 3), Vec(0, 1, 0)), Vec(1, 0, 3));
}

// --- Triangles ---
TEST(TriBlend, WeightsOfCornersCentroidAndDegenerate) {
  const Tri t(Vec(0, 0, 0), Vec(4, 0, 0), Vec(0, 3, 1));
  // The x, y and z of the result are the weights of p0, p1 and p2 in that order, so each corner
  // gives a unit vector.
  EXPECT_TRUE(Equal(TriBlend(t.p0, t), Vec(1, 0, 0), 1e-6f));
  EXPECT_TRUE(Equal(TriBlend(t.p1, t), Vec(0, 1, 0), 1e-6f));
  EXPECT_TRUE(Equal(TriBlend(t.p2, t), Vec(0, 0, 1), 1e-6f));
  const Vec centroid = (t.p0 + t.p1 + t.p2) / 3;
  EXPECT_TRUE(Equal(TriBlend(centroid, t), Vec(1.0f / 3), 1e-6f));
  // Off the plane: blended as its projection.
  const Vec n = GetNormal(t.p0, t.p1, t.p2);
  // Moving 7 units along the normal must not change the weights; the tolerance is wider because
  // the larger coordinates cost precision.
  EXPECT_TRUE(Equal(TriBlend(centroid + n * 7, t), Vec(1.0f / 3), 1e-5f));
  // Degenerate triangles blend to the last corner, weights summing to 1.
  const Tri line(Vec(0, 0, 0), Vec(1, 1, 1), Vec(2, 2, 2));
  const Tri point(Vec(5, 5, 5), Vec(5, 5, 5), Vec(5, 5, 5));
  // With no area there is nothing to divide by, so a fixed answer replaces what would be NaN.
  for (const Tri& d : {line, point}) EXPECT_EQ(TriBlend(Vec(9, -1, 3), d), Vec(0, 0, 1));
}

TEST(Inside, EdgesCountAndZeroAreaHoldsEverything) {
  const Tri2 t(Vec2(0, 0), Vec2(4, 0), Vec2(0, 4));
  struct Case {
    Vec2 p;
    bool in;
  };
  const Case cases[] = {{{1, 1}, true}, {{2, 0}, true}, {{2, 2}, true}, {{0, 0}, true},
                        {{3, 3}, false}, {{-0.01f, 1}, false}, {{1, -0.01f}, false}};
  for (const Case& c : cases) EXPECT_EQ(Inside(c.p, t), c.in) << c.p.x << "," << c.p.y;
  const Tri2 flat(Vec2(0, 0), Vec2(1, 1), Vec2(2, 2));
  // All the corners lie on one line, so no edge can rule a point out. Callers that want such
  // triangles rejected must check for them first.
  EXPECT_TRUE(Inside(Vec2(100, -50), flat));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Comparisons with NaN are false, so the inside test must be phrased to need a true comparison
  // for a point to pass.
  EXPECT_FALSE(Inside(Vec2(nan, 1), t));
}

TEST(InsideEps, ToleratesTwoToTheMinusFifteenOutside) {
  const Tri2 t(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1));
  // About 0.00000095 and 0.00098, which lie on either side of the 2^-15 (about 0.00003) tolerance.
  const float near = std::ldexp(1.0f, -20), far = std::ldexp(1.0f, -10);
  struct Case {
    Vec2 p;
    bool in;
  };
  // Every region of the closest-point search: the three corners, the three
  // edges and the inside.
  const Case cases[] = {
      {{0.25f, 0.25f}, true},
      {{0.5f, -near}, true},        {{0.5f, -far}, false},         // edge ab
      {{-near, 0.5f}, true},        {{-far, 0.5f}, false},         // edge ac
      {{0.5f + near, 0.5f + near}, true}, {{0.5f + far, 0.5f + far}, false},  // edge bc
      {{-near, -near}, true},       {{-far, -far}, false},         // corner a
      {{1 + near, 0}, true},        {{1 + far, 0}, false},         // corner b
      {{0, 1 + near}, true},        {{0, 1 + far}, false},         // corner c
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InsideEps(c.p, t), c.in) << c.p.x << "," << c.p.y;
    // For points that are truly outside, the exact test must say no even where the tolerant one
    // says yes.
    if (!(c.p.x >= 0 && c.p.y >= 0 && c.p.x + c.p.y <= 1)) {
      EXPECT_FALSE(Inside(c.p, t));
    }
  }
}

TEST(Degeneracy, TrianglesAndQuads) {
  EXPECT_TRUE(Tri(Vec(0, 0, 0), Vec(1, 0, 0), Vec(0, 1, 0)).valid(0.1f));
  // The third corner is only 0.05 from the opposite edge, less than the 0.1 asked for.
  EXPECT_FALSE(Tri(Vec(0, 0, 0), Vec(1, 0, 0), Vec(0, 0.05f, 0)).valid(0.1f));
  EXPECT_FALSE(Tri(Vec(0, 0, 0), Vec(0, 0, 0), Vec(0, 1, 0)).valid(0));  // two equal corners
  EXPECT_TRUE(Tri2(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)).valid(0.1f));
  EXPECT_FALSE(Tri2(Vec2(0, 0), Vec2(0, 0), Vec2(0, 1)).valid(0));
  EXPECT_FALSE(Tri2(Vec2(0, 0), Vec2(2, 0), Vec2(1, 0.01f)).valid(0.1f));

  EXPECT_TRUE(Quad(Vec(0, 0, 0), Vec(1, 0, 0), Vec(1, 1, 0), Vec(0, 1, 0)).valid(0.1f));
  // The fourth corner is well placed, but one flat corner triple is enough to reject the whole
  // quad.
  EXPECT_FALSE(Quad(Vec(0, 0, 0), Vec(1, 0, 0), Vec(2, 0, 0), Vec(0, 1, 0)).valid(0.01f));  // p0 p1 p2 collinear
}

TEST(GetNormal, UnitAndUnscaled) {
  // The raw cross product of the edges (2, 0, 0) and (0, 3, 0); its length 6 is twice the
  // triangle's area.
  EXPECT_EQ(GetNormalU(Vec(0, 0, 0), Vec(2, 0, 0), Vec(0, 3, 0)), Vec(0, 0, 6));
  EXPECT_EQ(GetNormal(Vec(0, 0, 0), Vec(2, 0, 0), Vec(0, 3, 0)), Vec(0, 0, 1));
  // Two equal corners give a zero cross product, which must stay zero instead of becoming NaN when
  // normalized.
  EXPECT_EQ(GetNormal(Vec(1, 1, 1), Vec(1, 1, 1), Vec(0, 3, 0)), VecZero);
}

TEST(Rect, BoundsOfATriangle) {
  const Rect r(Tri2(Vec2(3, -1), Vec2(-2, 5), Vec2(0, 0)));
  EXPECT_EQ(r, Rect(-2, -1, 3, 5));
}

}  // namespace
}  // namespace OV
