#include "engine/math/half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace OV {
namespace {

uint16_t ToHalfBits(float f) { return Half(f).data; }
float FromHalfBits(uint16_t bits) { return Half::FromBits(bits).toFloat(); }
bool IsHalfNaN(uint16_t bits) { return (bits & 0x7C00) == 0x7C00 && (bits & 0x03FF) != 0; }

TEST(HalfFromFloat, KnownValues) {
  struct Case {
    float in;
    uint16_t out;
  };
  const Case cases[] = {
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {65504.0f, 0x7BFF},           // the largest half
      {65519.996f, 0x7BFF},         // just below the rounding edge to infinity
      {65520.0f, 0x7C00},           // the tie rounds to even: infinity
      {65536.0f, 0x7C00},
      {1e30f, 0x7C00},
      {INFINITY, 0x7C00},
      {-INFINITY, 0xFC00},
      {1e-8f, 0x0000},              // below half the smallest denormal
      {std::ldexp(1.0f, -24), 0x0001},  // the smallest denormal
      {std::ldexp(1.0f, -25), 0x0000},  // tie between 0 and the smallest denormal: even
      {std::ldexp(3.0f, -25), 0x0002},  // tie between 1 and 2 units: even
      {std::ldexp(1.0f, -14), 0x0400},  // the smallest normal
      {std::ldexp(1023.0f, -24), 0x03FF},  // the largest denormal
      {0.5f, 0x3800},
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // tie between 1.0 and its neighbour: even
      {1.0f + std::ldexp(3.0f, -11), 0x3C02},  // tie between odd and even: even
      {3.14159265f, 0x4248},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHalfBits(c.in), c.out) << "float " << c.in;
  }
}

TEST(HalfFromFloat, NaNBecomesQuietNaNWithSign) {
  const uint32_t nans[] = {0x7FC00000, 0x7F800001, 0x7FFFFFFF, 0x7FA00000};
  for (uint32_t bits : nans) {
    EXPECT_EQ(ToHalfBits(std::bit_cast<float>(bits)), 0x7E00) << std::hex << bits;
    EXPECT_EQ(ToHalfBits(std::bit_cast<float>(bits | 0x80000000u)), 0xFE00) << std::hex << bits;
  }
}

TEST(HalfToFloat, KnownValues) {
  struct Case {
    uint16_t in;
    float out;
  };
  const Case cases[] = {
      {0x0001, 5.9604645e-8f},
      {0x03FF, std::ldexp(1023.0f, -24)},
      {0x0400, std::ldexp(1.0f, -14)},
      {0x3C00, 1.0f},
      {0xC000, -2.0f},
      {0x7BFF, 65504.0f},
      {0x7C00, INFINITY},
      {0xFC00, -INFINITY},
      {0x8001, -5.9604645e-8f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromHalfBits(c.in), c.out) << std::hex << c.in;
  }
}

TEST(HalfToFloat, ZerosKeepTheirSign) {
  EXPECT_EQ(std::bit_cast<uint32_t>(FromHalfBits(0x0000)), 0x00000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(FromHalfBits(0x8000)), 0x80000000u);
}

TEST(HalfToFloat, NaNKeepsPayload) {
  float f = FromHalfBits(0x7D23);
  EXPECT_TRUE(std::isnan(f));
  EXPECT_EQ(std::bit_cast<uint32_t>(f), 0x7FA46000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(FromHalfBits(0xFE00)), 0xFFC00000u);
}

TEST(HalfConstants, ZeroAndOne) {
  EXPECT_EQ(HalfZero.toFloat(), 0.0f);
  EXPECT_EQ(HalfOne.toFloat(), 1.0f);
  EXPECT_EQ(Half(1.0f), HalfOne);
}

// Every half survives the trip through float; NaNs come back as the quiet NaN.
TEST(HalfRoundTrip, AllHalves) {
  for (uint32_t h = 0; h <= 0xFFFF; ++h) {
    uint16_t bits = uint16_t(h);
    uint16_t back = ToHalfBits(FromHalfBits(bits));
    if (IsHalfNaN(bits)) {
      ASSERT_EQ(back, (bits & 0x8000) | 0x7E00) << std::hex << h;
    } else {
      ASSERT_EQ(back, bits) << std::hex << h;
    }
  }
}

// Between every two neighbouring finite halves (and between the largest and
// infinity) the exact midpoint rounds to the even one, and one float unit to
// either side rounds to the nearer one.
TEST(HalfRoundTrip, MidpointsRoundToNearestEven) {
  for (uint16_t h = 0; h < 0x7C00; ++h) {
    for (uint16_t sign : {uint16_t(0), uint16_t(0x8000)}) {
      uint16_t lo = uint16_t(h | sign), hi = uint16_t((h + 1) | sign);
      // Past the largest half the next step would be 65536; the rounding edge is 65520.
      float hi_value = (h + 1 == 0x7C00) ? (sign ? -65536.0f : 65536.0f) : FromHalfBits(hi);
      float mid = (FromHalfBits(lo) + hi_value) * 0.5f;  // exact: halves have 11 significant bits
      uint16_t even = (h & 1) ? hi : lo;
      ASSERT_EQ(ToHalfBits(mid), even) << std::hex << lo;
      ASSERT_EQ(ToHalfBits(std::nextafter(mid, 0.0f)), lo) << std::hex << lo;
      ASSERT_EQ(ToHalfBits(std::nextafter(mid, sign ? -INFINITY : INFINITY)), hi) << std::hex << lo;
    }
  }
}

// The compiler's own binary16 type rounds by the IEEE default; compare against it
// over a spread of float bit patterns covering every exponent.
TEST(HalfFromFloat, MatchesCompilerBinary16) {
  for (uint64_t u = 0; u <= 0xFFFFFFFFull; u += 4099) {
    float f = std::bit_cast<float>(uint32_t(u));
    if (std::isnan(f)) continue;
    uint16_t expected = std::bit_cast<uint16_t>(static_cast<_Float16>(f));
    ASSERT_EQ(ToHalfBits(f), expected) << std::hex << u;
  }
}

}  // namespace
}  // namespace OV
