/*
 * Checks the scalar helpers at the inputs where float code usually goes wrong: NaN, infinities,
 * signed zeros, denormals, ties and empty arrays. Each test feeds a table or a few values through
 * one helper and compares with exact results where possible. Results whose zero sign matters go
 * through Bits(), because == treats +0 and -0 as equal.
 */
#include "engine/math/scalar.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace OV {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDenormMin = std::numeric_limits<float>::denorm_min();

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(ScalarConstants, SinglePrecisionPi) {
  EXPECT_EQ(PI, 3.1415927f);
  EXPECT_EQ(PI2, 6.2831855f);
  // This is 2^-15, a power of two, so sums such as 1 + EqualEps are exact and can test the very
  // edge of a tolerance.
  EXPECT_EQ(EqualEps, 0.000030517578125f);
}

TEST(SqrtSafe, ZeroForNonPositiveAndNaN) {
  struct Case {
    float in, out;
  };
  // NaN compares false with everything, so it has to fall on the zero side along with the
  // negatives.
  const Case cases[] = {{4, 2}, {0, 0}, {-0.0f, 0}, {-1, 0}, {-INFINITY, 0}, {kNaN, 0}, {INFINITY, INFINITY}};
  for (const Case& c : cases) {
    EXPECT_EQ(SqrtSafe(c.in), c.out) << c.in;
    EXPECT_EQ(SqrtSafe(double(c.in)), double(c.out)) << c.in;
  }
}

TEST(AcosSafe, ClampsOutOfRangeAndNaN) {
  struct Case {
    float in, out;
  };
  // Rounding can push a dot product of unit vectors slightly past 1; such input gives the angle at
  // the nearer end. NaN is sent to PI.
  const Case cases[] = {{1, 0}, {1.5f, 0}, {INFINITY, 0}, {-1, PI}, {-7, PI}, {kNaN, PI}, {0, std::acos(0.0f)}};
  for (const Case& c : cases) {
    EXPECT_EQ(AcosSafe(c.in), c.out) << c.in;
  }
}

TEST(CosSin, FirstOutputIsCosine) {
  float c = 0, s = 0;
  CosSin(c, s, 0.5f);
  EXPECT_FLOAT_EQ(c, std::cos(0.5f));
  EXPECT_FLOAT_EQ(s, std::sin(0.5f));
  CosSin(c, s, PI_2);
  // PI_2 as a float is not exactly half of pi, so its cosine is about -4e-8 rather than 0.
  EXPECT_NEAR(c, 0, 1e-7);
  EXPECT_FLOAT_EQ(s, 1);
}

TEST(NotFinite, InfinityAndNaNOnly) {
  struct Case {
    float in;
    bool out;
  };
  const Case cases[] = {{INFINITY, true}, {-INFINITY, true}, {kNaN, true}, {-kNaN, true},
                        {FLT_MAX, false}, {-FLT_MAX, false}, {0, false}, {kDenormMin, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(NotFinite(c.in), c.out) << c.in;
  }
}

TEST(FloatBitsHelpers, ClassifyDoubles) {
  EXPECT_TRUE(IsNaN(std::nan("")));
  EXPECT_TRUE(IsNaN(-std::nan("")));
  EXPECT_FALSE(IsNaN(INFINITY));
  EXPECT_TRUE(IsInf(-INFINITY));
  EXPECT_FALSE(IsInf(DBL_MAX));
  // Rounds toward zero; a floor would give -3.
  EXPECT_EQ(Trunc(-2.7), -2.0);
}

// Expected results by bit pattern, so that the sign of a zero counts.
TEST(PrevNextFloat, StepToTheNeighbour) {
  struct Case {
    float in;
    uint32_t prev, next;
  };
  // Both zeros step to the smallest denormal on either side. They need their own handling: -0 has
  // bits 0x80000000, and taking one off, as for other negatives, would give 0x7FFFFFFF, a NaN.
  // Infinity stays put when stepped outward.
  const Case cases[] = {
      {1.0f, Bits(0.99999994f), Bits(1.0000001f)},
      {-1.0f, Bits(-1.0000001f), Bits(-0.99999994f)},
      {0.0f, 0x80000001, 0x00000001},
      {-0.0f, 0x80000001, 0x00000001},
      {kDenormMin, 0x00000000, 0x00000002},   // the smallest denormal steps down to +0
      {-kDenormMin, 0x80000002, 0x00000000},  // and its negative steps up to +0
      {FLT_MAX, Bits(std::nextafter(FLT_MAX, 0.0f)), Bits(INFINITY)},
      {INFINITY, Bits(FLT_MAX), Bits(INFINITY)},
      {-INFINITY, Bits(-INFINITY), Bits(-FLT_MAX)},
      {FLT_MIN, Bits(std::nextafter(FLT_MIN, 0.0f)), Bits(std::nextafter(FLT_MIN, 1.0f))},
  };
  for (const Case& c : cases) {
    float p = c.in, n = c.in;
    PrevFloat(p);
    NextFloat(n);
    EXPECT_EQ(Bits(p), c.prev) << "PrevFloat of " << c.in;
    EXPECT_EQ(Bits(n), c.next) << "NextFloat of " << c.in;
  }
}

TEST(PrevNextFloat, AgreeWithNextafterAcrossRanges) {
  // The values of 1e-40 are denormals, so the steps are checked below FLT_MIN too.
  const float values[] = {3.5f, -3.5f, 1e-40f, -1e-40f, 1e30f, -1e30f, 0.1f, -123456.7f};
  for (float v : values) {
    float p = v, n = v;
    PrevFloat(p);
    NextFloat(n);
    EXPECT_EQ(p, std::nextafter(v, -INFINITY)) << v;
    EXPECT_EQ(n, std::nextafter(v, INFINITY)) << v;
  }
}

TEST(PrevNextFloat, NaNStaysNaN) {
  float p = kNaN, n = kNaN;
  PrevFloat(p);
  NextFloat(n);
  EXPECT_TRUE(std::isnan(p));
  EXPECT_TRUE(std::isnan(n));
}

TEST(EqualFloat, ToleranceIsInclusive) {
  struct Case {
    float a, b;
    bool out;
  };
  // NaN is not equal even to itself, since its difference fails the tolerance comparison.
  const Case cases[] = {
      {1, 1 + EqualEps, true}, {1, 1.0001f, false}, {-5, -5 - EqualEps, true}, {0, -EqualEps, true},
      {0, 2 * EqualEps, false}, {kNaN, kNaN, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Equal(c.a, c.b), c.out) << c.a << " vs " << c.b;
  }
}

TEST(MinI, SmallestIndexLowerWinsTies) {
  struct Case3 {
    float a, b, c;
    int out;
  };
  const Case3 three[] = {{2, 1, 1, 1}, {1, 1, 1, 0}, {3, 2, 1, 2}, {0, 5, 5, 0}, {5, 0, 0, 1}, {4, 4, 3, 2}};
  for (const Case3& c : three) {
    EXPECT_EQ(MinI(c.a, c.b, c.c), c.out) << c.a << "," << c.b << "," << c.c;
    EXPECT_EQ(MinI(double(c.a), double(c.b), double(c.c)), c.out);
  }
  struct Case4 {
    float a, b, c, d;
    int out;
  };
  // In the last case 1 stands at indexes 1 and 3, and the lower index wins.
  const Case4 four[] = {{3, 2, 1, 1, 2}, {1, 1, 1, 1, 0}, {4, 3, 2, 1, 3}, {2, 1, 3, 0.5f, 3}, {2, 1, 3, 1, 1}};
  for (const Case4& c : four) {
    EXPECT_EQ(MinI(c.a, c.b, c.c, c.d), c.out) << c.a << "," << c.b << "," << c.c << "," << c.d;
  }
}

TEST(MinMaxFloat, BoundsOfArray) {
  const float v[] = {3, -1, 7, 7, -4, 2, 0, 5, 1};
  float lo = 99, hi = 99;
  MinMax(v, 9, lo, hi);
  EXPECT_EQ(lo, -4);
  EXPECT_EQ(hi, 7);
  // lo and hi still hold -4 and 7 here; getting 3 for both shows that old outputs are replaced,
  // not merged into the bounds.
  MinMax(v, 1, lo, hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 3);
}

TEST(MinMaxFloat, EmptyLeavesOutputsUntouched) {
  float lo = 11, hi = 22;
  // With a count of 0 the pointer must not be read, so null is allowed.
  MinMax(nullptr, 0, lo, hi);
  const float v[] = {1};
  MinMax(v, 0, lo, hi);
  EXPECT_EQ(lo, 11);
  EXPECT_EQ(hi, 22);
}

}  // namespace
}  // namespace OV
