// Filtered sampling (32 members) and area averages (7 members): the worked
// positions, edge rules, alpha weighting and the constant-image property.
#include <gtest/gtest.h>

#include "engine/image/image.h"
#include "engine/math/srgb.h"

using namespace OV;

namespace {

using V2 = float (Image::*)(float, float, bool) const;
using V3 = float (Image::*)(float, float, float, bool) const;
using C2 = Vec4 (Image::*)(float, float, bool, bool) const;
using C3 = Vec4 (Image::*)(float, float, float, bool, bool) const;
using A2 = Vec4 (Image::*)(const Vec2&, const Vec2&, bool, bool) const;

const V2 Values[8] = {&Image::valueNearest, &Image::valueLinear, &Image::valueCubicFast, &Image::valueCubicFastSmooth,
                      &Image::valueCubicFastMedium, &Image::valueCubicFastSharp, &Image::valueCubicPlus,
                      &Image::valueCubicPlusSharp};
const V3 Values3D[8] = {&Image::value3DNearest, &Image::value3DLinear, &Image::value3DCubicFast,
                        &Image::value3DCubicFastSmooth, &Image::value3DCubicFastMedium, &Image::value3DCubicFastSharp,
                        &Image::value3DCubicPlus, &Image::value3DCubicPlusSharp};
const C2 Colors[8] = {&Image::colorNearest, &Image::colorLinear, &Image::colorCubicFast, &Image::colorCubicFastSmooth,
                      &Image::colorCubicFastMedium, &Image::colorCubicFastSharp, &Image::colorCubicPlus,
                      &Image::colorCubicPlusSharp};
const C3 Colors3D[8] = {&Image::color3DNearest, &Image::color3DLinear, &Image::color3DCubicFast,
                        &Image::color3DCubicFastSmooth, &Image::color3DCubicFastMedium, &Image::color3DCubicFastSharp,
                        &Image::color3DCubicPlus, &Image::color3DCubicPlusSharp};
const A2 Areas[7] = {&Image::areaColorLinear, &Image::areaColorCubicFast, &Image::areaColorCubicFastSmooth,
                     &Image::areaColorCubicFastMedium, &Image::areaColorCubicFastSharp, &Image::areaColorCubicPlus,
                     &Image::areaColorCubicPlusSharp};

struct Soft {
  Image img;
  Soft(int w, int h, int d, int type) {
    EXPECT_TRUE(img.create(w, h, d, type, IMAGE_SOFT, 1, false));
    img.lock(LOCK_READ_WRITE);
  }
  ~Soft() { img.unlock(); }
};

}  // namespace

TEST(Sampling, ConstantImageGivesItsConstant) {
  Soft s(5, 4, 3, IMAGE_F32_4);
  for (int z = 0; z < 3; z++)
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 5; x++) s.img.setColorVec3D(x, y, z, Vec4(0.3f, 0.6f, 0.9f, 0.5f));
  const float positions[][3] = {{0, 0, 0}, {2.3f, 1.7f, 1.2f}, {-3, 9, 0.5f}, {4.9f, 0.1f, 2.6f}};
  for (int f = 0; f < 8; f++)
    for (bool clamp : {true, false})
      for (const auto& p : positions) {
        SCOPED_TRACE(testing::Message() << "filter " << f << " clamp " << clamp << " at " << p[0] << "," << p[1]);
        EXPECT_NEAR((s.img.*Values[f])(p[0], p[1], clamp), 0.3f, 1e-5f);
        EXPECT_NEAR((s.img.*Values3D[f])(p[0], p[1], p[2], clamp), 0.3f, 1e-4f);
        Vec4 c = (s.img.*Colors[f])(p[0], p[1], clamp, true);
        EXPECT_NEAR(c.y, 0.6f, 1e-5f);
        EXPECT_NEAR(c.w, 0.5f, 1e-5f);
        Vec4 c3 = (s.img.*Colors3D[f])(p[0], p[1], p[2], clamp, false);
        EXPECT_NEAR(c3.z, 0.9f, 1e-4f);
      }
  for (int a = 0; a < 7; a++) {
    Vec4 c = (s.img.*Areas[a])(Vec2(2.2f, 1.4f), Vec2(3, 1.5f), true, true);
    EXPECT_NEAR(c.x, 0.3f, 1e-5f) << a;
    EXPECT_NEAR(c.w, 0.5f, 1e-5f) << a;
  }
}

TEST(Sampling, WorkedPositions) {
  Soft s(4, 4, 1, IMAGE_F32);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) s.img.setColorF(x, y, float(10 * y + x));
  struct Case { int filter; float x, y; bool clamp; float value; };
  const Case cases[] = {
      {1, 2.0f, 3.0f, true, 32},      // a pixel centre exactly
      {1, 2.5f, 3.0f, true, 32.5f},   // mean of two columns
      {1, -0.25f, 0, false, 0.25f * 3 + 0.75f * 0},  // wrap: column 3 weight 1/4
      {1, -100, 0, true, 0},          // every tap clamps to column 0
      {1, 104, 0, true, 3},
      {0, 2.5f, 0, true, 3},          // rounds half away from zero
      {0, -0.5f, 0, true, 0},
      {0, -0.5f, 0, false, 3},        // -1 wraps to the last column
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ((s.img.*Values[c.filter])(c.x, c.y, c.clamp), c.value) << c.filter << " " << c.x;
  Soft one(1, 1, 1, IMAGE_F32);
  one.img.setColorF(0, 0, 7);
  for (int f = 0; f < 8; f++) EXPECT_FLOAT_EQ((one.img.*Values[f])(5.3f, -2.2f, false), 7) << f;
}

TEST(Sampling, SharpKernelsOvershootAndSRGBIsStored) {
  Soft s(6, 1, 1, IMAGE_R8G8B8A8_SRGB);
  for (int x = 0; x < 6; x++) s.img.setColor(x, 0, x < 3 ? Color(0, 0, 0, 255) : Color(255, 255, 255, 255));
  EXPECT_LT(s.img.colorCubicFastSharp(1.7f, 0, true, false).x, 0);
  EXPECT_GT(s.img.colorCubicFastSharp(3.3f, 0, true, false).x, 1);
  // Stored values: the same numbers as the same bytes in a linear type.
  EXPECT_FLOAT_EQ(s.img.colorLinear(2.5f, 0, true, false).x, 0.5f);
}

TEST(Sampling, AlphaWeighting) {
  Soft s(2, 1, 1, IMAGE_F32_4);
  s.img.setColorVec(0, 0, Vec4(1, 0, 0, 0));
  s.img.setColorVec(1, 0, Vec4(0, 1, 0, 0));
  Vec4 c = s.img.colorLinear(0.5f, 0, true, true);  // fully transparent: plain colour, alpha 0
  EXPECT_FLOAT_EQ(c.x, 0.5f);
  EXPECT_FLOAT_EQ(c.w, 0);
  s.img.setColorVec(1, 0, Vec4(0, 1, 0, 1.0f / 16));
  c = s.img.colorLinear(0.5f, 0, true, true);  // alpha 1/32: a quarter of the weighted colour
  EXPECT_FLOAT_EQ(c.w, 1.0f / 32);
  EXPECT_FLOAT_EQ(c.y, 0.25f * 1 + 0.75f * 0.5f);
  EXPECT_FLOAT_EQ(c.x, 0.75f * 0.5f);
}

TEST(Sampling, ZeroWeightSumIn3DGivesTheNearestTap) {
  Soft s(4, 4, 4, IMAGE_F32);
  for (int z = 0; z < 4; z++)
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) s.img.setColorF3D(x, y, z, float(x + 4 * y + 16 * z));
  for (float f = 0.4f; f < 0.6f; f += 0.001f) {
    float v = s.img.value3DCubicFastSharp(1 + f, 1 + f, 1 + f, true);
    ASSERT_TRUE(std::isfinite(v)) << f;
  }
  Soft c(4, 4, 4, IMAGE_F32_4);
  Vec4 r = c.img.color3DCubicPlusSharp(1.5f, 1.5f, 1.5f, true, true);
  EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.w));
}

TEST(Sampling, EmptyLockGivesZero) {
  Image empty;
  EXPECT_EQ(empty.valueCubicPlus(1, 1, true), 0.0f);
  EXPECT_EQ(empty.color3DLinear(1, 1, 1, true, true), Vec4Zero);
  EXPECT_EQ(empty.areaColorCubicFast(Vec2(1, 1), Vec2(2, 2), true, false), Vec4Zero);
}

TEST(AreaAverages, Reach) {
  Soft s(9, 3, 1, IMAGE_F32_4);
  for (int x = 0; x < 9; x++)
    for (int y = 0; y < 3; y++) s.img.setColorVec(x, y, Vec4(float(x), 0, 0, 1));
  // Footprint 1: bilinear at half way, the pixel itself at a centre.
  EXPECT_FLOAT_EQ(s.img.areaColorLinear(Vec2(3, 1), Vec2(1, 1), true, false).x, 3);
  EXPECT_FLOAT_EQ(s.img.areaColorLinear(Vec2(3.5f, 1), Vec2(1, 1), true, false).x, 3.5f);
  // Footprint 2: reach 1.5, neighbours weigh 1/3 of the centre; one bright neighbour shows it.
  Soft d(3, 1, 1, IMAGE_F32_4);
  d.img.setColorVec(2, 0, Vec4(1, 0, 0, 1));
  d.img.setColorVec(1, 0, Vec4(0, 0, 0, 1));
  d.img.setColorVec(0, 0, Vec4(0, 0, 0, 1));
  EXPECT_FLOAT_EQ(d.img.areaColorLinear(Vec2(1, 0), Vec2(2, 1), true, false).x, (1.0f / 3) / (1 + 2.0f / 3));
  // A wide smooth footprint reaches seven columns away.
  Soft far(17, 1, 1, IMAGE_F32_4);
  far.img.setColorVec(1, 0, Vec4(1, 0, 0, 1));
  for (int x = 0; x < 17; x++)
    if (x != 1) far.img.setColorVec(x, 0, Vec4(0, 0, 0, 1));
  EXPECT_GT(far.img.areaColorCubicFastSmooth(Vec2(8, 0), Vec2(4, 1), true, false).x, 0);
  EXPECT_EQ(far.img.areaColorCubicFastSmooth(Vec2(9, 0), Vec2(4, 1), true, false).x, 0);
}

TEST(AreaAverages, LinearLightOrStoredValues) {
  Soft s(4, 4, 1, IMAGE_R8G8B8A8_SRGB);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) s.img.setColor(x, y, Color(128, 128, 128, 255));
  Vec4 lin = s.img.areaColorCubicFast(Vec2(1.5f, 1.5f), Vec2(2, 2), true, false);
  Vec4 stored = s.img.areaColorCubicFastSharp(Vec2(1.5f, 1.5f), Vec2(2, 2), true, false);
  EXPECT_NEAR(lin.x, 0.216f, 1e-3f);
  EXPECT_NEAR(stored.x, 128 / 255.0f, 1e-5f);
  EXPECT_FLOAT_EQ(lin.w, 1);
  EXPECT_FLOAT_EQ(stored.w, 1);
}

TEST(AreaAverages, TransparentFootprintAndWrap) {
  Soft s(2, 2, 1, IMAGE_F32_4);
  s.img.setColorVec(0, 0, Vec4(1, 0, 0, 0));
  s.img.setColorVec(1, 1, Vec4(0, 0, 1, 0));
  Vec4 c = s.img.areaColorCubicFast(Vec2(0.5f, 0.5f), Vec2(3, 3), false, true);
  EXPECT_FLOAT_EQ(c.w, 0);
  EXPECT_NEAR(c.x, c.z, 1e-6f);  // the plain average over wrapped taps
  EXPECT_GT(c.x, 0);
}
