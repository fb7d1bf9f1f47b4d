// The under-water pass drawn for real into a 256 x 256 sRGB target and read
// back against a CPU blend of the colour from below at the under-water step,
// once per eye; the shapes that draw nothing; the WATER_UNDER line.
#include <gtest/gtest.h>

#include <string>

#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_memory.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "engine/scene/water.h"
#include "tests/engine/render/scene_fixture.h"
#include "tests/support/log_capture.h"

namespace ovtest {
namespace {
using namespace OV;
using ov_test::Rgba;

Vec4 Value(const ShaderParam* p) {
  Vec4 v(0, 0, 0, 0);
  if (p && p->data) std::memcpy(&v, p->data, sizeof(v));
  return v;
}

class WaterUnder : public ov_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Water.create();
    Water.colorUnderwater = Vec(0.1f, 0.6f, 0.3f);
    Water.underDensity = Vec2(-1, 0.2f);
    Renderer.eyeCount = 1;
    Renderer.stereo = false;
  }
  void TearDown() override {
    Water.underShape = WaterUnderShape();
    Water.underStep = 0;
    Water.del();
    Renderer.eyeCount = 1;
    Renderer.eye = 0;
    SceneTest::TearDown();
  }
  // The reference: the colour from below over the whole target, once per draw.
  void expectBlend(float step, int draws) {
    const Rgba c{Water.colorUnderwater.x, Water.colorUnderwater.y, Water.colorUnderwater.z, step};
    for (int i = 0; i < draws; i++)
      apply(0, 0, ov_test::SceneSize, ov_test::SceneSize, BLEND_ALPHA_FADE_A, [&](int, int) { return c; });
    expectReference();
  }
};

TEST_F(WaterUnder, BallAndPlaneBlendTheColourFromBelowAtTheStep) {
  struct Case {
    const char* what;
    uint8_t shape;
    float step, used;
    int eyes;
  } cases[] = {
      {"ball, half under", WaterUnderShape::BALL, 0.5f, 0.5f, 1},
      {"plane, past fully under", WaterUnderShape::PLANE, 1.5f, 1, 1},
      {"plane, two eyes", WaterUnderShape::PLANE, 0.25f, 0.25f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear({0.8, 0.2, 0.1, 1});
    Water.underShape.type = c.shape;
    Water.underShape.pos = Vec(1, 2, 3);
    Water.underShape.radius = 4;
    Water.underStep = c.step;
    Renderer.eyeCount = c.eyes;
    Water.drawUnderwater();
    EXPECT_EQ(Renderer.eye, -1);
    EXPECT_EQ(Water.lastSet, nullptr);
    EXPECT_FLOAT_EQ(Value(Water.sh.UnderStep).x, c.used);
    const Vec4 density = Value(Water.sh.UnderDensity);
    EXPECT_FLOAT_EQ(density.x, Water.density().x);  // negative: the block's density
    EXPECT_FLOAT_EQ(density.y, 0.2f);
    if (c.shape == WaterUnderShape::BALL) {
      EXPECT_EQ(Value(Water.sh.BallPosRadius).w, 4);
    } else {
      EXPECT_EQ(Value(Water.sh.PlanePos).z, 3);
    }
    expectBlend(c.used, c.eyes);
  }
}

TEST_F(WaterUnder, NoEyesOrNoShapeDrawNothing) {
  clear({0.8, 0.2, 0.1, 1});
  Water.underShape.type = WaterUnderShape::BALL;
  Water.underStep = 1;
  Renderer.eyeCount = 0;
  Water.drawUnderwater();
  EXPECT_EQ(Renderer.eye, -1);

  Water.underShape.type = WaterUnderShape::NONE;
  Renderer.eyeCount = 1;
  Renderer.eye = 0;
  Water.drawUnderwater();
  EXPECT_EQ(Renderer.eye, 0);  // left as it was
  expectReference();
}

TEST_F(WaterUnder, TheLineUnderACaptureWithTheSwitch) {
  Water.underShape.type = WaterUnderShape::PLANE;
  Water.underShape.pos = Vec(0, 1.5f, 0);
  Water.underShape.normal = Vec(0, -1, 0);
  Water.underStep = 0.5f;
  for (bool traced : {false, true}) {
    LogCapture log;
    MetalSetCaptureForTest(traced);
    MetalSwitch.trace_water = 1;
    Water.drawUnderwater();
    MetalSetCaptureForTest(false);
    MetalSwitch.trace_water = 0;
    const std::string prefix = "WATER_UNDER frame=" + std::to_string(MetalFrameNumber()) + " ";
    if (!traced) {
      EXPECT_FALSE(log.hasPrefix("WATER_UNDER"));
      continue;
    }
    char tail[512];
    const Vec4 ambient = Value(MainShader.AmbientColor), night = Value(MainShader.NightShadeColor);
    std::snprintf(tail, sizeof(tail),
                  "step=0.500000000 density=(%.9f, 0.200000003) color=(0.100000001, 0.600000024, 0.300000012) "
                  "ambient=(%.9f, %.9f, %.9f) night=(%.9f, %.9f, %.9f) plane=(0.000000000, 1.500000000, "
                  "0.000000000) normal=(0.000000000, -1.000000000, 0.000000000)",
                  double(Water.density().x), double(ambient.x), double(ambient.y), double(ambient.z),
                  double(night.x), double(night.y), double(night.z));
    EXPECT_TRUE(log.has(prefix + tail)) << log.text();
  }
}

}  // namespace
}  // namespace ovtest
