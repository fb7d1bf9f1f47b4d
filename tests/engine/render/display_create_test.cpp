// The display created for real, headless on lavapipe under the validation
// layer, with the tool-made "Main": the creation steps in order, what they
// leave behind, the frame's clear and present read back from the drawable,
// mode changes with their reset, deletion to the backend's shutdown; the
// gamma ramp's arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/env.h"
#include "engine/file/display_lock.h"
#include "engine/geometry/camera.h"
#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_texture.h"
#include "engine/misc/init_step_log.h"
#include "engine/render/display.h"
#include "engine/render/gpu_grass.h"
#include "engine/render/main_shader.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "platform/application.h"
#include "platform/gamma.h"
#include "platform/window.h"

namespace {

using namespace OV;

// Filled by both callbacks, which puts start-up steps and log lines into one sequence. At
// namespace scope, the lambdas reach it without a capture.
std::vector<std::string> Lines;  // the log and the start-up steps, in order

// The tests work on the global display D, so its state must be put back after each one. Creation
// is left to the test body, because several tests first change a setting that creation reads.
class DisplayCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(OV_SHADER_DATA_DIR);  // the tool-made "Main", no scene images
    ShaderMapsDel();
    errors_ = MetalValidationErrors.load();
    Lines.clear();
    InitStepLog = [](const char* step) { Lines.push_back(step); };
    LogCallback = [](const Str& line) {
      // Trailing newlines are stripped so that a line can be compared whole with an expected text.
      std::string text = Str8(line).text();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      Lines.push_back(text);
    };
    D.resolution.set(64, 48);
    D.fullScreen = false;
    D.desktopSize.set(1920, 1080);
    D.desktopWorkArea = RectI(0, 0, 1920, 1040);
    D.window = nullptr;
    D.headless = true;
    // Filled by position, so the order must match the fields of camera_.
    camera_ = {CamMatrix, CamMatrixPrev, CamMatrixInvPos, CamMatrixPrevInvPos, CamDepthOffset};
  }
  // Deletes the display only if the test has not done so. The callbacks stay in place until then,
  // and the validation count is compared afterwards so that errors raised during deletion are
  // caught too.
  void TearDown() override {
    if (D.created()) D.del();
    // The renderer's creation runs the camera update: the camera globals go back.
    CamMatrix = camera_.matrix, CamMatrixPrev = camera_.prev;
    CamMatrixInvPos = camera_.inv_pos, CamMatrixPrevInvPos = camera_.prev_inv_pos;
    CamDepthOffset = camera_.depth_offset;
    for (auto& frame : EyeMatrix)
      for (MatrixDPos& eye : frame) eye = MatrixDPosIdentity;
    InitStepLog = nullptr;
    LogCallback = nullptr;
    EXPECT_EQ(MetalValidationErrors.load(), errors_) << "validation errors";
    // What creation set, back to the constructor's values for the next test.
    D.resolution = D.renderTarget = D.monitorSize = VecI2(0, 0);
    D.maxTextureSize = 0;
    D.featureLevel = 0;
    D.maxAnisotropy = 0;
    D.anisotropy = 16;
    D.gamma = 0;
    D.gammaApplied = false;
    D.viewport = {};
    D.deviceReady = false;
    DisplayMonitors.monitors.clear();
    std::filesystem::current_path(saved_);
  }
  void create() {
    ASSERT_TRUE(D.create());
    ASSERT_TRUE(D.created());
  }
  // The drawable's bytes (B, G, R, A) after the frame's work has finished.
  std::vector<uint8_t> drawable() {
    // Reads whatever is bound as colour target 0, which is the drawable only while the main
    // targets are set.
    MetalTexture* t = MetalBoundColor(0);
    std::vector<uint8_t> bytes;
    EXPECT_NE(t, nullptr);
    if (t) {
      EXPECT_TRUE(MetalReadTexture(*t, bytes));
    }
    return bytes;
  }
  // An empty buffer counts as a mismatch, so a failed read cannot pass as a uniform picture. The
  // expected bytes are given blue first, the reverse of Color's red, green, blue.
  static bool AllPixels(const std::vector<uint8_t>& bgra, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
      if (bgra[i] != b || bgra[i + 1] != g || bgra[i + 2] != r || bgra[i + 3] != a) return false;
    return !bgra.empty();
  }

  struct {
    MatrixDPos matrix, prev;
    Vec inv_pos, prev_inv_pos;
    double depth_offset;
  } camera_;
  // As members, both variables are set before SetUp and restored only after TearDown, so they
  // cover creation and deletion alike.
  ScopedEnv validation_{"OV_METAL_VALIDATION", "1"};
  ScopedEnv logInit_{"OV_LOG_INIT", "1"};
  std::filesystem::path saved_;
  uint32_t errors_ = 0;
};

TEST_F(DisplayCreate, StepsRunInOrderAndLeaveTheDeviceReady) {
  create();
  // The display's own start-up lines, in this order among the others.
  const std::vector<std::string> expected = {"Display.create", "Display.getCaps", "MainShaderClass.create",
                                             "RendererClass.rtCreate 64x48", "InitVtxInd", "RendererClass.create",
                                             "Display.after"};
  // Counts how far the expected list was matched in order, passing over other lines. If InitVtxInd
  // came before the rtCreate line it would be skipped, the count would stop at 4, and the message
  // would name InitVtxInd.
  size_t at = 0;
  for (const std::string& s : Lines) {
    if (at < expected.size() && s == expected[at]) ++at;
  }
  EXPECT_EQ(at, expected.size()) << "missing or out of order: " << (at < expected.size() ? expected[at] : "");
  EXPECT_TRUE(D.isCreated);
  EXPECT_EQ(D.featureLevel, 8);
  EXPECT_EQ(D.maxTextureSize, 16384);
  EXPECT_EQ(D.maxAnisotropy, 16);
  EXPECT_EQ(D.materialCaps, 11);
  EXPECT_EQ(D.mainShaderCaps, 1);
  EXPECT_FALSE(D.lowFeatureLevel());
  EXPECT_EQ(std::string(Str8(D.deviceName).text()), "Vulkan");
  EXPECT_STREQ(DisplayClass::apiName(), "Vulkan");
  EXPECT_EQ(D.stageBias2, -0.5f);
  EXPECT_EQ(D.stageBias3, -0.5f);
  // Points at the display's own lock while the display exists; deletion sets it back to null.
  EXPECT_EQ(DisplayLock, &D.lock);
  // The viewport is the whole target; no scene images in this data folder.
  EXPECT_EQ(D.viewport.rect, RectI(0, 0, 64, 48));
  EXPECT_EQ(D.environmentImage, nullptr);
  EXPECT_FALSE(D.palette.is());
  // Grass range from the defaults 50 and 60: a = 2500, b = 3600.
  EXPECT_FLOAT_EQ(D.grassRangeMulAdd.x, 1.0f / (2500 - 3600));
  EXPECT_FLOAT_EQ(D.grassRangeMulAdd.y, -3600.0f / (2500 - 3600));
  // Headless: no gamma ramp to read, so the identity.
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(D.savedGamma[1][i], i * 257);
}

TEST_F(DisplayCreate, AnisotropyIsClampedToTheDevice) {
  // Set before creation, because that is where the device's limit of 16 is applied.
  D.anisotropy = 200;
  create();
  EXPECT_EQ(D.anisotropy, 16);
}

TEST_F(DisplayCreate, DeleteShutsTheBackendDownWithNothingLive) {
  create();
  D.del();
  EXPECT_FALSE(D.created());
  EXPECT_FALSE(D.isCreated);
  EXPECT_EQ(DisplayLock, nullptr);
  // Both lines are logged while D.del runs and reach Lines through the log callback, in among the
  // others.
  bool shutdown = false, live = false;
  for (const std::string& l : Lines) {
    shutdown |= l.rfind("Metal shutdown: submitted", 0) == 0;
    live |= l.rfind("Metal resources: live=0 ", 0) == 0;
  }
  EXPECT_TRUE(shutdown);
  EXPECT_TRUE(live) << "resources left alive at deletion";
}

TEST_F(DisplayCreate, DeleteEmptiesTheGrassImages) {
  create();
  ASSERT_TRUE(GpuGrass.images[1].create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  ASSERT_TRUE(GpuGrass.image4.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  // Sizes and counters are made nonzero by hand, so the zeros after deletion can only come from
  // the deletion.
  GpuGrass.counters[2] = 5;
  GpuGrass.tiles.setNum(3);
  GpuGrass.indexes.setNum(9000);
  GpuGrass.density = 4;
  D.del();
  EXPECT_FALSE(GpuGrass.images[1].is());
  EXPECT_FALSE(GpuGrass.image4.is());
  EXPECT_EQ(GpuGrass.counters[2], 0);
  EXPECT_EQ(GpuGrass.tiles.elms(), 0);
  EXPECT_EQ(GpuGrass.indexes.elms(), 0);
  EXPECT_EQ(GpuGrass.density, 4) << "the settings stay";
  // Neither D.del nor TearDown resets this global setting, so the test does it for those that
  // follow.
  GpuGrass.density = 2;
}

TEST_F(DisplayCreate, ClearFillsTheDrawableAndFlipPresentsIt) {
  create();
  D.clear(Color(11, 13, 18, 255));
  EXPECT_TRUE(AllPixels(drawable(), 18, 13, 11, 255));
  // The count runs on through the process, so only the difference across the flip is compared.
  const uint32_t presented = MetalFrameCount.presented;
  D.flip();
  EXPECT_EQ(MetalFrameCount.presented, presented + 1);
}

TEST_F(DisplayCreate, ClearWithAPartialViewportDrawsAQuadAndPutsBlendAndScissorBack) {
  create();
  D.clear(Color(0, 0, 0, 255));
  // Blend and scissor get values that the clear's own quad has to replace, which makes a forgotten
  // restore visible afterwards.
  D.state.setBlend(BLEND_ADD);
  D.state.setScissor(true);
  // Right and bottom are exclusive: columns 16 to 47 and rows 8 to 39 turn white. The probes below
  // sit on both sides of each edge.
  D.state.viewport(RectI(16, 8, 48, 40));
  D.clearCol(Vec4(1, 1, 1, 1));
  EXPECT_EQ(D.state.context().blend, BLEND_ADD);
  EXPECT_TRUE(D.state.context().scissor);
  D.state.setScissor(false);
  D.state.viewport(RectI(0, 0, 64, 48));
  const std::vector<uint8_t> px = drawable();
  ASSERT_EQ(px.size(), size_t(64 * 48 * 4));
  // Looks at the blue byte only, enough to tell white from black.
  auto at = [&](int x, int y) { return px[size_t(y * 64 + x) * 4]; };
  EXPECT_EQ(at(16, 8), 255);
  EXPECT_EQ(at(47, 39), 255);
  EXPECT_EQ(at(15, 8), 0);
  EXPECT_EQ(at(48, 39), 0);
  EXPECT_EQ(at(16, 7), 0);
  EXPECT_EQ(at(16, 40), 0);
}

TEST_F(DisplayCreate, ClearWithoutAColourTargetStillClearsDepth) {
  create();
  Renderer.setTargets(nullptr, nullptr, nullptr, nullptr, &Renderer.mainDepth, false);
  ASSERT_NE(MetalBoundDepth(), nullptr);
  const uint64_t before = MetalPassCount.passes;
  D.clear(Color(255, 0, 0, 255));  // no colour target: only depth
  // Clears are held back until a pass needs them; flushing turns the depth clear into a pass of
  // its own, hence exactly one more.
  MetalFlushPendingClears();
  EXPECT_EQ(MetalPassCount.passes, before + 1);
  // The main targets go back before the display is deleted.
  Renderer.setMainTargets();
}

TEST_F(DisplayCreate, EyeAdaptationIsClearedToTheBrightnessAndTargetsComeBack) {
  create();
  ASSERT_NE(Renderer.eyeAdaptation.texture, nullptr);
  auto value = [] {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(MetalReadTexture(*static_cast<MetalTexture*>(Renderer.eyeAdaptation.texture), bytes));
    // Starts at -1, which matches neither expected value, so a read of the wrong size fails the
    // comparison.
    float v = -1;
    if (bytes.size() == 4) memcpy(&v, bytes.data(), 4);
    return v;
  };
  D.resetEyeAdaptation(0.75f);
  // The reset clears a target other than the drawable, so it has to bind the drawable again before
  // it returns.
  EXPECT_TRUE(MetalDrawableBound());
  EXPECT_EQ(value(), 0.75f);
  D.resetEyeAdaptation(-3);  // negative: 0
  EXPECT_EQ(value(), 0.0f);
}

// A window on the X server: its screen's gamma ramp is read at creation, an
// adjustment changes it, and deletion puts the saved ramp back.
TEST_F(DisplayCreate, DeleteRestoresTheGammaRampAfterAnAdjustment) {
  // The application is started only if DISPLAY is set; without a server the test is skipped, not
  // failed.
  if (!EnvGet("DISPLAY") || !platform::ApplicationStart(false)) GTEST_SKIP() << "no X server";
  platform::Window* window = platform::WindowCreate("gamma", 64, 48, 0);
  ASSERT_NE(window, nullptr);
  float before[3][256], now[3][256];
  ASSERT_EQ(platform::GammaTablesRead(window, before[0], before[1], before[2], 256), 256);
  D.window = window;  // the device stays headless; the ramp is the window's screen's
  create();
  // The system's 0 to 1 values are stored as rounded 16-bit ones: 0.5 becomes 32768.
  for (int i : {0, 64, 255}) EXPECT_EQ(D.savedGamma[0][i], uint16_t(before[0][i] * 65535 + 0.5f));
  D.gammaSet(-1);  // p = 1.5
  EXPECT_TRUE(D.gammaApplied);
  ASSERT_EQ(platform::GammaTablesRead(window, now[0], now[1], now[2], 256), 256);
  // On an identity ramp entry 128 is about 0.502, and raised to the power 1.5 it is about 0.356, a
  // drop well beyond the 0.1 asked for.
  EXPECT_LT(now[1][128], before[1][128] - 0.1f) << "the adjustment did not reach the screen";
  // Must come before the window is destroyed, since the saved ramp is put back through that
  // window.
  D.del();
  ASSERT_EQ(platform::GammaTablesRead(window, now[0], now[1], now[2], 256), 256);
  // The tolerance is one 16-bit step, because the ramp was rounded to 16 bits when it was saved.
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 256; i++) ASSERT_NEAR(now[c][i], before[c][i], 1 / 65535.0f) << "channel " << c << " entry " << i;
  EXPECT_EQ(D.gamma, 0.0f);
  // Uses the tables read before creation, which never went through the display's rounding.
  platform::GammaTablesSet(window, before[0], before[1], before[2]);
  platform::WindowDestroy(window);
  D.window = nullptr;
  platform::ApplicationStop();
}

// --- Modes on the created display ---

TEST_F(DisplayCreate, ModeTryWithTheCurrentValuesChangesNothing) {
  create();
  const uint32_t presented = MetalFrameCount.presented;
  // The -1 and 0 sizes and the -1 full screen value keep the current settings, so this asks for
  // the same mode as the explicit call after it.
  EXPECT_EQ(D.modeTry(-1, 0, -1, false), RESET_OK);
  EXPECT_EQ(D.modeTry(64, 48, 0, false), RESET_OK);
  EXPECT_EQ(D.resolution, VecI2(64, 48));
  // No frame was presented, so the calls returned without disturbing the display.
  EXPECT_EQ(MetalFrameCount.presented, presented);
}

TEST_F(DisplayCreate, WithoutAWindowTheResetFailsAndModeSetEnds) {
  create();
  // The reset releases the targets, then cannot switch the display mode.
  EXPECT_EQ(D.modeTry(80, 60, 0, false), RESET_ERROR_SET_DISPLAY_MODE);
  EXPECT_EQ(D.resolution, VecI2(80, 60));  // the requested values stay
  // The flag must be cleared on the failing path too, or the display would go on looking as if a
  // reset were under way.
  EXPECT_FALSE(D.resetting);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test from its beginning, so it creates a display of its own and fails
  // modeTry once before it gets here.
  EXPECT_DEATH(D.modeSet(96, 64, 0), "Can't set display mode: RESET_ERROR_SET_DISPLAY_MODE");
  // Unlike modeSet, mode goes back to the old settings when the new ones fail. Without a window
  // that fails as well, so both messages appear before the program ends.
  EXPECT_DEATH(D.mode(96, 64, 0, false),
               "Can't set new display mode: RESET_ERROR_SET_DISPLAY_MODE\nCan't set old display mode: "
               "RESET_ERROR_SET_DISPLAY_MODE");
}

TEST_F(DisplayCreate, FullScreenWithoutModesEndsCreation) {
  D.fullScreen = true;  // no monitor lists modes, no fallback modes
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Creation is attempted only in the child, so the parent has no display for TearDown to delete.
  EXPECT_DEATH(D.create(), "Valid display mode not found.");
}

// --- Without a device ---

TEST(DisplayModesUncreated, ModeTryStoresTheValuesAndToggleFlips) {
  // A local display, never created: modeTry has nothing to reset, so it stores the values and
  // reports success, while a direct reset reports that there is no device.
  DisplayClass d;
  d.resolution.set(640, 480);
  EXPECT_EQ(d.modeTry(800, 600, 1, false), RESET_OK);
  EXPECT_EQ(d.resolution, VecI2(800, 600));
  EXPECT_TRUE(d.fullScreen);
  EXPECT_EQ(d.densityResolution, VecI2(800, 600));
  d.toggleFullScreen(false);
  EXPECT_FALSE(d.fullScreen);
  EXPECT_EQ(d.reset(), RESET_ERROR_NOT_CREATED);
}

TEST(DisplayModesUncreated, MainMonitorAddsTheWindowFrameMetrics) {
  DisplayClass d;
  d.desktopSize.set(1920, 1080);
  d.desktopWorkArea = RectI(0, 25, 1920, 1080);
  d.windowFrame[0] = VecI2(-1, -28);  // a
  d.windowFrame[1] = VecI2(1, 1);     // b
  d.windowFrame[2] = VecI2(-2, -30);  // c
  d.windowFrame[3] = VecI2(-2, -2);   // d
  RectI full, work;
  VecI2 client, workClient;
  d.mainMonitor(full, work, client, workClient);  // no primary monitor listed: the desktop
  EXPECT_EQ(full, RectI(0, 0, 1920, 1080));
  EXPECT_EQ(work, RectI(0, 25, 1920, 1080));
  // The first offset of a pair is added and the second subtracted: 1920 - 1 - 1 = 1918 wide and
  // 1080 - 28 - 1 = 1051 high. The work area uses the other pair on its height of 1080 - 25 =
  // 1055, giving 1916 by 1023.
  EXPECT_EQ(client, VecI2(1920 - 1 - 1, 1080 - 28 - 1));
  EXPECT_EQ(workClient, VecI2(1920 - 2 - 2, 1055 - 30 - 2));
}

// --- Gamma ---

TEST(DisplayGamma, RampFromTheSystemTables) {
  struct Case {
    const char* what;
    std::vector<float> samples;
    int capacity;
    std::vector<std::pair<int, uint16_t>> entries;  // (i, value)
  };
  // The clipped samples are limited to 0, 0.25 and 1. Entries take a sample without blending, at i
  // * 2 / 255 rounded down: 127 gives sample 0, 128 and 254 give sample 1, and 255 gives sample 2.
  // A sample of 0.25 becomes 16384.
  std::vector<float> ramp256(256), clipped{-0.5f, 0.25f, 1.5f};
  for (int i = 0; i < 256; ++i) ramp256[size_t(i)] = i / 255.0f;
  // No samples, a single one, or more than the capacity all fall back to the identity, i * 257,
  // which takes 255 to exactly 65535. The 256 samples of i / 255 lead to the same numbers by way
  // of the table.
  const Case cases[] = {
      {"none", {}, 0, {{0, 0}, {1, 257}, {255, 65535}}},
      {"one sample", {0.5f}, 256, {{0, 0}, {100, 25700}, {255, 65535}}},
      {"more samples than the capacity", {0, 0, 0}, 2, {{128, 128 * 257}}},
      {"256 samples", ramp256, 256, {{0, 0}, {1, 257}, {128, 32896}, {255, 65535}}},
      {"three samples, clamped", clipped, 3, {{0, 0}, {127, 0}, {128, 16384}, {254, 16384}, {255, 65535}}},
  };
  for (const Case& c : cases) {
    uint16_t out[256];
    GammaRampFromSamples(c.samples.data(), int(c.samples.size()), c.capacity, out);
    for (const auto& [i, v] : c.entries) EXPECT_EQ(out[i], v) << c.what << " entry " << i;
  }
}

// Opposite adjustments give reciprocal exponents, 1.5 and 1 / 1.5, so one undoes the other. An
// exponent above 1 lowers values between 0 and 1, which is why -1 darkens the screen in the window
// test.
TEST(DisplayGamma, ExponentFollowsTheAdjustment) {
  EXPECT_FLOAT_EQ(GammaExponent(0), 1);
  EXPECT_FLOAT_EQ(GammaExponent(-1), 1.5f);  // g = 0.5: 1 + g
  EXPECT_FLOAT_EQ(GammaExponent(1), 1 / 1.5f);  // g = -0.5: 1 / (1 - g)
}

}  // namespace
