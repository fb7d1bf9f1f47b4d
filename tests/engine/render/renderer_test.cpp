// The renderer's targets on lavapipe: the main targets with the drawable bound
// as the interface target, the shadow atlas fitted to the texture limit, the
// three creation failures and their lines, target binding and its viewport,
// colour grading's separate targets, and creation's images and camera.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/base/env.h"
#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_pass.h"
#include "engine/image/image_type.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "tests/engine/render/renderer_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace OV;
using ovtest::H;
using ovtest::ParamValue;
using ovtest::RefusedTypes;
using ovtest::RendererTest;
using ovtest::W;

TEST_F(RendererTest, CreatesTheMainTargetsAndLeavesTheDrawableBoundForTheInterface) {
  ScopedEnv init("OV_LOG_INIT", "1");
  ovtest::LogCapture log;
  ASSERT_TRUE(Renderer.rtCreate());
  EXPECT_TRUE(log.has("RendererClass.rtCreate 96x64"));

  RendererClass& r = Renderer;
  EXPECT_EQ(r.mainColor.size, VecI(W, H, 1));
  EXPECT_EQ(r.mainColor.hwType, IMAGE_B8G8R8A8_SRGB);
  EXPECT_EQ(r.mainDepth.size, VecI(W, H, 1));
  EXPECT_EQ(r.mainDepth.type, IMAGE_D32S8X24);
  EXPECT_EQ(r.eyeAdaptation.size, VecI(1, 1, 1));
  EXPECT_EQ(r.eyeAdaptation.type, IMAGE_F32);
  for (ImageRT* c : {r.colorTarget, r.curColor, r.uiColor}) EXPECT_EQ(c, &r.mainColor);
  for (ImageRT* d : {r.depthTarget, r.curDepth, r.uiDepth}) EXPECT_EQ(d, &r.mainDepth);
  EXPECT_EQ(r.current.color[0], &r.mainColor);
  EXPECT_EQ(r.current.depth, &r.mainDepth);
  EXPECT_EQ(ImageRTPool.currentDepth, &r.mainDepth);

  EXPECT_TRUE(MetalDrawableBound()) << "the main colour target is the window's drawable";
  EXPECT_EQ(MetalBoundDepth(), MetalImageTexture(r.mainDepth));
  EXPECT_EQ(r.rtSize, VecI2(W, H));
  EXPECT_EQ(D.renderTarget, VecI2(W, H));
  EXPECT_EQ(ParamValue(MainShader.RTSize), Vec4(1.0f / W, 1.0f / H, W, H));
  EXPECT_EQ(D.viewport.rect, RectI(0, 0, W, H));
  EXPECT_EQ(D.state.context().viewport, RectI(0, 0, W, H));
  EXPECT_TRUE(D.state.clipAllowed) << "the interface target allows clipping";
  EXPECT_FLOAT_EQ(r.screenPerPixel.x, D.screenSize.x / W);
  EXPECT_FLOAT_EQ(r.pixelPerScreen.y, H / D.screenSize.y);
  EXPECT_EQ(MainShader.ShdMap[0]->get(), &r.shadowMap);
  EXPECT_EQ(MainShader.ShdMap[1]->get(), &r.shadowMap1);

  // A clear of the main colour target lands in the drawable.
  r.mainColor.clearCol(Vec4(0.5f, 0, 1, 1));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(MetalReadTexture(*MetalBoundColor(0), bytes));
  ASSERT_EQ(bytes.size(), size_t(W) * H * 4);
  int misses = 0;
  for (size_t i = 0; i < bytes.size(); i += 4)
    misses += bytes[i] != 255 || bytes[i + 1] != 0 || bytes[i + 2] != 188 || bytes[i + 3] != 255;  // B, G, R (sRGB), A
  EXPECT_EQ(misses, 0);
}

TEST_F(RendererTest, ShadowAtlasIsFittedToTheTextureLimit) {
  struct Case {
    int32_t size, limit;
    int32_t effective, x, y;
  };
  const Case cases[] = {
      {2048, 16384, 2048, 4096, 6144},
      {2048, 4096, 1365, 2730, 4095},
      {64, 0, 64, 128, 192},      // no limit known: the device's
      {20000, 100000, 0, 0, 0},   // beyond the device in every depth type: shadows off
  };
  const bool jitter = D.shadowJitter;
  D.shadowJitter = false;  // the filter step is then 2 texels of the map
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " with a limit of " << c.limit);
    D.shadowMapSize = c.size;
    D.maxTextureSize = c.limit;
    Renderer.createShadowMaps();
    EXPECT_EQ(Renderer.shadowMapSize, c.effective);
    EXPECT_EQ(Renderer.shadowMap.is(), c.effective > 0);
    EXPECT_EQ(D.shadowMapPresent, c.effective > 0);
    if (c.effective) {
      EXPECT_EQ(Renderer.shadowMap.size, VecI(c.x, c.y, 1));
      EXPECT_EQ(Renderer.shadowMap.type, IMAGE_D32);
      EXPECT_EQ(Renderer.shadowMap.mode, IMAGE_SHADOW_MAP);
      EXPECT_FLOAT_EQ(D.shadowFilterStep, 2.0f / c.effective) << "the step follows the map as created";
    }
    EXPECT_EQ(Renderer.shadowMap1.size, VecI(256, 384, 1));
    EXPECT_EQ(Renderer.shadowMap1.type, IMAGE_R8);
    Renderer.shadowMap.del();  // the large atlases go at once
  }
  D.shadowJitter = jitter;
}

TEST_F(RendererTest, EachCreationFailureHasItsLineAndFails) {
  struct Case {
    const char* name;
    std::initializer_list<int> refused;
    bool grading;
    const char* line;  // null: none of the lines
  };
  const Case cases[] = {
      {"main colour", {IMAGE_B8G8R8A8_SRGB}, false, nullptr},
      {"depth", {IMAGE_D32S8X24, IMAGE_D24S8}, false, "Can't create the 96x64 depth buffer"},
      {"graded targets", {IMAGE_F16_4, IMAGE_R8G8B8A8_SRGB}, true, "Can't create the main render targets"},
      {"eye adaptation", {IMAGE_F32}, false, "Can't create the eye adaptation target"},
  };
  const char* lines[] = {"Can't create the 96x64 depth buffer", "Can't create the main render targets",
                         "Can't create the eye adaptation target"};
  MetalCaps();  // the device's usage column, which refusing a type edits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D.colorLUT = c.grading;
    ovtest::LogCapture log;
    {
      RefusedTypes refused(c.refused);
      EXPECT_FALSE(Renderer.rtCreate());
    }
    for (const char* l : lines) EXPECT_EQ(log.has(l), c.line && !strcmp(c.line, l)) << l;
    if (c.grading) {
      EXPECT_FALSE(D.colorLUT) << "grading is off without its targets";
      EXPECT_EQ(Renderer.colorTarget, &Renderer.mainColor);
    }
  }
  D.colorLUT = false;
  EXPECT_TRUE(Renderer.rtCreate()) << "the candidates are back after the failures";
  ResetImageUsage();
}

TEST_F(RendererTest, SetTargetsFollowsTheFirstTargetAndKeepsItsSizeWhenNothingIsBound) {
  ASSERT_TRUE(Renderer.rtCreate());
  ImageRTRef small;
  ImageRTKey key;
  key.x = 48;
  key.y = 32;
  key.kind = IMAGERT_SRGBA;
  ASSERT_TRUE(small.find(key));

  Renderer.setTargets(small.target(), nullptr, nullptr, nullptr, nullptr, false);
  EXPECT_EQ(Renderer.rtSize, VecI2(48, 32));
  EXPECT_EQ(ParamValue(MainShader.RTSize), Vec4(1 / 48.0f, 1 / 32.0f, 48, 32));
  EXPECT_FALSE(MetalDrawableBound());
  EXPECT_EQ(MetalBoundColor(0), MetalImageTexture(*small.target()));
  EXPECT_EQ(MetalBoundDepth(), nullptr);
  EXPECT_EQ(D.state.context().viewport, RectI(0, 0, 48, 32));
  EXPECT_FALSE(D.state.clipAllowed) << "clipping only on the interface target";

  // Nothing bound: the size and "RTSize" stay, the viewport is still set.
  D.viewportSet(RectI(4, 4, 10, 10));
  D.state.viewport(RectI(4, 4, 10, 10));
  Renderer.setTargets(nullptr, nullptr, nullptr, nullptr, nullptr, false);
  EXPECT_EQ(Renderer.rtSize, VecI2(48, 32));
  EXPECT_EQ(ParamValue(MainShader.RTSize), Vec4(1 / 48.0f, 1 / 32.0f, 48, 32));
  EXPECT_EQ(D.state.context().viewport, RectI(0, 0, 48, 32));
  EXPECT_EQ(MetalBoundColor(0), nullptr);

  // A custom viewport is the display's screen viewport in the new target's pixels.
  Renderer.setMainTargets();
  EXPECT_TRUE(MetalDrawableBound());
  D.viewportSet(RectI(0, 0, W / 2, H));
  D.viewportFov();
  D.viewportApply();
  Renderer.setTargets(small.target(), nullptr, nullptr, nullptr, nullptr, true);
  EXPECT_EQ(D.state.context().viewport, RectI(0, 0, 24, 32));
  Renderer.setMainTargets();
  EXPECT_EQ(D.state.context().viewport, RectI(0, 0, W, H));
  EXPECT_TRUE(D.state.clipAllowed);
}

TEST_F(RendererTest, ColourGradingDrawsIntoSeparateTargetsThatTheBoundOnesFollow) {
  ASSERT_TRUE(Renderer.rtCreate());
  RendererClass& r = Renderer;
  D.colorLUT = true;
  ASSERT_TRUE(r.rtCreateRender());
  EXPECT_EQ(r.renderColor.size, VecI(W, H, 1));
  EXPECT_EQ(r.renderColor.type, IMAGE_F16_4);
  EXPECT_EQ(r.renderDepth.type, r.mainDepth.type);
  EXPECT_EQ(r.colorTarget, &r.renderColor);
  EXPECT_EQ(r.uiColor, &r.renderColor);
  EXPECT_EQ(r.current.color[0], &r.renderColor);
  EXPECT_EQ(r.current.depth, &r.renderDepth);
  EXPECT_FALSE(MetalDrawableBound());
  EXPECT_EQ(MetalBoundColor(0), MetalImageTexture(r.renderColor));

  // The display's colour lookup re-evaluates them through its seam.
  D.colorLUTMode = 1;
  D.colorLUTUpdate();  // no lookup can be built here: grading goes off
  D.colorLUTMode = 0;
  EXPECT_FALSE(r.renderColor.is());
  EXPECT_FALSE(r.renderDepth.is());
  EXPECT_EQ(r.uiColor, &r.mainColor);
  EXPECT_EQ(r.current.depth, &r.mainDepth);
  EXPECT_TRUE(MetalDrawableBound());
  D.colorLUTUpdate();
}

TEST_F(RendererTest, CreateBindsTheImagesThatExistAndUpdatesTheCamera) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "ov_renderer_images";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data / "Img");
  {
    Image dfg;
    ASSERT_TRUE(dfg.create(8, 4, 1, IMAGE_R8G8, IMAGE_SOFT, 1));
    ASSERT_TRUE(dfg.save(Str((data / "Img" / "Environment DFG.img").string().c_str())));
  }
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(data);
  ScopedEnv init("OV_LOG_INIT", "1");
  ovtest::LogCapture log;
  memset(MainShader.CamMatrix->data, 0, size_t(MainShader.CamMatrix->gpu_size));
  Renderer.create();
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(data);

  EXPECT_TRUE(log.has("RendererClass.create"));
  EXPECT_EQ(GetShaderImage("EnvDFG")->get(), &Renderer.envDfg);
  EXPECT_EQ(Renderer.envDfg.size, VecI(8, 4, 1));
  EXPECT_EQ(GetShaderImage("ImgNoise")->get(), nullptr) << "a missing file leaves it unbound";
  EXPECT_FALSE(Renderer.noise.is());
  EXPECT_EQ(ParamValue(MainShader.CamMatrix).x, 1.0f) << "the camera's axes reach the shaders";
  Renderer.del();
  EXPECT_FALSE(Renderer.envDfg.is());
}

// "EnvMatrix" follows the camera: its axes times the environment's orientation.
TEST_F(RendererTest, TheEnvironmentMatrixFollowsTheCamera) {
  // The parameter's three rows are the matrix's columns (x, y, z of each axis).
  const auto env_axes = [] {
    float rows[12] = {};
    if (MainShader.EnvMatrix->gpu_size >= int(sizeof(rows))) memcpy(rows, MainShader.EnvMatrix->data, sizeof(rows));
    return std::vector<Vec>{{rows[0], rows[4], rows[8]}, {rows[1], rows[5], rows[9]}, {rows[2], rows[6], rows[10]}};
  };
  const Camera saved_cam = ActiveCam;
  const Matrix3 saved_env = D.envOrientation;
  D.envOrientation = Matrix3(Vec(0, 0, -1), Vec(0, 1, 0), Vec(1, 0, 0));  // a quarter turn about y
  ActiveCam.matrix = MatrixDPos(Matrix3Identity, VecD(0, 0, -1));
  Renderer.create();
  EXPECT_EQ(env_axes(), (std::vector<Vec>{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}})) << "an unturned camera: the map's turn";
  // The camera a quarter turn about z; each camera axis is then turned by the map.
  ActiveCam.matrix = MatrixDPos(Matrix3(Vec(0, 1, 0), Vec(-1, 0, 0), Vec(0, 0, 1)), VecD(0, 0, -1));
  ActiveCamChanged();
  EXPECT_EQ(env_axes(), (std::vector<Vec>{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}))
      << "camera axes first, then the map's orientation (the other order gives (0,0,-1), (-1,0,0), (0,1,0))";
  Renderer.del();
  ActiveCam = saved_cam;
  D.envOrientation = saved_env;
}

// The display deletes the main shader before the renderer: what the renderer
// still writes then lands in the main shader's placeholders.
TEST_F(RendererTest, DeletionAfterTheMainShaderWritesIntoItsPlaceholders) {
  ASSERT_TRUE(Renderer.rtCreate());
  Renderer.create();
  MainShader.del();
  EXPECT_EQ(Renderer.material, nullptr) << "the parameters follow the main shader";
  Renderer.setMainTargets();
  EXPECT_EQ(MainShader.RTSize, &MainShader.placeholderParam);
  Renderer.del();
  EXPECT_FALSE(Renderer.mainColor.is());
  EXPECT_FALSE(Renderer.shadowMap.is());
  EXPECT_EQ(Renderer.rtPool.elms(), 0);
}

}  // namespace
