/*
 * Checks small integer helpers against tables of edge values, together with the byte encodings of
 * density and fraction, the platform code and the id generator. The helpers are plain functions
 * without state. The generator keeps state, so its tests depend on the exact order of get and
 * release calls.
 */
#include "engine/misc/integer.h"

#include <gtest/gtest.h>

#include "engine/misc/density.h"
#include "engine/misc/id_generator.h"
#include "engine/misc/platform_code.h"

using namespace OV;

TEST(IntegerHelpers, BitWidths) {
  struct Case {
    uint64_t x;
    int highest_bit, byte_count, ceil_log2;
  };
  // HighestBit gives 0 for both 0 and 1, while ByteCount tells them apart. The values around 256
  // show the rounding up: 256 needs 8 bits as a logarithm, 257 needs 9.
  constexpr Case cases[] = {
      {0, 0, 0, 0},      {1, 0, 1, 0},       {2, 1, 1, 1},          {255, 7, 1, 8},
      {256, 8, 2, 8},    {257, 8, 2, 9},     {65535, 15, 2, 16},    {65536, 16, 3, 16},
      {0xFFFFFFFFull, 31, 4, 32},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(HighestBit(uint32_t(k.x)), k.highest_bit) << k.x;
    EXPECT_EQ(ByteCount(k.x), k.byte_count) << k.x;
    EXPECT_EQ(CeilLog2(k.x), k.ceil_log2) << k.x;
  }
  EXPECT_EQ(ByteCount(~0ull), 8);
  EXPECT_EQ(CeilLog2(~0ull), 64);
}

TEST(IntegerHelpers, PowersOfTwo) {
  struct Case {
    uint32_t x, ceil, nearest;
  };
  // Zero goes to 1, and values above the largest 32-bit power stay at 0x80000000. For the nearest
  // power, 5 is 1 from 4 and 3 from 8, so it takes 4; 6 and 12 are ties and go up.
  constexpr Case cases[] = {
      {0, 1, 1},   {1, 1, 1},   {2, 2, 2},   {3, 4, 4},  // 3: tie between 2 and 4 takes 4
      {5, 8, 4},   {6, 8, 8},   {8, 8, 8},   {12, 16, 16},
      {0x40000001, 0x80000000, 0x40000000}, {0xFFFFFFFF, 0x80000000, 0x80000000},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CeilPow2(k.x), k.ceil) << k.x;
    EXPECT_EQ(NearestPow2(k.x), k.nearest) << k.x;
  }
}

TEST(IntegerHelpers, RoundingAndPairs) {
  EXPECT_EQ(Ceil2(3), 4);
  EXPECT_EQ(Ceil4(5), 8);
  EXPECT_EQ(Ceil8(8), 8);
  EXPECT_EQ(Ceil8(9), 16);
  // The first numbers decide; the second ones count only when the first are equal.
  EXPECT_EQ(CompareLongPair({1, 5}, {2, 0}), -1);
  EXPECT_EQ(CompareLongPair({2, 5}, {2, 0}), 1);
  EXPECT_EQ(CompareLongPair({-1, 3}, {-1, 3}), 0);
  EXPECT_EQ(CompareLongPair({INT64_MIN, 0}, {INT64_MAX, 0}), -1);  // no overflow in the comparison
}

TEST(DensityBytes, EncodingsAndScaling) {
  struct Case {
    float x;
    uint8_t density, fraction;
  };
  // The bytes fit x * 128 - 1 for density and x * 256 - 1 for fraction, clamped to 0..255: 0.5
  // gives 63 and 127, and 3.0 as a density would be 383 and stops at 255.
  constexpr Case cases[] = {
      {0.0f, 0, 0}, {1.0f, 127, 255}, {3.0f, 255, 255}, {0.5f, 63, 127}, {-2.0f, 0, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(DensityToByte(k.x), k.density) << k.x;
    EXPECT_EQ(FractionToByte(k.x), k.fraction) << k.x;
  }
  EXPECT_FLOAT_EQ(ByteToFraction(255), 1.0f);
  EXPECT_FLOAT_EQ(ByteToFraction(0), 1.0f / 256);
  EXPECT_EQ(ScaleByDensity(1920, 127), 1920);
  // Byte 63 stands for (63 + 1) / 128, one half, so 1920 becomes 960.
  EXPECT_EQ(ScaleByDensity(1920, 63), 960);
  EXPECT_EQ(ScaleByDensity(3, 0), 1);     // never below 1
  EXPECT_EQ(ScaleByDensity(1001, 63), 501);  // 500.5 rounds up
  EXPECT_EQ(ScaleByDensity(VecI2(1920, 1080), 63), VecI2(960, 540));
  EXPECT_EQ(PlatformCode(), 19);
}

TEST(IDGeneratorTest, HandsOutAndReusesIds) {
  IDGenerator ids;
  EXPECT_EQ(ids.get(), 0u);
  EXPECT_EQ(ids.get(), 1u);
  EXPECT_EQ(ids.get(), 2u);
  // Releasing the newest id lowers the next fresh id back to 2 and leaves the freed list empty.
  ids.release(2);
  EXPECT_EQ(ids.next(), 2u);
  EXPECT_EQ(ids.freedCount(), 0);
  ids.release(0);
  EXPECT_EQ(ids.get(), 0u);
  ids.release(7);  // never handed out
  EXPECT_EQ(ids.next(), 2u);
  EXPECT_EQ(ids.freedCount(), 0);
}

TEST(IDGeneratorTest, ReleasingEveryIdGivesEachBackOnce) {
  IDGenerator ids;
  for (int i = 0; i < 4; ++i) ids.get();
  // The mixed order covers both paths: 0, 2 and 1 are not the newest id when released, 3 is.
  for (uint32_t id : {0u, 2u, 1u, 3u}) ids.release(id);
  bool seen[4] = {};
  for (int i = 0; i < 4; ++i) {
    // The order in which freed ids return is left open; each just has to come back once, before a
    // fresh 4.
    uint32_t id = ids.get();
    ASSERT_LT(id, 4u);
    EXPECT_FALSE(seen[id]) << id;
    seen[id] = true;
  }
  EXPECT_EQ(ids.get(), 4u);
}

TEST(IDGeneratorTest, DoubleReleaseNeverYieldsADuplicate) {
  IDGenerator ids;
  for (int i = 0; i < 3; ++i) ids.get();  // 0 1 2
  ids.release(1);
  ids.release(1);  // second release of the same id
  ids.release(2);  // next becomes 2; freed holds 1
  ids.release(1);  // 1 is next - 1 now, but already free
  // Only 1 and 2 are free here, so the third get has to hand out a fresh id instead of repeating
  // one.
  uint32_t a = ids.get(), b = ids.get(), c = ids.get();
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
  EXPECT_NE(a, 0u);  // 0 is still taken
  EXPECT_NE(b, 0u);
  EXPECT_NE(c, 0u);
}
