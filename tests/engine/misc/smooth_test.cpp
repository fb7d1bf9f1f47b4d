/*
 * Checks the sample smoothers, which blend the latest samples by a mode number, and the rate
 * averager, which weighs rates by the time each one lasted. Both keep history between updates, so
 * the order of calls decides each result.
 */
#include "engine/misc/smooth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace OV;

TEST(SampleSmootherTest, ModesGiveTheirWeightedOrPlainResults) {
  struct Case {
    uint8_t mode;
    std::vector<double> samples;  // newest last
    double expected;
  };
  const Case cases[] = {
      {0, {3, 9, -2}, -2},
      {1, {0, 3}, 3 / 1.5},
      {2, {0, 0, 2}, 2.0 / 2},
      {3, {0, 0, 0, 4}, 1.6},
      {3, {7, 7, 7, 7}, 7},
      {3, {4, 0, 0, 0}, 4 * 0.15625 / 2.5},  // the oldest weighs least
      {4, {8, 8, 8, 8, 8, 8, 8, 8}, 8},
      {5, {2, 4}, 3},
      {5, {2, 4, 6}, 5},
      {6, {3, 6, 9}, 6},
      {7, {1, 2, 3, 4, 5}, 3.5},
      {8, {1, 1, 1, 1, 1, 1, 1, 9}, 2},
  };
  for (const Case& k : cases) {
    ValueSmoother s(k.mode);
    double r = 0;
    for (double x : k.samples) r = s.update(x);
    EXPECT_NEAR(r, k.expected, 1e-12) << "mode " << int(k.mode);
  }
}

TEST(SampleSmootherTest, FirstResultsArePulledTowardTheStartValue) {
  ValueSmoother s(5);
  EXPECT_DOUBLE_EQ(s.update(4), 2);  // the zero of construction is the other sample
  Vec2Smoother v(5);
  // The reset value stands in for the missing sample: (10 + 0) / 2 = 5 and (10 + 20) / 2 = 15.
  v.reset(Vec2(10, 10));
  Vec2 r = v.update(Vec2(0, 20));
  EXPECT_FLOAT_EQ(r.x, 5);
  EXPECT_FLOAT_EQ(r.y, 15);
}

TEST(RateAveragerTest, ConstantRateIsReturnedFromTheFirstUpdate) {
  RateAverager2 r(1.0f / 15);
  EXPECT_EQ(r.update(Vec2(3, -6), 0), Vec2(0, 0));  // no time yet
  for (int i = 0; i < 20; ++i) {
    Vec2 v = r.update(Vec2(3, -6), 1.0f / 60);
    EXPECT_NEAR(v.x, 3, 1e-4) << i;
    EXPECT_NEAR(v.y, -6, 1e-4) << i;
  }
  Vec2 same = r.update(Vec2(100, 100), 0);  // dt 0 only reads
  EXPECT_NEAR(same.x, 3, 1e-4);
}

TEST(RateAveragerTest, StoppingFallsOffOverTheWindow) {
  RateAverager2 r(1.0f / 15);
  for (int i = 0; i < 10; ++i) r.update(Vec2(1, 0), 1.0f / 60);
  // The window spans four steps. The newest three weigh 2/7 each and the fourth 1/7, so each zero
  // takes 2/7 away until the last takes the remaining 1/7.
  const float expected[] = {5.0f / 7, 3.0f / 7, 1.0f / 7, 0};
  for (float e : expected) EXPECT_NEAR(r.update(Vec2(0, 0), 1.0f / 60).x, e, 2e-3);
}

TEST(RateAveragerTest, OneLongStepFillsTheWholeWindow) {
  RateAverager2 r(1.0f / 15);
  r.update(Vec2(-2, 0), 1.0f / 60);
  // One second exceeds the 1/15 s window, so nothing of the -2 remains.
  Vec2 v = r.update(Vec2(5, 1), 1.0f);
  EXPECT_NEAR(v.x, 5, 1e-3);
  EXPECT_NEAR(v.y, 1, 1e-3);
}
