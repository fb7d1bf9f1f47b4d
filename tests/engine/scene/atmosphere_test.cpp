// The atmosphere's blend kind and its uploads, its switches, when it and its
// aerial perspective are active, the fallbacks bindLuts binds (read back from
// the headless device), restore and delete, and the capture lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/render/shader_param.h"
#include "engine/scene/atmosphere.h"
#include "engine/scene/scene_install.h"
#include "engine/scene/sky.h"
#include "tests/engine/render/renderer_fixture.h"
#include "tests/support/log_capture.h"

namespace ovtest {
namespace {

// A 240-byte parameter over a buffer of the test's own.
struct BlockParam {
  // The parameter points into this same struct, so a BlockParam must stay where it was built: a
  // copy would still write the first one's bytes.
  ShaderParam param;
  uint8_t bytes[256] = {};
  bool changed = false;
  BlockParam() {
    param.data = bytes;
    param.changed = &changed;
    // 240 bytes are 60 floats; the buffer's last 16 bytes lie outside the parameter.
    param.cpu_size = param.gpu_size = 240;
    param.optimized_translation.setNum(1);
    // One entry that covers all 240 bytes from offset 0, so float i of the block lands at byte 4 *
    // i, which is where at() looks.
    param.optimized_translation[0] = {0, 0, 240};
  }
  // Copies the bytes out with memcpy because the buffer is raw uint8_t storage. An index below 60
  // reads the parameter; above 63 it would leave the buffer.
  float at(int i) const {
    float v;
    std::memcpy(&v, bytes + 4 * i, 4);
    return v;
  }
};

void ResetAtmosphere() {
  // del comes first, while AtmoState still holds its handles; the assignment after it then puts
  // every remaining field back to its default.
  Atmosphere.del();
  AtmoState = AtmosphereFileState();
  Atmosphere.aerial = 1;
  Atmosphere.aerialStrength = 1;
  ForgetAtmosphereSwitches();
  // The cast limits the assignment to the SkySettings part of Sky; members that Sky adds itself
  // are not assigned here.
  static_cast<SkySettings&>(Sky) = SkySettings();
}

class AtmosphereState : public ::testing::Test {
 protected:
  void SetUp() override { ResetAtmosphere(); }
  void TearDown() override { ResetAtmosphere(); }
};

TEST_F(AtmosphereState, BlendKindByTableWithUploadsCounted) {
  BlockParam block;
  AtmoState.blockParam = &block.param;
  // Not in use: every mode gives kind 0, already stored, so nothing is uploaded.
  for (int mode = 0; mode < 20; mode++) Atmosphere.setBlend(BlendMode(mode));
  EXPECT_EQ(AtmoState.uploads, 0);

  AtmoState.inUse = true;
  // Several modes share a kind, and a mode outside the known range, such as 200, gets kind 1 like
  // plain alpha.
  struct Case {
    int mode;
    float kind;
  } cases[] = {{0, 1},  {1, 1},  {2, 3},  {3, 2},  {4, 0},  {5, 2},  {6, 2}, {7, 1},  {8, 1},  {9, 3},
               {10, 2}, {11, 1}, {12, 1}, {13, 0}, {16, 0}, {17, 0}, {18, 1}, {200, 1}, {BLEND_ALPHA, 1}};
  // Starts at 0 because the loop above left kind 0 stored. Over the 19 rows the kind changes 11
  // times, so 11 uploads are counted.
  float last = 0;
  int uploads = 0;
  for (const Case& c : cases) {
    Atmosphere.setBlend(BlendMode(c.mode));
    EXPECT_EQ(AtmoState.block[AtmosphereBlendFloat], c.kind) << "mode " << c.mode;
    if (c.kind != last) uploads++;  // one upload per change of kind, none for the same kind
    EXPECT_EQ(AtmoState.uploads, uploads) << "mode " << c.mode;
    EXPECT_EQ(block.at(AtmosphereBlendFloat), c.kind) << "the parameter holds the block";
    last = c.kind;
  }
  // The block as it was last uploaded is not sent again.
  AtmoState.block[AtmosphereBlendFloat] = 0;
  // The stored kind was just cleared, so alpha (kind 1) counts as a change. Float 3 must arrive
  // with it, which shows that an upload carries the block as it stands and not just the blend
  // float.
  AtmoState.block[3] = 9;
  Atmosphere.setBlend(BLEND_ALPHA);
  EXPECT_EQ(AtmoState.uploads, uploads + 1);
  EXPECT_EQ(block.at(3), 9);
}

TEST_F(AtmosphereState, BlendGoesThroughTheDisplayState) {
  // The display state reaches the atmosphere only through what the install binds; without this
  // call the block would keep its old kind.
  SceneInstall();
  AtmoState.inUse = true;
  D.state.setBlend(BLEND_PREMUL);
  EXPECT_EQ(AtmoState.block[AtmosphereBlendFloat], 3);
  // swapBlend returns the mode it replaces, and it must tell the atmosphere just as setBlend does:
  // kind 3 becomes 0.
  EXPECT_EQ(D.state.swapBlend(BLEND_MUL), BLEND_PREMUL);
  EXPECT_EQ(AtmoState.block[AtmosphereBlendFloat], 0);
  // D outlives this test, so the blend mode is left at alpha for the tests that follow.
  D.state.setBlend(BLEND_ALPHA);
}

// --- On the device (the LUTs are render targets) ---

class AtmosphereLuts : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // An ASSERT that fails in the base SetUp only returns from that function, so the failure has
    // to be checked here before going on.
    ASSERT_FALSE(HasFatalFailure());
    ResetAtmosphere();
  }
  void TearDown() override {
    // Runs before the renderer's teardown, so the images held by the atmosphere are released while
    // the device is still there.
    ResetAtmosphere();
    RendererTest::TearDown();
  }
};

// Everything aerial perspective needs, but the switches.
void MakeAerialPossible(ImageRT& lut) {
  Sky.atmospheric = 1;
  Sky.atmosphereReady = 1;
  AtmoState.passState = 1;
  AtmoState.lutsValid = AtmoState.lutsSecond = true;
  // One texel is enough, since aerialActive is tested here for whether the LUT exists, not for its
  // content. ASSERT needs a function returning void, which is why the helper returns nothing.
  ASSERT_TRUE(lut.createSoft(1, 1, 1, IMAGE_R8G8B8A8));
}

TEST_F(AtmosphereLuts, SwitchesByTable) {
  MakeAerialPossible(Atmosphere.aerialLut);
  // A null pointer leaves the variable unset. Zero, and text without a leading number, switch off;
  // a positive number switches on, even over an aerial field of 0; a negative one gives the same
  // result as an unset one.
  struct Case {
    const char* atmo;
    const char* aerialSwitch;
    uint8_t aerial;
    bool active, aerialActive;
  } cases[] = {
      {nullptr, nullptr, 1, true, true}, {nullptr, nullptr, 0, true, false}, {nullptr, "0", 1, true, false},
      {nullptr, "1", 0, true, true},     {nullptr, "-1", 0, true, false},    {nullptr, "7", 0, true, true},
      {"0", nullptr, 1, false, false},   {"1", nullptr, 1, true, true},      {"-4", "1", 1, true, true},
      {"junk", "junk", 1, false, false}, {" 3", "x9", 1, true, false},       {"", "", 1, false, false},
  };
  for (const Case& c : cases) {
    ScopedEnv atmo("OV_ATMO", c.atmo), aerial("OV_ATMO_AERIAL", c.aerialSwitch);
    // Values once read are remembered, so each change of the environment has to be followed by
    // this call or the row would test the previous row's switches.
    ForgetAtmosphereSwitches();
    Atmosphere.aerial = c.aerial;
    const std::string what = std::string(c.atmo ? c.atmo : "unset") + " / " + (c.aerialSwitch ? c.aerialSwitch : "unset");
    EXPECT_EQ(AtmoSwitch(), c.atmo ? TextToInt(c.atmo) : -1) << what;
    EXPECT_EQ(Atmosphere.active(), c.active) << what;
    EXPECT_EQ(Atmosphere.aerialActive(), c.aerialActive) << what;
  }
}

TEST_F(AtmosphereLuts, WhatSwitchesItOff) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and act on the globals.
    void (*change)();
    // In no row is aerialActive true while active is false. The NaN row matters because a
    // comparison with NaN is false: a test written as "off if strength <= limit" would let it
    // through.
    bool active, aerialActive;
  } cases[] = {
      {"nothing", [] {}, true, true},
      {"a skybox", [] { Sky.image[0].get(Str("box.img")); }, false, false},
      {"sky not atmospheric", [] { Sky.atmospheric = 2; }, false, false},
      {"not ready", [] { Sky.atmosphereReady = 2; }, false, false},
      {"layered clouds drawn", [] { AtmosphereLayeredCloudsDrawn = [] { return true; }; }, false, false},
      {"display setting 3", [] { AtmoState.displaySetting = 3; }, false, false},
      {"no pass state", [] { AtmoState.passState = 0; }, false, false},
      {"LUTs invalid", [] { AtmoState.lutsValid = false; }, false, false},
      {"second LUT flag", [] { AtmoState.lutsSecond = false; }, true, false},
      {"no aerial LUT", [] { Atmosphere.aerialLut.del(); }, true, false},
      {"weak aerial", [] { Atmosphere.aerialStrength = 1.0f / 32768; }, true, false},
      {"NaN aerial", [] { Atmosphere.aerialStrength = __builtin_nanf(""); }, true, false},
      {"renderer switch", [] { Renderer.switchB = 1; }, true, false},
      {"two eyes", [] { Renderer.eyeCount = 2; }, true, false},
  };
  // Both are unset for the whole test, so the environment of whoever runs it cannot change a row.
  ScopedEnv atmo("OV_ATMO", nullptr), aerial("OV_ATMO_AERIAL", nullptr);
  ImageCache().setLoader([](void*, const Str&, void*) { return true; }, nullptr);  // no file behind the skybox
  for (const Case& c : cases) {
    // Starting over for each row means that exactly one condition differs from the working setup.
    ResetAtmosphere();
    MakeAerialPossible(Atmosphere.aerialLut);
    c.change();
    EXPECT_EQ(Atmosphere.active(), c.active) << c.what;
    EXPECT_EQ(Atmosphere.aerialActive(), c.aerialActive) << c.what;
    // ResetAtmosphere does not assign this hook or the two Renderer fields below, so each row puts
    // them back by hand.
    AtmosphereLayeredCloudsDrawn = nullptr;
    Renderer.switchB = 0;
    Renderer.eyeCount = 1;
  }
  ResetAtmosphere();
  ImageCache().setLoader(nullptr, nullptr);
}

TEST_F(AtmosphereState, RestorePutsTheSavedBlockBack) {
  BlockParam block;
  AtmoState.blockParam = &block.param;
  Atmosphere.restore();  // nothing saved
  EXPECT_EQ(AtmoState.uploads, 0);
  AtmoState.savedBlock[7] = 5;
  AtmoState.block[7] = 1;
  // Both flags are raised so that the checks below can see restore clear them.
  Atmosphere.saved = Atmosphere.changed = 1;
  Atmosphere.restore();
  EXPECT_EQ(AtmoState.block[7], 5);
  EXPECT_EQ(block.at(7), 5);
  EXPECT_EQ(Atmosphere.saved, 0);
  EXPECT_EQ(Atmosphere.changed, 0);
  // The saved flag is now 0, so a second restore neither copies nor uploads and the count stays at
  // 1.
  Atmosphere.restore();
  EXPECT_EQ(AtmoState.uploads, 1);
}

TEST_F(AtmosphereState, DelClearsTheHandlesSoNothingWritesThroughThemLater) {
  BlockParam block;
  AtmoState.blockParam = &block.param;
  ShaderImage image;
  AtmoState.transmittance = &image;
  AtmoState.inUse = true;
  // This and the next value are the opposites of what del leaves, so the checks fail if del skips
  // them.
  Atmosphere.lutState = 0;
  Atmosphere.lutFlag = 1;
  Atmosphere.del();
  EXPECT_EQ(AtmoState.blockParam, nullptr);
  EXPECT_EQ(AtmoState.transmittance, nullptr);
  EXPECT_FALSE(AtmoState.inUse);
  EXPECT_EQ(Atmosphere.lutState, 1);
  EXPECT_EQ(Atmosphere.lutFlag, 0);
  // A restore after the display's shader maps went writes nowhere.
  AtmoState.savedBlock[0] = 3;
  // Raised again after del to force the restore path while blockParam is null; the test's buffer
  // must keep its zeros.
  Atmosphere.saved = 1;
  Atmosphere.restore();
  EXPECT_EQ(block.at(0), 0);
  EXPECT_FALSE(Atmosphere.bindLuts()) << "no transmittance handle";
}

uint16_t Half(const std::vector<uint8_t>& bytes, int channel) {
  uint16_t h = 0;
  // Each channel takes two bytes, so channel 3, the alpha, starts at byte 6.
  std::memcpy(&h, bytes.data() + 2 * channel, 2);
  return h;
}

TEST_F(AtmosphereLuts, WithoutLutsWhiteTransmittanceAndBlackElsewhere) {
  ASSERT_TRUE(Renderer.rtCreate());
  ShaderImage trans, multi, sky, aerial;
  // The handles point at locals of this test; the reset in TearDown drops the pointers.
  AtmoState.transmittance = &trans, AtmoState.multiScattering = &multi;
  AtmoState.skyView = &sky, AtmoState.aerial = &aerial;
  ASSERT_TRUE(Atmosphere.bindLuts());
  EXPECT_EQ(trans.get(), &Atmosphere.fallbackWhite);
  for (const ShaderImage* i : {&multi, &sky, &aerial}) EXPECT_EQ(i->get(), &Atmosphere.fallbackBlack);
  // Half floats: 1.0 is 0x3C00.
  const std::vector<uint8_t> white = Pixels(MetalImageTexture(Atmosphere.fallbackWhite));
  const std::vector<uint8_t> black = Pixels(MetalImageTexture(Atmosphere.fallbackBlack));
  // Eight bytes are one texel of four half floats, so each fallback is a single texel.
  ASSERT_EQ(white.size(), 8u);
  ASSERT_EQ(black.size(), 8u);
  for (int c = 0; c < 4; c++) EXPECT_EQ(Half(white, c), 0x3C00) << c;
  for (int c = 0; c < 3; c++) EXPECT_EQ(Half(black, c), 0) << c;
  EXPECT_EQ(Half(black, 3), 0x3C00);
  // The targets bound before are bound again, so later draws do not land in a fallback.
  EXPECT_EQ(Renderer.current.color[0], &Renderer.mainColor);

  // A LUT that exists is bound in place of its fallback.
  ASSERT_TRUE(Atmosphere.skyLut.create(4, 4, IMAGE_F16_4, IMAGE_RT));
  ASSERT_TRUE(Atmosphere.bindLuts());
  EXPECT_EQ(sky.get(), &Atmosphere.skyLut);
  EXPECT_EQ(multi.get(), &Atmosphere.fallbackBlack);
}

TEST_F(AtmosphereLuts, CaptureLines) {
  BlockParam block;
  MakeAerialPossible(Atmosphere.aerialLut);
  ScopedEnv atmo("OV_ATMO", nullptr), aerial("OV_ATMO_AERIAL", nullptr);
  AtmoState.loads = 4;
  // Eighths are exact in binary, so the decimal text in the log can be compared exactly: float 1
  // prints 0.125 and float 59 prints 7.375.
  for (int i = 0; i < AtmosphereBlockFloats; i++) AtmoState.block[i] = float(i) / 8;
  SceneInstall();
  EXPECT_NE(AtmosphereDumpImage, nullptr) << "bound to the backend's capture dump";
  std::vector<std::string> dumped;
  // The hook is a plain function pointer and its lambda cannot capture, so it reaches the local
  // list through this static.
  static std::vector<std::string>* names = nullptr;
  names = &dumped;
  // Must follow SceneInstall, which binds the hook itself and would replace this one.
  AtmosphereDumpImage = [](const ImageRT&, const Str& name) { names->push_back(EncodeUTF8(name).text()); };
  LogCapture log;
  MetalSwitch.trace_atmo = 1;
  SceneTraceAtPresent();
  EXPECT_FALSE(log.contains("METAL_ATMO")) << "no capture, no lines";
  MetalSetCaptureForTest(true);
  SceneTraceAtPresent();
  const std::string frame = std::to_string(MetalFrameNumber());
  EXPECT_TRUE(log.contains("METAL_ATMO_CAPTURE frame=" + frame + " active=1 aerial=1 loads=4")) << log.text();
  std::string values = "METAL_ATMO_PARAMS frame=" + frame + " values=0.000000000000,0.125000000000,0.250000000000,";
  EXPECT_TRUE(log.contains(values)) << log.text();
  EXPECT_TRUE(log.contains(",7.375000000000")) << "the sixtieth value, 59/8";
  // Only the aerial LUT was created, so only one image is dumped.
  EXPECT_EQ(dumped, std::vector<std::string>{"atmo-" + frame + "-aerial"});
  log.clear();
  // An inactive atmosphere still gets its capture line, but no parameter line.
  AtmoState.lutsValid = false;
  SceneTraceAtPresent();
  EXPECT_TRUE(log.contains("METAL_ATMO_CAPTURE frame=" + frame + " active=0 aerial=0 loads=4"));
  EXPECT_FALSE(log.contains("METAL_ATMO_PARAMS"));
  MetalSetCaptureForTest(false);
  MetalSwitch.trace_atmo = 0;
  // The replaced hook would push into a list that dies with this test, so it is unbound.
  AtmosphereDumpImage = nullptr;
}

}  // namespace
}  // namespace ovtest
