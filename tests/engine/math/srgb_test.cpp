// sRGB and linear light: the formulas, the byte tables and the colour forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/math/srgb.h"

using namespace OV;

// The samples include 0.04045, where the curve changes from a straight line to a power, with
// values on both sides of it, so both branches of each function have to undo one another.
TEST(SRGB, FormulasRoundTrip) {
  for (float x : {0.0f, 0.001f, 0.04045f, 0.2f, 0.5f, 1.0f}) {
    EXPECT_NEAR(LinearToSRGB(SRGBToLinear(x)), x, 1e-5f) << x;
  }
  EXPECT_FLOAT_EQ(SRGBToLinear(0.02f), 0.02f / 12.92f);  // the linear toe
  // On the power branch: ((0.5 + 0.055) / 1.055) ^ 2.4 is about 0.21404.
  EXPECT_NEAR(SRGBToLinear(0.5f), 0.21404f, 1e-4f);
  EXPECT_FLOAT_EQ(SRGBToLinearSigned(-0.5f), -SRGBToLinear(0.5f));
  Vec4 v = SRGBToLinear(Vec4(0.5f, 1, 0, 0.5f));
  EXPECT_FLOAT_EQ(v.w, 0.5f);  // alpha unchanged
}

TEST(SRGB, ByteTables) {
  EXPECT_EQ(SRGBByteToLinear(0), 0.0f);
  EXPECT_EQ(SRGBByteToLinear(255), 1.0f);
  EXPECT_NEAR(SRGBByteToLinear(128), 0.2158605f, 1e-6f);
  struct Case { float linear; uint8_t srgb; };
  // For 0.5 the curve gives about 0.7354, times 255 is 187.5, which rounds to 188. The last two
  // cases lie outside 0..1 and must clamp instead of wrapping in the byte.
  const Case cases[] = {{0, 0}, {1, 255}, {0.5f, 188}, {0.2158605f, 128}, {-3, 0}, {7, 255}};
  for (const Case& c : cases) EXPECT_EQ(LinearToSRGBByte(c.linear), c.srgb) << c.linear;
  EXPECT_EQ(SRGBToLinearByte(1), 255);
  // 0.21404 * 255 is about 54.6, so the result is rounded, not cut off to 54.
  EXPECT_EQ(SRGBToLinearByte(0.5f), 55);
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the
  // conversion; the agreed result is 0.
  EXPECT_EQ(LinearToSRGBByte(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(SRGBToLinearByte(std::numeric_limits<float>::infinity()), 255);
}

TEST(SRGB, ColorForms) {
  // Vec has no alpha, so the colour comes out opaque.
  EXPECT_EQ(LinearToSRGBColor(Vec(0.5f, 0, 1)), Color(188, 0, 255, 255));
  Vec4 c = SRGBColorToLinear(Color(255, 0, 128, 51));
  EXPECT_FLOAT_EQ(c.x, 1);
  EXPECT_FLOAT_EQ(c.w, 0.2f);
  // No curve here: 0.25 * 255 = 63.75 rounds to 64, and the other two components clamp.
  EXPECT_EQ(ColorFromVec(Vec(0.25f, 1.5f, -1)), Color(64, 255, 0, 255));
  EXPECT_FLOAT_EQ(Vec4FromColor(Color(255, 0, 0, 255)).x, 1.0f);
}

// --- The exact forms the display and the images rely on ---

TEST(SRGB, CurveBranchesAtTheirThresholds) {
  EXPECT_EQ(SRGBToLinear(0.04045f), 0.04045f * 0.07739938f) << "0.04045 itself is on the toe";
  // Just past the threshold the power curve lies slightly above the extended toe line, which shows
  // that the branch was taken.
  EXPECT_GT(SRGBToLinear(0.0405f), 0.0405f * 0.07739938f);
  EXPECT_EQ(LinearToSRGB(0.0031308f), 0.0031308f * 12.92f);
  EXPECT_EQ(SRGBToLinearSigned(-0.04045f), -(0.04045f * 0.07739938f));
}

TEST(SRGB, TablesAndTheirEnds) {
  InitColorTables();  // the start-up name; the tables exist before main either way
  InitSRGBTables();
  EXPECT_EQ(ByteToFloatTable[255], 1.0f);
  EXPECT_EQ(ByteToFloatTable[0], 0.0f);
  // The comparison is exact, so the table has to be built by multiplying with this rounded 1/255;
  // another way of computing it could differ in the last bit.
  EXPECT_EQ(ByteToFloatTable[128], 128 * 0.003921569f);
  EXPECT_EQ(SRGBToLinearTable, SRGBByteToLinearTable);
  EXPECT_EQ(SRGBToLinearTable[10], float(10.0 / (255 * 12.92))) << "10/255 is below the threshold";
  const uint8_t low_srgb[3] = {0, 1, 2};
  for (int i = 0; i < 3; i++) EXPECT_EQ(LinearToSRGBByteTable[i], low_srgb[i]) << i;
  EXPECT_EQ(SRGBToLinearByteTable[0], 0);
  EXPECT_EQ(SRGBToLinearByteTable[1], 0);
  EXPECT_EQ(LinearToSRGBByteTable[LinearToSRGBByteEntries - 1], 255);
  EXPECT_EQ(SRGBToLinearByteTable[SRGBToLinearByteEntries - 1], 255);
  EXPECT_EQ(LinearToSRGBByte(1.0f), 255);
  EXPECT_EQ(LinearToSRGBByte(2.0f), 255);
  EXPECT_EQ(LinearToSRGBByte(-1.0f), 0);
}

TEST(SRGB, EveryByteRoundTripsThroughLinear) {
  // In the toe, neighbouring bytes are only 1 / (255 * 12.92), about 0.0003, apart in linear
  // light. A coarser way back would merge dark bytes.
  for (int i = 0; i < 256; i++) EXPECT_EQ(LinearToSRGBByte(SRGBToLinearTable[i]), i) << i;
}

TEST(SRGB, ShaderColorFollowsTheCurrentTable) {
  const Color c(128, 64, 255, 51);
  EXPECT_FALSE(ShaderColorLinear()) << "x/255 at start";
  for (bool linear : {false, true}) {
    SetShaderColorLinear(linear);
    Vec4 white = ShaderColor(Color(255, 255, 255, 255));
    EXPECT_EQ(white.x, 1.0f);
    EXPECT_EQ(white.w, 1.0f);
    Vec4 v = ShaderColor(c);
    EXPECT_EQ(v.x, linear ? SRGBToLinearTable[128] : ByteToFloatTable[128]);
    EXPECT_EQ(v.w, 51 * 0.003921569f) << "alpha never takes the curve";
  }
  // The switch is shared state that outlives this test, so it goes back to the value expected at
  // the start.
  SetShaderColorLinear(false);
  // The switch is off by now, yet the explicit conversion still takes the curve.
  Vec4 l = SRGBToLinear(c);
  EXPECT_EQ(l.y, SRGBToLinearTable[64]);
  EXPECT_EQ(l.w, 51 * 0.003921569f);
}
