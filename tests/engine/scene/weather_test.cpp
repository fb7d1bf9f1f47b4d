// Weather presets and their ranges, the weather's deletion and the volumetric
// fog's reset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/scene/vol_fog.h"
#include "engine/scene/weather.h"

namespace ovtest {
namespace {
using namespace OV;

// Values are compared exactly, so each literal must be the very float the preset holds. The last
// three rows use types with no preset of their own: 7, -1 and 100 must return what preset 0's rows
// list for the same parameters, 0, 0.2 and 2.
TEST(WeatherPreset, ValuesByTable) {
  struct Case {
    int type, param;
    float value;
  } cases[] = {
      {0, 0, 0},      {0, 1, 0.2f},  {0, 3, 1},    {0, 9, 2},     {0, 14, 1},   {1, 0, 0.45f},
      {1, 3, 2.25f},  {2, 13, 0.1f}, {2, 17, 0.65f}, {3, 11, 1},  {3, 12, 0.6f}, {3, 3, 1},
      {4, 9, 14},     {4, 18, 2},    {4, 14, 0.035f}, {5, 11, 2}, {5, 15, 0.95f}, {6, 5, 0.6f},
      {6, 9, 1.5f},   {7, 0, 0},     {-1, 1, 0.2f}, {100, 9, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WeatherPreset(c.type).value(c.param), c.value) << "preset " << c.type << " w" << c.param;
}

TEST(WeatherPreset, OutsideOneToSixIsPresetZero) {
  const WeatherParams zero = WeatherPreset(0);
  for (int type : {7, -1, 1000, INT32_MIN})
    for (int i = 0; i < WeatherParamCount; i++) EXPECT_EQ(WeatherPreset(type).value(i), zero.value(i)) << type;
}

TEST(WeatherPreset, PresetsDifferWhereTheTableSays) {
  const WeatherParams zero = WeatherPreset(0), three = WeatherPreset(3);
  // One flag per parameter index: preset 3 shares only parameters 3, 6, 7, 8 and 18 with preset 0.
  // Checking both ways catches a value changed by mistake as well as one left at preset 0's.
  const bool differs[WeatherParamCount] = {1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  for (int i = 0; i < WeatherParamCount; i++) EXPECT_EQ(three.value(i) != zero.value(i), differs[i]) << "w" << i;
  for (int type = 0; type < WeatherPresetCount; type++) {
    EXPECT_EQ(WeatherPreset(type).value(18) != 0, type == 4) << type;
    // Every preset stays inside the ranges the environment clamps to.
    for (int i = 0; i < WeatherParamCount; i++) {
      const float v = WeatherPreset(type).value(i);
      // A value lies in its range when the clamp hands it back unchanged.
      EXPECT_EQ(WeatherClamp(WeatherParamRange(i), v), v) << "preset " << type << " w" << i;
    }
  }
}

// NaN fails every ordered comparison, so a clamp of plain less-than tests could let it through;
// here it must come out as 0. A range may be open at an end: parameter 3 stops at 0 below yet
// passes 1e6, and 6 returns both -7 and infinity untouched.
TEST(WeatherClamp, RangesAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    int param;
    float in, out;
  } cases[] = {
      {0, 1.5f, 1}, {0, -2, 0}, {0, nan, 0}, {3, -1, 0}, {3, 1e6f, 1e6f}, {3, nan, 0}, {11, 9, 2},
      {6, -7, -7},  {6, inf, inf}, {8, nan, 0}, {16, 0.25f, 0.25f}, {18, -inf, 0},
  };
  for (const Case& c : cases) {
    const float got = WeatherClamp(WeatherParamRange(c.param), c.in);
    EXPECT_FALSE(std::isnan(got)) << "w" << c.param;
    EXPECT_EQ(got, c.out) << "w" << c.param << " from " << c.in;
  }
}

TEST(Weather, DelEmptiesTheImageAndTheCounters) {
  // Without an image created first, the is() check below would pass even if del() did nothing.
  ASSERT_TRUE(Weather.image.createSoft(4, 4, 1, IMAGE_R8G8B8A8));
  WeatherCounters[0] = 3, WeatherCounters[3] = 9;
  Weather.valuesA[0] = 0.5f;
  Weather.del();
  EXPECT_FALSE(Weather.image.is());
  for (int32_t c : WeatherCounters) EXPECT_EQ(c, 0);
  EXPECT_EQ(Weather.valuesA[0], 0.5f);  // settings stay
  Weather.valuesA[0] = 0.35f;
  EXPECT_EQ(Weather.current.value(9), 2);  // the records start at preset 0
}

TEST(VolFog, ResetForgetsThePassStateAndKeepsTheSettings) {
  VolFogClass f;
  // Each slot gets its own number, so the tables below can tell a kept value from a reset one or
  // from one copied out of another slot.
  for (int i = 0; i < 14; i++) f.bytes[i] = uint8_t(10 + i);
  for (int i = 0; i < 16; i++) f.ints[i] = 100 + i;
  f.floats[5] = 123;
  f.cached[1] = 4;
  f.flag = 1;
  f.lists[2].New();
  f.reset();
  // Kept bytes read 10 plus their index. Byte 12 held 22 before the reset and must now read 19,
  // the value of byte 9.
  const struct {
    int at, want;
  } bytes[] = {{0, 10}, {1, 11}, {2, 0}, {8, 0}, {9, 19}, {10, 0}, {11, 0}, {12, 19}, {13, 0}};
  for (const auto& b : bytes) EXPECT_EQ(f.bytes[b.at], b.want) << "byte " << b.at;
  const struct {
    int at, want;
  } ints[] = {{0, 100}, {1, 101}, {2, -1}, {3, 103}, {4, 0}, {5, 105}, {7, 0}, {8, 108}, {11, 0}, {15, 0}};
  for (const auto& i : ints) EXPECT_EQ(f.ints[i.at], i.want) << "int " << i.at;
  EXPECT_EQ(f.floats[5], 123);
  EXPECT_EQ(f.sizes[2], 64);
  EXPECT_EQ(f.color.w, -1);
  for (int32_t c : f.cached) EXPECT_EQ(c, -1);
  EXPECT_EQ(f.flag, 0);
  EXPECT_EQ(f.lists[2].elms(), 0);
}

}  // namespace
}  // namespace ovtest
