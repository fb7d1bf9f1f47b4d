// Colour bytes and floats: the rounding rule, the byte blend and the curves
// of the GUI shadow and the sky's red shift.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/math/color_ops.h"

using namespace OV;

TEST(ColorOps, FloatToBytesRoundHalfUpAndClamp) {
  EXPECT_EQ(ColorFromVec(Vec(1.0f, 0.5f, -0.2f)), Color(255, 128, 0, 255));
  EXPECT_EQ(ColorFromVec4(Vec4(2, 0.1f, 0.002f, 0.5f)), Color(255, 26, 1, 128));
  EXPECT_EQ(ColorGreyAlpha(0.5f, 0.25f), Color(128, 128, 128, 64));
  EXPECT_EQ(ColorSame(1.5f), Color(255, 255, 255, 255));
  EXPECT_EQ(ByteOf(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(VecFromColor(Color(255, 0, 51, 7)).z, 51 * 0.003921569f);
}

// (a x b + 128) / 255: 255 is the identity, 0 absorbs, and the result is
// never more than half a step from the exact product.
TEST(ColorOps, ByteBlendOverAllBytes) {
  for (int a = 0; a < 256; a++) {
    ASSERT_EQ(ByteMul(uint8_t(a), 255), a);
    ASSERT_EQ(ByteMul(0, uint8_t(a)), 0);
    for (int b = 0; b < 256; b++) {
      ASSERT_EQ(ByteMul(uint8_t(a), uint8_t(b)), (a * b + 128) / 255) << a << " x " << b;
      ASSERT_LE(std::abs(ByteMul(uint8_t(a), uint8_t(b)) - a * b / 255.0), 0.51) << a << " x " << b;
    }
  }
}

TEST(ColorOps, Blends) {
  EXPECT_EQ(ColorMul(Color(255, 128, 0, 255), Color(128, 128, 128, 128)), Color(128, 64, 0, 128));
  EXPECT_EQ(ColorMulRGB(Color(255, 128, 0, 255), Color(128, 128, 128, 128)), Color(128, 64, 0, 0));
  EXPECT_EQ(ColorAdd(Color(200, 100, 0, 255), Color(100, 100, 100, 100)), Color(255, 200, 100, 255));
  EXPECT_EQ(ColorBrightness(Color(255, 128, 0, 77), 128), Color(128, 64, 0, 77)) << "alpha kept";
  EXPECT_EQ(ColorScaleRGB(Color(100, 200, 10, 255), 1.5f), Color(150, 255, 15, 0)) << "alpha 0";
  EXPECT_EQ(ColorScaleRGB(Color(100, 200, 10, 255), -1.0f), Color(0, 0, 0, 0));
}

TEST(ColorOps, CallerCurves) {
  EXPECT_EQ(GuiShadowFactor(0), 0.0f) << "exactly, in single precision";
  EXPECT_EQ(GuiShadowFactor(1), 1.0f);
  EXPECT_GT(GuiShadowFactor(0.5f), 0.0f);
  Vec none = RedShiftFactor(0);
  EXPECT_EQ(none.x, 1.0f);
  EXPECT_EQ(none.y, 1.0f);
  EXPECT_EQ(none.z, 1.0f);
  Vec full = RedShiftFactor(1);
  EXPECT_EQ(full.y, 0.0f);
  EXPECT_EQ(full.z, 0.0f);
  Vec half = RedShiftFactor(0.5f);
  EXPECT_FLOAT_EQ(half.y, (std::sqrt(0.5f) - 0.75f) * 0.5f + 0.75f);
}
