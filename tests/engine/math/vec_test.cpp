/*
 * Checks the float and integer vector types: lengths, perpendiculars, distances, comparisons,
 * array bounds, batch operations and clamping. Most tests run a small table of inputs through one
 * function and compare with values worked out by hand. Where the sign of a zero or the last bit
 * matters, SameBits replaces the ordinary comparison. Batch functions are also given null pointers
 * and zero or negative counts, which must leave the data and outputs as they were. No test depends
 * on another.
 */
#include "engine/math/vec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/math/vec_int.h"

namespace OV {
namespace {

::testing::AssertionResult SameBits(const Vec& a, const Vec& b) {
  // Compares bit patterns because == treats 0 and -0 as equal, which would hide a lost or added
  // sign.
  if (std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
      std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
      std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                       << b.y << ", " << b.z << ")";
}

// --- Lengths and directions ---
TEST(VecNormalize, ReturnsPreviousLength) {
  Vec v(3, 4, 0);
  // The return value is the length before scaling, sqrt(9 + 16) = 5, so a caller gets direction
  // and distance from one call.
  EXPECT_EQ(v.normalize(), 5);
  EXPECT_TRUE(Equal(v, Vec(0.6f, 0.8f, 0), 1e-7f));
  Vec zero(0, 0, 0);
  // A zero vector has no direction; it must stay zero and return 0, not divide by its length.
  EXPECT_EQ(zero.normalize(), 0);
  EXPECT_TRUE(SameBits(zero, Vec(0, 0, 0)));
  Vec2 v2(0, -2);
  EXPECT_EQ(v2.normalize(), 2);
  EXPECT_EQ(v2, Vec2(0, -1));
  Vec2 z2(0, 0);
  EXPECT_EQ(z2.normalize(), 0);
  EXPECT_EQ(z2, Vec2(0, 0));
}

TEST(VecSetLength, ScalesAndKeepsZero) {
  Vec v(0, 3, 4);
  // The old length 5 is returned and the vector is scaled by 10 / 5 = 2.
  EXPECT_EQ(v.setLength(10), 5);
  EXPECT_TRUE(Equal(v, Vec(0, 6, 8), 1e-5f));
  Vec zero(0, 0, 0);
  EXPECT_EQ(zero.setLength(10), 0);
  EXPECT_EQ(zero, Vec(0, 0, 0));
}

TEST(VecClipLength, OnlyShortensLongVectors) {
  struct Case {
    Vec in;
    float max;
    Vec out;
  };
  // Length 5 clipped to 2.5 halves the vector. The zero vector with a maximum of 0 checks that
  // nothing computes 0 / 0.
  const Case cases[] = {
      {{3, 4, 0}, 2.5f, {1.5f, 2, 0}},
      {{3, 4, 0}, 5, {3, 4, 0}},  // exactly max: unchanged
      {{3, 4, 0}, 6, {3, 4, 0}},
      {{0, 0, 0}, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Vec v = c.in;
    v.clipLength(c.max);
    EXPECT_TRUE(Equal(v, c.out, 1e-6f)) << c.max;
  }
}

TEST(VecNormalizeFast, RoughUnitLength) {
  // The large and tiny inputs press on the float range: the squared length is about 2e36 for the
  // third, and about 1e-40 for the last, which is below the smallest normal float.
  const Vec inputs[] = {{3, 4, 0}, {1e-3f, 2e-3f, -5e-3f}, {1e18f, -1e18f, 3e17f}, {1e-20f, 0, 0}};
  for (Vec v : inputs) {
    Vec exact = v;
    exact.normalize();
    v.normalizeFast();
    EXPECT_NEAR(v.length(), 1, 1e-3f);
    EXPECT_TRUE(Equal(v, exact, 1e-3f));
  }
  Vec zero(0, 0, 0);
  zero.normalizeFast();
  EXPECT_EQ(zero, Vec(0, 0, 0));
}

TEST(VecBatchNormalize, LeavesZeroVectorsAndTails) {
  // Seven elements leave a remainder for a loop that works in groups of two or four. The results
  // must match the single-vector normalize bit for bit, including the vector that starts with -0.
  std::vector<Vec> v = {{3, 4, 0}, {0, 0, 0}, {0, 0, -2}, {1, 1, 1}, {0, 5, 0}, {-0.0f, 0, 0}, {2, 0, 0}};
  std::vector<Vec> expected = v;
  for (Vec& e : expected) e.normalize();
  Normalize(v.data(), int(v.size()));
  for (size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(SameBits(v[i], expected[i])) << i;
  // A null array with a positive count and a negative count with a valid array must both do
  // nothing.
  Normalize(nullptr, 3);
  Normalize(v.data(), -1);
}

TEST(CrossN, UnitCrossOrZero) {
  EXPECT_EQ(CrossN(Vec(2, 0, 0), Vec(0, 3, 0)), Vec(0, 0, 1));
  // Swapping the operands flips the sign of the result.
  EXPECT_EQ(CrossN(Vec(0, 3, 0), Vec(2, 0, 0)), Vec(0, 0, -1));
  // The second vector is twice the first, so they are parallel and the cross product vanishes.
  EXPECT_TRUE(Equal(CrossN(Vec(1, 2, 3), Vec(2, 4, 6)), Vec(0, 0, 0)));
}

TEST(PerpN, UnitPerpendicular) {
  struct Case {
    Vec in, out;
  };
  // The form is chosen by the larger of |x| and |z| because one fixed form would fail for some
  // axis: (-y, x, 0) of (0, 0, 1) would be a zero vector. For (0, 3, 4) the first form gives (0,
  // 4, -3), divided by 5.
  const Case cases[] = {
      {{0, 0, 1}, {0, 1, 0}},       // |x| < |z|: (0, z, -y)
      {{1, 0, 0}, {0, 1, 0}},       // |x| >= |z|: (-y, x, 0)
      {{0, 2, 0}, {-1, 0, 0}},      // |x| == |z| == 0 takes the first form
      {{0, 3, 4}, {0, 0.8f, -0.6f}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Vec p = PerpN(c.in);
    EXPECT_TRUE(Equal(p, c.out, 1e-6f)) << c.in.x << "," << c.in.y << "," << c.in.z;
    EXPECT_NEAR(Dot(p, c.in), 0, 1e-6f);
  }
  // In 2D the result is (y, -x) over the length: (4, -3) / 5.
  EXPECT_TRUE(Equal(PerpN(Vec2(3, 4)), Vec2(0.8f, -0.6f), 1e-6f));
  Vec2 zero2 = PerpN(Vec2(0, 0));
  EXPECT_EQ(zero2, Vec2(0, 0));
}

TEST(ScaleFactor, SignedExponentToFactor) {
  Vec f = ScaleFactor(Vec(1, -1, 0));
  // Despite the test's name this is not a power. A value x >= 0 gives 1 + x and a negative one
  // gives 1 / (1 - x), so 3 becomes 4 and -3 becomes 1/4, and opposite values cancel out.
  EXPECT_EQ(f, Vec(2, 0.5f, 1));
  f = ScaleFactor(Vec(3, -3, 0.5f));
  EXPECT_EQ(f, Vec(4, 0.25f, 1.5f));
}

TEST(Dist, SquaredAndPlainDistances) {
  EXPECT_EQ(Dist(Vec2(1, 1), Vec2(4, 5)), 5);
  EXPECT_EQ(Dist2(Vec2(1, 1), Vec2(4, 5)), 25);
  EXPECT_EQ(Dist(Vec(1, 2, 3), Vec(1, 5, 7)), 5);
  EXPECT_EQ(Dist2(Vec(1, 2, 3), Vec(1, 5, 7)), 25);
  EXPECT_EQ(Dist2(VecI2(-2, 3), VecI2(1, -1)), 25);
  // Far-apart cells wrap in 32 bits instead of overflowing a signed product.
  EXPECT_EQ(Dist2(VecI2(-40000, 0), VecI2(40000, 0)), int32_t(uint32_t(6400000000ull)));
}

// --- Equality and ordering ---
TEST(VecEqual, ToleranceOnEveryComponent) {
  // A difference of exactly EqualEps still counts as equal.
  EXPECT_TRUE(Equal(Vec2(1, 2), Vec2(1 + EqualEps, 2 - EqualEps)));
  EXPECT_FALSE(Equal(Vec2(1, 2), Vec2(1, 2.0001f)));
  EXPECT_TRUE(Equal(Vec(1, 2, 3), Vec(1, 2, 3 + EqualEps)));
  EXPECT_FALSE(Equal(Vec(1, 2, 3), Vec(1.0001f, 2, 3)));
  EXPECT_TRUE(Equal(Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 4 - EqualEps)));
  EXPECT_FALSE(Equal(Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 4.0001f)));
  // The optional last argument replaces the default tolerance.
  EXPECT_TRUE(Equal(Vec2(0, 0), Vec2(0.1f, -0.1f), 0.1f));
  EXPECT_FALSE(Equal(Vec(0, 0, 0), Vec(0, 0, 0.2f), 0.1f));
}

TEST(VecNotEqual, ExactOnAnyComponent) {
  // nextafter gives the closest different float, so even the smallest change must count as
  // unequal.
  EXPECT_TRUE(Vec2(1, 2) != Vec2(1, std::nextafter(2.0f, 3.0f)));
  EXPECT_FALSE(Vec(1, 2, 3) != Vec(1, 2, 3));
  EXPECT_TRUE(Vec(1, 2, 3) != Vec(1, 2, std::nextafter(3.0f, 0.0f)));
  EXPECT_TRUE(Vec4(0, 0, 0, 1) != Vec4(0, 0, 0, 0));
  // Exact here means equal as numbers: 0 and -0 do not differ, unlike in SameBits.
  EXPECT_FALSE(Vec4(0, 0, 0, 0) != Vec4(-0.0f, 0, 0, 0));
}

TEST(EqualWrap, ModuloOne) {
  struct Case {
    Vec2 a, b;
    bool out;
  };
  // Each difference is reduced to its fraction before the check, and a fraction close to 1 is as
  // good as one close to 0. In the third case 0.999999 is only 0.000001 short of a whole turn.
  const Case cases[] = {
      {{0.25f, 0.5f}, {1.25f, -0.5f}, true},
      {{0, 0}, {3, -7}, true},
      {{0.999999f, 0}, {0, 0}, true},  // just below a whole turn
      {{0.5f, 0}, {0, 0}, false},
      {{0.25f, 0.5f}, {0.25f, 0.6f}, false},
      {{0.5f, 0.5f}, {0.5f + EqualEps, 0.5f}, true},  // a difference of -2^-15 wraps to 1 - 2^-15
      {{0.5f, 0.5f}, {0.5f + 2 * EqualEps, 0.5f}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualWrap(c.a, c.b), c.out) << c.a.x << "," << c.a.y << " vs " << c.b.x << "," << c.b.y;
  }
}

TEST(VecCompare, LastComponentMostSignificant) {
  struct Case2 {
    Vec2 a, b;
    int out;
  };
  // In the first pair y decides, 1 < 2, although x is 5 against 0; x matters only when y ties.
  const Case2 two[] = {{{5, 1}, {0, 2}, -1}, {{0, 2}, {5, 1}, 1}, {{1, 3}, {2, 3}, -1}, {{2, 3}, {2, 3}, 0}};
  for (const Case2& c : two) EXPECT_EQ(Compare(c.a, c.b), c.out);

  struct Case3 {
    Vec a, b;
    int out;
  };
  // The order is z, then y, then x; each of the first three cases is settled by a different
  // component.
  const Case3 three[] = {{{9, 9, 1}, {0, 0, 2}, -1}, {{0, 2, 1}, {9, 1, 1}, 1}, {{1, 1, 1}, {2, 1, 1}, -1},
                         {{1, 1, 1}, {1, 1, 1}, 0}};
  for (const Case3& c : three) EXPECT_EQ(Compare(c.a, c.b), c.out);

  struct Case4 {
    Vec4 a, b;
    int out;
  };
  // The order is w, z, y, x, with one case decided by each and a full tie at the end.
  const Case4 four[] = {{{9, 9, 9, 1}, {0, 0, 0, 2}, -1}, {{0, 0, 3, 1}, {9, 9, 2, 1}, 1},
                        {{0, 5, 1, 1}, {9, 4, 1, 1}, 1},  {{3, 1, 1, 1}, {4, 1, 1, 1}, -1},
                        {{1, 2, 3, 4}, {1, 2, 3, 4}, 0}};
  for (const Case4& c : four) EXPECT_EQ(Compare(c.a, c.b), c.out);

  struct CaseI2 {
    VecI2 a, b;
    int out;
  };
  const CaseI2 ints[] = {{{5, 1}, {0, 2}, -1}, {{0, 2}, {5, 1}, 1}, {{-1, 4}, {1, 4}, -1}, {{7, 7}, {7, 7}, 0}};
  for (const CaseI2& c : ints) EXPECT_EQ(CompareYX(c.a, c.b), c.out);
}

// --- Bounds of arrays ---
TEST(VecMinMax, PerComponentBounds) {
  const Vec v[] = {{1, 5, -2}, {-3, 2, 0}, {4, -1, 7}, {0, 9, 1}, {2, 2, 2}};
  // The outputs start at 99 to show that their old values are overwritten and not taken into the
  // bounds; otherwise hi would stay 99.
  Vec lo(99), hi(99);
  EXPECT_TRUE(MinMax(v, 5, lo, hi));
  EXPECT_EQ(lo, Vec(-3, -1, -2));
  EXPECT_EQ(hi, Vec(4, 9, 7));
  EXPECT_FALSE(MinMax(v, 0, lo, hi));
  EXPECT_FALSE(MinMax(static_cast<const Vec*>(nullptr), 4, lo, hi));
  // The two failed calls above must leave the earlier bounds in place.
  EXPECT_EQ(lo, Vec(-3, -1, -2));

  const Vec2 v2[] = {{1, 5}, {-3, 2}, {4, -1}};
  Vec2 lo2(99), hi2(99);
  MinMax(v2, 3, lo2, hi2);
  EXPECT_EQ(lo2, Vec2(-3, -1));
  EXPECT_EQ(hi2, Vec2(4, 5));
  MinMax(v2, -1, lo2, hi2);
  EXPECT_EQ(lo2, Vec2(-3, -1));

  const Vec4 v4[] = {{1, 5, 0, 3}, {-3, 2, 8, -3}};
  Vec4 lo4(99), hi4(99);
  MinMax(v4, 2, lo4, hi4);
  EXPECT_EQ(lo4, Vec4(-3, 2, 0, -3));
  EXPECT_EQ(hi4, Vec4(1, 5, 8, 3));
  MinMax(static_cast<const Vec4*>(nullptr), 2, lo4, hi4);
  EXPECT_EQ(lo4, Vec4(-3, 2, 0, -3));
}

// --- In-place batch operations ---
TEST(VecNegate, FlipsEverySignBitIncludingZeros) {
  std::vector<Vec> v = {{1, -2, 0}, {-0.0f, 3, -4}, {5, 6, 7}, {0, 0, 0}, {-1, -1, -1}};
  Negate(v.data(), int(v.size()));
  // Zero has to become -0, which only a bitwise comparison can see.
  EXPECT_TRUE(SameBits(v[0], Vec(-1, 2, -0.0f)));
  EXPECT_TRUE(SameBits(v[1], Vec(0, -3, 4)));
  EXPECT_TRUE(SameBits(v[2], Vec(-5, -6, -7)));
  EXPECT_TRUE(SameBits(v[3], Vec(-0.0f, -0.0f, -0.0f)));
  EXPECT_TRUE(SameBits(v[4], Vec(1, 1, 1)));
  Negate(nullptr, 2);
  Negate(v.data(), 0);
  EXPECT_TRUE(SameBits(v[4], Vec(1, 1, 1)));
}

TEST(VecReverse, SwapsIndexesOfEdgesTrianglesQuads) {
  VecI2 edges[] = {{1, 2}, {3, 4}};
  Reverse(edges, 2);
  EXPECT_EQ(edges[0], VecI2(2, 1));
  EXPECT_EQ(edges[1], VecI2(4, 3));
  VecI tris[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  Reverse(tris, 3);
  EXPECT_EQ(tris[0], VecI(3, 2, 1));
  EXPECT_EQ(tris[2], VecI(9, 8, 7));
  VecI4 quads[] = {{1, 2, 3, 4}};
  Reverse(quads, 1);
  // Only the first and third index are swapped. The order 3, 2, 1, 4 is a rotation of 4, 3, 2, 1,
  // so the winding is reversed while the second and fourth index stay in place.
  EXPECT_EQ(quads[0], VecI4(3, 2, 1, 4));
  Reverse(quads, -1);
  Reverse(static_cast<VecI*>(nullptr), 5);
  EXPECT_EQ(quads[0], VecI4(3, 2, 1, 4));
}

TEST(Vec4Abs, ClearsSignBits) {
  Vec4 v(-1, 2, -0.0f, -INFINITY);
  v.abs();
  EXPECT_EQ(v, Vec4(1, 2, 0, INFINITY));
  // The comparison above would accept -0 for 0, so the sign bit is checked separately.
  EXPECT_FALSE(std::signbit(v.z));
}

// --- Clamping ---
TEST(VecClamp, IntoRectangle) {
  const Rect r(0, 0, 10, 5);
  struct Case {
    Vec2 in, out;
  };
  // Both borders belong to the rectangle, so (10, 5) is kept.
  const Case cases[] = {{{-1, 7}, {0, 5}}, {{11, -2}, {10, 0}}, {{3, 4}, {3, 4}}, {{10, 5}, {10, 5}}};
  for (const Case& c : cases) {
    Vec2 p = c.in;
    EXPECT_EQ(p.clamp(r), c.out);
  }
  // The integer maximum is also inclusive: 479 is the last allowed row and 500 comes back to it.
  const RectI ri(0, 0, 639, 479);
  struct CaseI {
    VecI2 in, out;
  };
  const CaseI icases[] = {{{-5, 500}, {0, 479}}, {{639, 479}, {639, 479}}, {{640, -1}, {639, 0}}, {{7, 8}, {7, 8}}};
  for (const CaseI& c : icases) {
    VecI2 p = c.in;
    EXPECT_EQ(p.clamp(ri), c.out);
  }
}

TEST(VecConstants, AxisDirectionsInCubeFaceOrder) {
  // Face f lies on axis f / 2, positive when f is even and negative when odd: face 3 is axis 1,
  // odd, so -y.
  const Vec expected[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; ++f) EXPECT_EQ(AxisDirs[f], expected[f]) << f;
  EXPECT_EQ(VecOne, Vec(1, 1, 1));
  EXPECT_EQ(VecZero, Vec(0, 0, 0));
  EXPECT_EQ(Vec2Zero, Vec2(0, 0));
  EXPECT_EQ(VecI2Zero, VecI2(0, 0));
}

}  // namespace
}  // namespace OV
