#include "engine/math/angle.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace OV {
namespace {

TEST(AngleFast, ExactAtMultiplesOf45Degrees) {
  struct Case {
    Vec2 v;
    float out;
  };
  const Case cases[] = {
      {{1, 0}, 0},           {{0, 1}, PI_2},         {{-1, 0}, PI},       {{0, -1}, -PI_2},
      {{1, 1}, PI / 4},      {{-1, 1}, 3 * PI / 4},  {{1, -1}, -PI / 4},  {{-1, -1}, -3 * PI / 4},
      {{0, 0}, 0},           {{5, 5}, PI / 4},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(AngleFast(c.v), c.out) << c.v.x << "," << c.v.y;
  }
}

// The measure orders directions as atan2 does, so it can stand in for it in sorts.
TEST(AngleFast, MonotonicLikeAtan2) {
  float prev = -INFINITY;
  for (int i = 1; i < 720; ++i) {
    float a = -PI + PI2 * float(i) / 720;  // strictly inside (-π, π)
    float fast = AngleFast(Vec2(std::cos(a), std::sin(a)));
    EXPECT_GT(fast, prev) << "angle " << a;
    EXPECT_GE(fast, -PI);
    EXPECT_LE(fast, PI);
    prev = fast;
  }
}

TEST(AngleFast, ProjectsOntoAxes) {
  // v lies along the second axis of a rotated frame: a quarter turn.
  Vec axis_x(0, 0, 1), axis_y(1, 0, 0);
  EXPECT_FLOAT_EQ(AngleFast(Vec(3, 7, 0), axis_x, axis_y), PI_2);
  EXPECT_FLOAT_EQ(AngleFast(Vec(0, 7, -2), axis_x, axis_y), PI);
}

TEST(AngleDelta, WrapsIntoHalfTurn) {
  // Across the ±π seam: a small negative turn, not nearly 2π.
  float d = AngleDelta(Vec2(-1, -0.01f), Vec2(-1, 0.01f));
  EXPECT_LT(d, 0);
  EXPECT_NEAR(d, -0.02f, 1e-4f);
  EXPECT_NEAR(AngleDelta(Vec2(-1, 0.01f), Vec2(-1, -0.01f)), 0.02f, 1e-4f);
  EXPECT_FLOAT_EQ(AngleDelta(Vec2(1, 0), Vec2(0, 1)), PI_2);
  EXPECT_FLOAT_EQ(AngleDelta(Vec2(0, 1), Vec2(1, 0)), -PI_2);
  EXPECT_FLOAT_EQ(AngleDelta(Vec2(0, -1), Vec2(0, 1)), PI);
}

TEST(AngleBetween, UnsignedZeroToPi) {
  EXPECT_FLOAT_EQ(AngleBetween(Vec(1, 0, 0), Vec(0, 3, 0)), PI_2);
  EXPECT_FLOAT_EQ(AngleBetween(Vec(1, 0, 0), Vec(-2, 0, 0)), PI);
  EXPECT_FLOAT_EQ(AngleBetween(Vec(1, 1, 0), Vec(5, 0, 0)), PI / 4);
  EXPECT_EQ(AngleBetween(Vec(1, 2, 3), Vec(2, 4, 6)), 0);
}

TEST(CosBetween, ZeroVectorGivesZero) {
  EXPECT_FLOAT_EQ(CosBetween(Vec(2, 0, 0), Vec(3, 3, 0)), std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(CosBetween(Vec(2, 0, 0), Vec(-3, 0, 0)), -1);
  EXPECT_EQ(CosBetween(Vec(0, 0, 0), Vec(1, 0, 0)), 0);
  EXPECT_EQ(CosBetween(Vec(1, 0, 0), Vec(0, 0, 0)), 0);
  // Tiny but non-zero vectors whose squared-length product underflows give no NaN.
  EXPECT_EQ(CosBetween(Vec(1e-20f, 0, 0), Vec(1e-20f, 0, 0)), 0);
}

TEST(SignedCos2, SquaredCosineKeepsSign) {
  EXPECT_FLOAT_EQ(SignedCos2(Vec(1, 0, 0), Vec(1, 1, 0)), 0.5f);
  EXPECT_FLOAT_EQ(SignedCos2(Vec(1, 0, 0), Vec(-1, 1, 0)), -0.5f);
  EXPECT_FLOAT_EQ(SignedCos2(Vec(0, 4, 0), Vec(0, -2, 0)), -1);
  EXPECT_EQ(SignedCos2(Vec(0, 0, 0), Vec(1, 0, 0)), 0);
}

TEST(TanToSin, SineOfTangentAngle) {
  struct Case {
    float in, out;
  };
  const Case cases[] = {
      {0, 0}, {1, std::sqrt(0.5f)}, {-1, -std::sqrt(0.5f)}, {std::tan(0.3f), std::sin(0.3f)},
      // x² overflows a float here; the sine is ±1 all the same.
      {1e20f, 1}, {-3e38f, -1}, {INFINITY, 1}, {-INFINITY, -1},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(TanToSin(c.in), c.out) << c.in;
  }
}

TEST(DistByAngle, GrowsWithTurnAndSaturatesAtRightAngle) {
  struct Case {
    float dist2, dot, out;
  };
  const Case cases[] = {
      {25, 5, 5},                        // straight ahead: the distance itself
      {25, 6, 5},                        // rounding past straight ahead still counts as ahead
      {0, 0, 0},                         // no distance
      {-1, 0, 0},
      {25, 0, FLT_MAX},                  // exactly 90°
      {25, -3, FLT_MAX},                 // behind
      {25, -5, FLT_MAX},                 // straight behind
      {4, 2 * std::cos(PI / 4), 4},      // 45°: half a right angle doubles the distance
      {4, 2 * std::cos(PI / 3), 6},      // 60°: two thirds, three times
  };
  for (const Case& c : cases) {
    float got = DistByAngle(c.dist2, c.dot);
    if (c.out == FLT_MAX) {
      EXPECT_EQ(got, FLT_MAX) << c.dist2 << ", " << c.dot;
    } else {
      EXPECT_NEAR(got, c.out, c.out * 1e-5f) << c.dist2 << ", " << c.dot;
    }
  }
}

}  // namespace
}  // namespace OV
