/*
 * Pins an interpolating spline and two easing curves to hand-checked values, mostly at points
 * where the exact result is known.
 */
#include "engine/math/curve.h"

#include <gtest/gtest.h>

namespace OV {
namespace {

TEST(Lerp4, PassesThroughInnerPointsWithCatmullRomTangents) {
  const Vec p0(0, 0, 0), p1(1, 2, 0), p2(3, 2, 1), p3(4, 0, 1);
  EXPECT_EQ(Lerp4(p0, p1, p2, p3, 0), p1);
  EXPECT_EQ(Lerp4(p0, p1, p2, p3, 1), p2);
  // The tangent at p1 is (p2 - p0) / 2: compare a small step with it.
  const float h = 1e-3f;
  // A one-sided difference is off by an amount proportional to h, hence the loose tolerance; the
  // exact tangent here is (1.5, 1, 0.5).
  Vec slope = (Lerp4(p0, p1, p2, p3, h) - p1) / h;
  EXPECT_TRUE(Equal(slope, (p2 - p0) * 0.5f, 1e-2f));
}

TEST(Lerp4, EvenlySpacedPointsGiveALine) {
  const Vec p0(0, 0, 0), p1(1, 1, 1), p2(2, 2, 2), p3(3, 3, 3);
  for (float s : {0.25f, 0.5f, 0.75f}) {
    EXPECT_TRUE(Equal(Lerp4(p0, p1, p2, p3, s), Vec(1 + s), 1e-6f)) << s;
  }
}

TEST(SmootherStep, FadeCurveUnclamped) {
  struct Case {
    float in, out;
  };
  // The values fit x³(x(6x - 15) + 10): at 0.25 that is 0.015625 * 6.625 = 0.103515625, and at 2
  // it is 8 * 4 = 32.
  const Case cases[] = {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0.25f, 0.103515625f}, {2, 32}, {-1, -31}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(SmootherStep(c.in), c.out) << c.in;
  }
}

TEST(SmoothBell, BumpBetweenMinusOneAndOne) {
  struct Case {
    float in, out;
  };
  const Case cases[] = {{0, 1}, {0.5f, 0.5f}, {-0.5f, 0.5f}, {-1, 0}, {1, 0}, {2, 0}, {0.25f, 0.84375f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(SmoothBell(c.in), c.out) << c.in;
    EXPECT_DOUBLE_EQ(SmoothBell(double(c.in)), double(c.out)) << c.in;
  }
}

}  // namespace
}  // namespace OV
