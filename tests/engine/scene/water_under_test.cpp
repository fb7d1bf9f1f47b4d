// The under-water pass drawn for real into a 256 x 256 sRGB target and read
// back against a CPU blend of the colour from below at the under-water step,
// once per eye; the shapes that draw nothing; the WATER_UNDER line.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/gpu/metal_device.h"
#include "engine/base/env.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_dump.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_memory.h"
#include "engine/render/blend_object.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "engine/scene/water.h"
#include "tests/engine/render/scene_fixture.h"
#include "tests/support/log_capture.h"

namespace ovtest {
namespace {
using namespace OV;
using ov_test::Rgba;

Vec4 UnderValue(const ShaderParam* p) {
  Vec4 v(0, 0, 0, 0);
  if (p && p->data) std::memcpy(&v, p->data, sizeof(v));
  return v;
}

class WaterUnder : public ov_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // A fatal assert in the base SetUp leaves only that function. Without this check the code
    // below would go on to use a scene that was not set up.
    ASSERT_FALSE(HasFatalFailure());
    Water.create();
    Water.colorUnderwater = Vec(0.1f, 0.6f, 0.3f);
    // The negative x asks for the density of the material block, while 0.2 is used as given, so a
    // single setting covers both rules.
    Water.underDensity = Vec2(-1, 0.2f);
    Renderer.eyeCount = 1;
    Renderer.stereo = false;
  }
  void TearDown() override {
    // Water and Renderer are globals shared between tests. The shape, step and eye settings are
    // put back, and Water is deleted before the base class takes its scene down.
    Water.underShape = WaterUnderShape();
    Water.underStep = 0;
    Water.del();
    Renderer.eyeCount = 1;
    Renderer.eye = 0;
    SceneTest::TearDown();
  }
  // The pass with OV_METAL_TRACE_WATER on, under a capture or not.
  static void DrawTraced(bool capture) {
    // The trace depends on two conditions, the switch and a running capture. Both are turned off
    // again after the draw so that nothing later is traced.
    MetalSetCaptureForTest(capture);
    MetalSwitch.trace_water = 1;
    Water.drawUnderwater();
    MetalSetCaptureForTest(false);
    MetalSwitch.trace_water = 0;
  }
  // The reference: the colour from below over the whole target, once per draw.
  void expectBlend(float step, int draws) {
    // The step goes in as the colour's alpha. With two eyes the pass covers the same target twice,
    // so the second blend starts from the result of the first.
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
    bool blend_phase;  // called as the renderer's blend phase calls it
  } cases[] = {
      {"ball, half under", WaterUnderShape::BALL, 0.5f, 0.5f, 1, false},
      {"plane, past fully under", WaterUnderShape::PLANE, 1.5f, 1, 1, false},
      {"plane, two eyes", WaterUnderShape::PLANE, 0.25f, 0.25f, 2, false},
      {"ball, from the blend phase", WaterUnderShape::BALL, 0.75f, 0.75f, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear({0.8, 0.2, 0.1, 1});
    Water.underShape.type = c.shape;
    Water.underShape.pos = Vec(1, 2, 3);
    Water.underShape.radius = 4;
    Water.underStep = c.step;
    Renderer.eyeCount = c.eyes;
    BlendObject& blend = Water;
    if (c.blend_phase) blend.drawBlend();
    else Water.drawUnderwater();
    EXPECT_EQ(Renderer.eye, -1);
    EXPECT_EQ(Water.lastSet, nullptr);
    EXPECT_FLOAT_EQ(UnderValue(Water.sh.UnderStep).x, c.used);
    const Vec4 density = UnderValue(Water.sh.UnderDensity);
    EXPECT_FLOAT_EQ(density.x, Water.density().x);  // negative: the block's density
    EXPECT_FLOAT_EQ(density.y, 0.2f);
    if (c.shape == WaterUnderShape::BALL) {
      EXPECT_EQ(UnderValue(Water.sh.BallPosRadius).w, 4);
    } else {
      EXPECT_EQ(UnderValue(Water.sh.PlanePos).z, 3);
    }
    expectBlend(c.used, c.eyes);
  }
}

TEST_F(WaterUnder, NoEyesOrNoShapeDrawNothing) {
  clear({0.8, 0.2, 0.1, 1});
  Water.underShape.type = WaterUnderShape::BALL;
  Water.underStep = 1;
  // With a shape but no eyes the pass still runs its course and resets the eye, though nothing is
  // drawn.
  Renderer.eyeCount = 0;
  Water.drawUnderwater();
  EXPECT_EQ(Renderer.eye, -1);

  Water.underShape.type = WaterUnderShape::NONE;
  Renderer.eyeCount = 1;
  // 0 differs from the -1 that a finished pass leaves, so the check below shows that a pass
  // without a shape returns before touching the eye. The final picture check covers both calls.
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
    DrawTraced(traced);
    const std::string prefix = "WATER_UNDER frame=" + std::to_string(MetalFrameNumber()) + " ";
    if (!traced) {
      EXPECT_FALSE(log.hasPrefix("WATER_UNDER"));
      continue;
    }
    char tail[512];
    const Vec4 ambient = UnderValue(MainShader.AmbientColor), night = UnderValue(MainShader.NightShadeColor);
    std::snprintf(tail, sizeof(tail),
                  "step=0.500000000 density=(%.9f, 0.200000003) color=(0.100000001, 0.600000024, 0.300000012) "
                  "ambient=(%.9f, %.9f, %.9f) night=(%.9f, %.9f, %.9f) plane=(0.000000000, 1.500000000, "
                  "0.000000000) normal=(0.000000000, -1.000000000, 0.000000000)",
                  double(Water.density().x), double(ambient.x), double(ambient.y), double(ambient.z),
                  double(night.x), double(night.y), double(night.z));
    EXPECT_TRUE(log.has(prefix + tail)) << log.text();
  }
}

// A dump file: its six header words and what follows.
struct Dump {
  uint32_t header[6] = {};
  std::vector<uint8_t> bytes;
};
// Fails when the file is missing or shorter than the 24-byte header. Whatever follows the header
// is taken as it is, so the caller has to check its length.
bool ReadDump(const std::string& path, Dump& d) {
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(d.header), sizeof(d.header))) return false;
  d.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

TEST_F(WaterUnder, ATracedCaptureDumpsTheTargetsAroundThePass) {
  ImageType depth_type = IMAGE_D32S8X24;
  // Not every device holds the 32-bit depth format with stencil, so the test falls back to the
  // 24-bit one and expects that type in the dump headers.
  if (!MetalPixelFormat(depth_type)) depth_type = IMAGE_D24S8;
  ASSERT_NE(MetalPixelFormat(depth_type), 0) << "a depth-stencil type the device holds";
  MetalTexture* depth = MetalNewRenderTarget(depth_type, ov_test::SceneSize, ov_test::SceneSize);
  ASSERT_NE(depth, nullptr);
  MetalTexture* colour[4] = {target_, nullptr, nullptr, nullptr};
  MetalBindTargets(colour, depth);
  char tmpl[] = "/tmp/ov_water_dump_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string folder = dir + "/dumps";  // made by the first dump
  ScopedEnv dump_dir("OV_METAL_DUMP_DIR", folder.c_str());
  Water.underShape.type = WaterUnderShape::PLANE;
  Water.underStep = 0.5f;

  clear({0.8, 0.2, 0.1, 1});
  // The 5 is the stencil value, expected later in every byte of the stencil dump. It is not zero,
  // so an unwritten plane cannot pass for a correct one.
  MetalClearDepth(5);
  DrawTraced(false);  // the switch without a capture: nothing written
  EXPECT_FALSE(std::filesystem::exists(folder));

  clear({0.8, 0.2, 0.1, 1});
  MetalClearDepth(5);
  // A copy, taken after the clear and before the draw, because expectBlend changes reference_ to
  // the picture after the pass.
  const std::vector<uint8_t> before = reference_;
  LogCapture log;
  DrawTraced(true);
  expectBlend(0.5f, 1);
  const std::vector<uint8_t> after = pixels();

  const uint32_t size = ov_test::SceneSize;
  struct Case {
    const char* file;
    uint32_t magic, type, texel;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"water-under-before.ovfi", MetalDumpMagic, IMAGE_B8G8R8A8_SRGB, 4, before},
      {"water-under-depth.ovfi", MetalDumpMagic, uint32_t(depth_type), 4,
       std::vector<uint8_t>(size * size * 4, 0)},  // reversed depth, cleared to 0
      {"water-under-depth.ovsi", MetalDumpStencilMagic, uint32_t(depth_type), 1,
       std::vector<uint8_t>(size * size, 5)},
      {"water-under-after.ovfi", MetalDumpMagic, IMAGE_B8G8R8A8_SRGB, 4, after},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Dump d;
    ASSERT_TRUE(ReadDump(folder + "/" + c.file, d));
    const uint32_t header[6] = {c.magic, MetalDumpVersion, size, size, c.type, c.texel};
    EXPECT_EQ(std::vector<uint32_t>(d.header, d.header + 6), std::vector<uint32_t>(header, header + 6));
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of a 262144-byte
    // image.
    EXPECT_TRUE(d.bytes == c.bytes);
  }
  const char* type_name = ImageTI(depth_type).name;
  EXPECT_TRUE(log.has("METAL_IMAGE name=water-under-depth size=256x256 type=" + std::string(type_name ? type_name : "?")))
      << log.text();
  // The logged size includes the header: 24 + 256 * 256 * 4 = 262168 bytes.
  EXPECT_TRUE(log.has("METAL_IMAGE_WRITTEN name=water-under-after path=" + folder +
                      "/water-under-after.ovfi bytes=" + std::to_string(24 + size * size * 4)))
      << log.text();

  // The depth texture is unbound, then the pending work is flushed, and only then is the target
  // forgotten and deleted, so nothing still refers to it.
  MetalBindTargets(colour, nullptr);
  MetalFlush();
  MetalForgetTarget(depth);
  MetalDeleteTexture(depth);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ovtest
