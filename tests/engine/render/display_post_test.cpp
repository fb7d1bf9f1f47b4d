// Post effects on a display object: the mode clamps, the screen-space inputs
// and their mesh-shader resets, the tone-map curve, the motion resolution, the
// colour lookup and the screen fade.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/env.h"
#include "engine/render/display.h"
#include "engine/render/post_shaders.h"

using namespace OV;

namespace {

// The hooks below are lambdas without captures, so what they count has to live at namespace scope.
// This counter serves both the mesh-shader hook and the idle-target hook; each test sets it to 0
// before using it.
int resets = 0;
int rt_creates = 0;
int snapshots = 0;
ImageRTC snapshot_targets[2];

TEST(PostModes, SettersClampAndReportChanges) {
  using Setter = bool (DisplayClass::*)(int);
  // Member pointers let one loop put three setters and the fields they write through the same
  // sequence.
  struct Case {
    const char* what;
    Setter set;
    uint8_t DisplayClass::*field;
  };
  const Case cases[] = {{"antiAlias", &DisplayClass::antiAliasMode, &DisplayClass::antiAlias},
                        {"edgeDetect", &DisplayClass::edgeDetectMode, &DisplayClass::edgeDetect},
                        {"ssr", &DisplayClass::ssrMode, &DisplayClass::ssr}};
  for (const Case& c : cases) {
    DisplayClass d;  // no device: nothing loads
    EXPECT_EQ(d.*c.field, 0) << c.what;
    // The result tells whether the stored value changed, not whether the request was in range: 5
    // is stored as 2 and reports true, then 9 also becomes 2 and reports false.
    EXPECT_TRUE((d.*c.set)(5)) << c.what;
    EXPECT_EQ(d.*c.field, 2) << c.what << ": values above 2 become 2";
    EXPECT_FALSE((d.*c.set)(2)) << c.what << ": unchanged";
    EXPECT_FALSE((d.*c.set)(9)) << c.what << ": clamped to the same value";
    EXPECT_TRUE((d.*c.set)(1)) << c.what;
    EXPECT_TRUE((d.*c.set)(-3)) << c.what;
    EXPECT_EQ(d.*c.field, 0) << c.what << ": negative values become 0";
  }
}

TEST(PostModes, ReflectionsOnAndOffResetMeshShadersEachTime) {
  PostShaders.ssrLoaded = true;  // loaded once before: a device draws no file again
  DisplayClass d;
  d.deviceReady = true;
  resets = 0;
  d.meshShadersReset = [] { ++resets; };
  EXPECT_TRUE(d.ssrMode(1));
  EXPECT_TRUE(d.screenSpaceInputs);
  EXPECT_TRUE(d.ssrMode(0));
  EXPECT_FALSE(d.screenSpaceInputs);
  // One reset comes from turning the inputs on and one from turning them off.
  EXPECT_EQ(resets, 2);
  EXPECT_TRUE(PostShaders.ssrLoaded);
  EXPECT_TRUE(d.ssrMode(2));
  EXPECT_EQ(resets, 3);
  EXPECT_FALSE(d.ssrMode(2));
  EXPECT_EQ(resets, 3) << "no change, no reset";
  // PostShaders outlives the display, so the flag is put back for the tests that follow.
  PostShaders.ssrLoaded = false;
}

TEST(PostAmbient, ScreenSpaceInputsFollowTheirSources) {
  // Each case starts from a default display, and its setup changes just the fields that matter.
  // Where an environment variable is given it wins over the field, in both directions: it can
  // switch an effect off or bring it back.
  struct Case {
    const char* what;
    const char* gtao_env;  // null: unset
    const char* history_env;
    void (*setup)(DisplayClass&);
    bool needed;
  };
  const Case cases[] = {
      {"defaults", nullptr, nullptr, [](DisplayClass&) {}, false},
      {"gtao", nullptr, nullptr, [](DisplayClass& d) { d.gtao = true; }, true},
      {"OV_VK_GTAO=0 overrides gtao", "0", nullptr, [](DisplayClass& d) { d.gtao = true; }, false},
      {"OV_VK_GTAO=1 without gtao", "1", nullptr, [](DisplayClass&) {}, true},
      {"OV_VK_GTAO_HISTORY=0", nullptr, "0", [](DisplayClass& d) { d.gtao = true; }, false},
      {"no history weight", nullptr, nullptr, [](DisplayClass& d) { d.gtao = true; d.gtaoHistory = 0; }, false},
      {"OV_VK_GTAO_HISTORY restores a zero weight", nullptr, "0.5",
       [](DisplayClass& d) { d.gtao = true; d.gtaoHistory = 0; }, true},
      {"quality below 0.5", nullptr, nullptr, [](DisplayClass& d) { d.gtao = true; d.gtaoQuality = 126; }, false},
      {"temporal above level 3", nullptr, nullptr,
       [](DisplayClass& d) { d.temporalSupported = true; d.temporalAAOn = true; d.featureLevel = 4; }, true},
      {"temporal at level 3", nullptr, nullptr,
       [](DisplayClass& d) { d.temporalSupported = true; d.temporalUpscaleOn = true; d.featureLevel = 3; }, false},
      {"temporal unsupported", nullptr, nullptr,
       [](DisplayClass& d) { d.temporalAAOn = true; d.featureLevel = 4; }, false},
      {"ambient 2 above level 3", nullptr, nullptr,
       [](DisplayClass& d) { d.ambientMode = 2; d.featureLevel = 4; }, true},
      {"ambient 2 at level 3", nullptr, nullptr, [](DisplayClass& d) { d.ambientMode = 2; d.featureLevel = 3; },
       false},
      {"ambient 1 needs no inputs", nullptr, nullptr,
       [](DisplayClass& d) { d.ambientMode = 1; d.featureLevel = 4; }, false},
      {"ambient 2 without power", nullptr, nullptr,
       [](DisplayClass& d) { d.ambientMode = 2; d.featureLevel = 4; d.ambientPower = 1.0f / 512; }, false},
      {"reflection GI", nullptr, nullptr, [](DisplayClass& d) { d.reflectionGI = true; }, true},
  };
  for (const Case& c : cases) {
    // Both variables have to be in place before ambientUpdate runs. A null unsets the variable, so
    // a value from the surrounding environment can't decide a case.
    ScopedEnv gtao("OV_VK_GTAO", c.gtao_env);
    ScopedEnv history("OV_VK_GTAO_HISTORY", c.history_env);
    DisplayClass d;
    c.setup(d);
    d.ambientUpdate();
    EXPECT_EQ(d.screenSpaceInputs, c.needed) << c.what;
  }
}

TEST(PostAmbient, ActiveNeedsModePowerAndLevel) {
  // Mode 1 works even at level 0, while mode 2 fails at level 3 and works at level 4. The power
  // threshold lies between 1/512, about 0.00195, which counts as off, and 0.002, which counts as
  // on.
  struct Case {
    uint8_t mode;
    float power;
    uint8_t level;
    bool active;
  } const cases[] = {{0, 1, 4, false}, {1, 1, 0, true}, {2, 1, 3, false}, {2, 1, 4, true},
                     {1, 1.0f / 512, 4, false}, {1, 0.002f, 4, true}};
  for (const Case& c : cases) {
    DisplayClass d;
    d.ambientMode = c.mode;
    d.ambientPower = c.power;
    d.featureLevel = c.level;
    // The casts make the stream print numbers; a uint8_t would be printed as a character.
    EXPECT_EQ(d.ambientActive(), c.active) << int(c.mode) << " " << c.power << " " << int(c.level);
  }
}

TEST(PostToneMap, CurveSolvesOrFails) {
  // With contrast c: d = (2t - 1) x TanToSin(c), t' = d x 0.5 / (sqrt(1 - d^2) x c) + 0.5.
  const float d2 = 0.5f * 2 / std::sqrt(5.0f);  // contrast 2, target 0.75
  struct Case {
    float contrast, target;
    bool ok;
    float solved_for;  // the target the curve meets, when ok
  } const cases[] = {
      {0, 1, true, 1},  // no contrast: t unchanged
      {0, 3, true, 3},
      {0, 8, false, 0},  // atan(8x)/x stays below 8
      {1, 5, false, 0},  // 1 - d^2 not above 0
      {1, 1, true, 1},   // d = 1/sqrt 2: t' = 1
      {2, 0.75f, true, d2 * 0.5f / (std::sqrt(1 - d2 * d2) * 2) + 0.5f},
  };
  for (const Case& c : cases) {
    // The start value lies outside the accepted range, so a solve that reports success without
    // writing a result fails the next check.
    float m = -1;
    EXPECT_EQ(ToneMapSolve(c.contrast, c.target, m), c.ok) << c.contrast << " " << c.target;
    if (!c.ok) continue;
    EXPECT_GT(m, 0.0625f);
    EXPECT_LE(m, 16);
    // The result is put back into the equation instead of being compared with a stored root.
    // atan(8m) / m falls as m grows, from about 7.42 at 0.0625 to about 0.098 at 16, so targets
    // outside that span have no root in the range. Target 1 gives m of about 1.487.
    EXPECT_NEAR(std::atan(8 * m) / m, c.solved_for, 1e-4f) << c.contrast << " " << c.target;
  }
}

TEST(PostToneMap, FlagsFollowTheSolveAndTheRequest) {
  DisplayClass d;
  d.toneMap = true;
  // One call sets both flags: available repeats the result of the solve, and active also needs the
  // toneMap request. After a change of target or request the flags are read only once the solve
  // has run again.
  EXPECT_TRUE(d.toneMapSolve());
  EXPECT_TRUE(d.toneMapAvailable);
  EXPECT_TRUE(d.toneMapActive);
  d.toneMapTarget = 5;  // contrast 1: no curve
  EXPECT_FALSE(d.toneMapSolve());
  EXPECT_FALSE(d.toneMapAvailable);
  EXPECT_FALSE(d.toneMapActive);
  d.toneMap = false;
  d.toneMapTarget = 1;
  EXPECT_TRUE(d.toneMapSolve());
  EXPECT_TRUE(d.toneMapAvailable);
  EXPECT_FALSE(d.toneMapActive) << "available but not requested";
}

TEST(PostMotion, ResolutionStoresItsByteAndDropsIdleTargets) {
  // The values checked here fit a byte b that reads back as (b + 1) / 256: 127 gives 128 / 256 =
  // 0.5 and 255 gives 1. Targets are released only when the byte changes, since requests that
  // share a byte give the same resolution.
  DisplayClass d;
  EXPECT_FLOAT_EQ(d.motionRes(), 1.0f / 16);
  EXPECT_FLOAT_EQ(d.ambientColor.x, 0.1102735f);
  resets = 0;
  d.releaseIdleTargets = [] { ++resets; };
  d.motionRes(0.0625f);
  EXPECT_EQ(resets, 0) << "the same byte";
  d.motionRes(0.5f);
  EXPECT_EQ(d.motionResolution, 127);
  EXPECT_FLOAT_EQ(d.motionRes(), 0.5f);
  EXPECT_EQ(resets, 1);
  d.motionRes(0.501f);
  EXPECT_EQ(resets, 1) << "rounds to the same byte";
  // A request above 1 is limited to 1. It still moves the byte from 127, so it counts as a second
  // release.
  d.motionRes(7);
  EXPECT_FLOAT_EQ(d.motionRes(), 1);
  EXPECT_EQ(resets, 2);
}

TEST(PostColorLUT, ChangesReevaluateTheRenderTargetsOnce) {
  DisplayClass d;
  rt_creates = 0;
  d.rtCreateRenderPending = [] { ++rt_creates; };
  d.colorLUT = true;
  d.colorLUTMode = 1;
  d.colorLUTUpdate();
  EXPECT_EQ(rt_creates, 1);
  EXPECT_FALSE(d.colorLUT) << "no lookup is built on this backend";
  // The first update cleared colorLUT, yet this one does nothing: the comparison is made on the
  // mode and profile, not on that flag.
  d.colorLUTUpdate();
  EXPECT_EQ(rt_creates, 1) << "same mode and profile";
  // Going back to mode 0 is a change too, so the targets are evaluated again.
  d.colorLUTMode = 0;
  d.colorLUTUpdate();
  EXPECT_EQ(rt_creates, 2);
}

TEST(PostColorLUTDeathTest, UnboundRenderTargetsAreFatal) {
  DisplayClass d;
  d.colorLUTMode = 3;
  // The mode differs from its initial value, so the update needs the hook, which was left unset
  // here. The statement runs in a child process, and the test process survives.
  EXPECT_DEATH(d.colorLUTUpdate(), "Render targets are not bound");
}

// A fade whose snapshots alternate between two targets, as the pool would.
struct FadeDisplay : DisplayClass {
  FadeDisplay() {
    snapshots = 0;
    // The two targets are shared by all fade tests, so their reference counts start again from 0
    // for each display.
    for (ImageRTC& t : snapshot_targets) t.refs = 0;
    // The post-increment hands out target 0 first and target 1 second, which lets a test tell an
    // old snapshot from a new one.
    fadeSnapshotPending = [](DisplayClass& d) { d.fadeImage = &snapshot_targets[snapshots++ % 2]; };
  }
};

TEST(PostFade, RequestSnapshotsFadesAndClears) {
  FadeDisplay d;
  d.fadeSpeed = 2;
  d.fadeDraw = true;
  // A frame without a request takes no snapshot even with fadeDraw set; otherwise the first
  // requested snapshot would be target 1 and the check below would fail.
  d.fadeFrame();
  d.fadeRequested = true;
  d.fadeFrame();
  EXPECT_FALSE(d.fadeRequested);
  EXPECT_EQ(d.fadeAlpha, 1);
  EXPECT_EQ(d.fadeImage.target(), &snapshot_targets[0]);
  // The fade drops by time x speed: 0.25 x 2 = 0.5.
  d.fadeUpdate(0.25f);
  EXPECT_FLOAT_EQ(d.fadeAlpha, 0.5f);
  d.fadeFrame();

  // A request while fading replaces the image at full opacity.
  d.fadeRequested = true;
  d.fadeFrame();
  EXPECT_EQ(d.fadeAlpha, 1);
  EXPECT_EQ(d.fadeImage.target(), &snapshot_targets[1]);
  EXPECT_EQ(snapshot_targets[0].refs, 0) << "the old snapshot goes back to the pool";

  // 0.5 x 2 = 1 uses up the full opacity in one step. Reaching 0 also has to drop the image, or
  // its target would stay referenced and out of the pool.
  d.fadeUpdate(0.5f);
  EXPECT_EQ(d.fadeAlpha, 0);
  EXPECT_FALSE(d.fadeImage) << "at 0 the fade is cleared";
  EXPECT_EQ(snapshot_targets[1].refs, 0);
  d.fadeUpdate(1);
  EXPECT_EQ(d.fadeAlpha, 0) << "no image: nothing fades";
}

TEST(PostFade, ClearReleasesTheSnapshot) {
  FadeDisplay d;
  d.fadeRequested = true;
  d.fadeFrame();
  // The second frame has no request, so the fade still holds its snapshot when fadeClear is
  // called.
  d.fadeFrame();
  d.fadeClear();
  EXPECT_FALSE(d.fadeImage);
  EXPECT_EQ(d.fadeAlpha, 0);
}

TEST(PostFadeDeathTest, AnUnboundSnapshotIsFatal) {
  DisplayClass d;
  d.fadeRequested = true;
  // A request without the snapshot hook ends the program instead of being skipped.
  EXPECT_DEATH(d.fadeFrame(), "Screen fade snapshot is not bound");
}

}  // namespace
