// Temporal upscaling's start-up switches on a display object: the messages
// each switch gives and the state that results, the scale steps, the mip bias
// and the dynamic step arithmetic with its self-test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/file/log.h"
#include "engine/render/display.h"
#include "engine/render/temporal_config.h"

using namespace OV;

namespace {

// The tests feed switch texts to a DisplayClass or call its setters, then compare its fields and
// logged lines with expected values. LoggedDisplay routes the global LogCallback into the shared
// vector below, so a test finds there what the display reported since that object was made. Switch
// texts that are out of range are refused with a message, while the setters pull such values into
// range. As callback and vector are global, two LoggedDisplay objects must not overlap.
std::vector<std::string> logged;

// A display with default switches, and the lines its configuration logs.
struct LoggedDisplay {
  // The member is built before the constructor body sets the callback and destroyed after the
  // destructor body clears it, so lines logged at those moments are not collected.
  DisplayClass d;
  LoggedDisplay() {
    logged.clear();
    LogCallback = [](const Str& line) {
      std::string s = Str8(EncodeUTF8(line)).text();
      while (!s.empty() && s.back() == '\n') s.pop_back();
      logged.push_back(s);
    };
  }
  ~LoggedDisplay() { LogCallback = nullptr; }
};

constexpr const char* kInvalid = "[TemporalUpscale] invalid environment configuration; temporal upscaling disabled";

TEST(TemporalEnvironment, SwitchesGiveTheirMessagesAndState) {
  struct Case {
    const char* what;
    TemporalEnvText env;
    std::vector<std::string> lines;
    bool upscale;
    int mode;
    float scale;
    bool dynamic;
  };
  // Each pair gives a field of TemporalEnvText, by member pointer, and its text. Fields not listed
  // keep their default, which stands for a switch that is not set.
  auto Env = [](std::initializer_list<std::pair<const char* TemporalEnvText::*, const char*>> set) {
    TemporalEnvText e;
    for (auto& [field, value] : set) e.*field = value;
    return e;
  };
  using T = TemporalEnvText;
  // In fixed mode the scale picks the mode number: 0.75 gives 3, 0.83 gives 4, and 0.9, which is
  // on no step, gives 6. Legacy keeps mode 0 at scale 0.5. One row can log several causes before
  // the closing kInvalid line: dynamic=1 with mode off reports the conflict and then the lack of
  // an enabled mode.
  const Case cases[] = {
      {"nothing set", Env({}), {}, false, 0, 0.5f, false},
      {"a scale alone", Env({{&T::scale, "0.75"}}), {"[TemporalUpscale] mode=fixed scale=0.750 dynamic=0"}, true, 3,
       0.75f, false},
      {"native needs 1", Env({{&T::mode, "native"}, {&T::scale, "0.75"}}),
       {"[TemporalUpscale] native mode requires scale 1.00", kInvalid}, false, 0, 0.5f, false},
      {"native", Env({{&T::mode, "NATIVE"}}), {"[TemporalUpscale] mode=native scale=1.000 dynamic=0"}, true, 5, 1,
       false},
      {"legacy", Env({{&T::mode, "legacy"}}), {"[TemporalUpscale] mode=legacy scale=0.500 dynamic=0"}, true, 0, 0.5f,
       false},
      {"legacy needs 0.5", Env({{&T::mode, "legacy"}, {&T::scale, "0.6"}}),
       {"[TemporalUpscale] legacy mode requires scale 0.50", kInvalid}, false, 0, 0.5f, false},
      {"fixed needs a scale", Env({{&T::mode, "fixed"}}),
       {"[TemporalUpscale] OV_VK_TEMPORAL_MODE=fixed requires OV_VK_TEMPORAL_SCALE", kInvalid}, false, 0, 0.5f, false},
      {"fixed 0.83", Env({{&T::mode, "fixed"}, {&T::scale, "0.83"}}),
       {"[TemporalUpscale] mode=fixed scale=0.830 dynamic=0"}, true, 4, 0.83f, false},
      {"fixed off the steps", Env({{&T::mode, "fixed"}, {&T::scale, "0.9"}}),
       {"[TemporalUpscale] mode=fixed scale=0.900 dynamic=0"}, true, 6, 0.9f, false},
      {"dynamic takes the maximum", Env({{&T::mode, "dynamic"}, {&T::maxScale, "0.75"}}),
       {"[TemporalUpscale] mode=dynamic scale=0.750 dynamic=1"}, true, 3, 0.75f, true},
      {"off", Env({{&T::mode, "off"}}), {"[TemporalUpscale] mode=off scale=1.000 dynamic=0"}, false, 0, 0.5f, false},
      {"unknown word", Env({{&T::mode, "fast"}}),
       {"[TemporalUpscale] invalid OV_VK_TEMPORAL_MODE='fast' (expected off, legacy, fixed, native, or dynamic)",
        kInvalid},
       false, 0, 0.5f, false},
      {"dynamic=yes", Env({{&T::dynamic, "yes"}}),
       {"[TemporalUpscale] invalid OV_VK_TEMPORAL_DYNAMIC='yes' (expected 0 or 1)", kInvalid}, false, 0, 0.5f, false},
      {"dynamic=10", Env({{&T::dynamic, "10"}}),
       {"[TemporalUpscale] invalid OV_VK_TEMPORAL_DYNAMIC='10' (expected 0 or 1)", kInvalid}, false, 0, 0.5f, false},
      {"dynamic against off", Env({{&T::mode, "off"}, {&T::dynamic, "1"}}),
       {"[TemporalUpscale] OV_VK_TEMPORAL_DYNAMIC=1 conflicts with OV_VK_TEMPORAL_MODE='off'",
        "[TemporalUpscale] dynamic resolution requires an enabled temporal mode or explicit scale", kInvalid},
       false, 0, 0.5f, false},
      {"dynamic against fixed", Env({{&T::mode, "fixed"}, {&T::scale, "0.75"}, {&T::dynamic, "1"}}),
       {"[TemporalUpscale] OV_VK_TEMPORAL_DYNAMIC=1 conflicts with OV_VK_TEMPORAL_MODE='fixed'", kInvalid}, false, 0,
       0.5f, false},
      {"dynamic without a mode", Env({{&T::dynamic, "1"}}),
       {"[TemporalUpscale] dynamic resolution requires an enabled temporal mode or explicit scale", kInvalid}, false,
       0, 0.5f, false},
      {"dynamic with a scale", Env({{&T::scale, "0.75"}, {&T::dynamic, "1"}}),
       {"[TemporalUpscale] mode=dynamic scale=0.750 dynamic=1"}, true, 3, 0.75f, true},
      {"range crossed", Env({{&T::minScale, "0.9"}, {&T::maxScale, "0.6"}}),
       {"[TemporalUpscale] OV_VK_TEMPORAL_MIN_SCALE=0.900 exceeds OV_VK_TEMPORAL_MAX_SCALE=0.600", kInvalid}, false,
       0, 0.5f, false},
      {"debug 2.5", Env({{&T::debug, "2.5"}}), {kInvalid}, false, 0, 0.5f, false},
      {"empty scale", Env({{&T::scale, ""}}), {"[TemporalUpscale] OV_VK_TEMPORAL_SCALE is empty", kInvalid}, false, 0,
       0.5f, false},
      {"scale not a number", Env({{&T::scale, "0.7x"}}),
       {"[TemporalUpscale] invalid OV_VK_TEMPORAL_SCALE='0.7x'", kInvalid}, false, 0, 0.5f, false},
      {"scale nan", Env({{&T::scale, "nan"}}), {"[TemporalUpscale] invalid OV_VK_TEMPORAL_SCALE='nan'", kInvalid},
       false, 0, 0.5f, false},
      {"scale outside", Env({{&T::scale, "1.5"}}),
       {"[TemporalUpscale] OV_VK_TEMPORAL_SCALE=1.500 is outside 0.500..1.000", kInvalid}, false, 0, 0.5f, false},
      {"target outside", Env({{&T::targetMs, "0.05"}}),
       {"[TemporalUpscale] OV_VK_TEMPORAL_TARGET_MS=0.050 is outside 0.100..1000.000", kInvalid}, false, 0, 0.5f,
       false},
      {"rise outside", Env({{&T::risePerSecond, "-1"}}),
       {"[TemporalUpscale] OV_VK_TEMPORAL_RISE_PER_SECOND=-1.000 is outside 0.000..10.000", kInvalid}, false, 0,
       0.5f, false},
  };
  for (const Case& c : cases) {
    LoggedDisplay ld;
    ld.d.temporalEnvironment(c.env);
    EXPECT_EQ(logged, c.lines) << c.what;
    EXPECT_EQ(ld.d.temporalUpscale(), c.upscale) << c.what;
    EXPECT_EQ(ld.d.dynamicResolution(), c.dynamic) << c.what;
    // With upscaling off, mode and scale are not compared, so the 0 and 0.5f in those rows are
    // only fillers; the off row itself logs scale=1.000.
    if (c.upscale) {
      EXPECT_EQ(ld.d.temporalMode, c.mode) << c.what;
      EXPECT_FLOAT_EQ(ld.d.temporalScale, c.scale) << c.what;
    }
  }
}

TEST(TemporalEnvironment, ValidValuesAreStored) {
  LoggedDisplay ld;
  TemporalEnvText e;
  e.targetMs = "8";
  e.minScale = "0.6";
  e.maxScale = "0.9";
  e.hysteresisMs = "0";
  e.fallPerSecond = "1.25";
  e.debug = "3";
  ld.d.temporalEnvironment(e);
  // The message is built only when the check fails, which is when logged has an entry, so an empty
  // vector is not indexed.
  EXPECT_TRUE(logged.empty()) << logged[0];
  EXPECT_FLOAT_EQ(ld.d.dynamicTargetMs, 8);
  EXPECT_FLOAT_EQ(ld.d.dynamicMinScale, 0.6f);
  EXPECT_FLOAT_EQ(ld.d.dynamicMaxScale, 0.9f);
  EXPECT_FLOAT_EQ(ld.d.dynamicHysteresisMs, 0);
  EXPECT_FLOAT_EQ(ld.d.dynamicFallPerSecond, 1.25f);
  EXPECT_EQ(ld.d.temporalDebug, 3);
}

TEST(TemporalSettings, ScaleStepsMipBiasAndSetters) {
  // A scale must lie very close to a step to count as one: 0.6704 still gives 2, but 0.6706
  // already gives 6, the number for scales between steps.
  const std::pair<float, int> steps[] = {{0.5f, 1}, {0.6704f, 2}, {0.6706f, 6}, {0.75f, 3},
                                         {0.83f, 4}, {1.0f, 5},    {0.9f, 6}};
  for (auto [scale, step] : steps) EXPECT_EQ(TemporalModeOfScale(scale), step) << scale;

  // The results fit log2(scale), which is -1 at 0.5, counted when the first argument is true, plus
  // -0.5 when the third is true: -1 - 0.5 = -1.5, then -0.5, then 0.
  EXPECT_FLOAT_EQ(TemporalMipBias(true, 0.5f, true), -1.5f);
  EXPECT_FLOAT_EQ(TemporalMipBias(false, 0.5f, true), -0.5f);
  EXPECT_FLOAT_EQ(TemporalMipBias(true, 1.0f, false), 0);

  DisplayClass d;
  EXPECT_FALSE(d.temporalModeScale(0, 0.5f)) << "unchanged";
  // Both arguments are limited, 9 to 6 and 2.0 to 1.0. The mode is not worked out from the scale,
  // since 1.0 would give 5.
  EXPECT_TRUE(d.temporalModeScale(9, 2.0f));
  EXPECT_EQ(d.temporalMode, 6);
  EXPECT_FLOAT_EQ(d.temporalScale, 1.0f);
  // 0.2 is raised to 0.5 and the crossed ends are put in order, whereas the switch texts refuse a
  // crossed range.
  d.dynamicScaleRange(0.9f, 0.2f);
  EXPECT_FLOAT_EQ(d.dynamicMinScale, 0.5f);
  EXPECT_FLOAT_EQ(d.dynamicMaxScale, 0.9f);
  d.dynamicResolution(true);
  EXPECT_FLOAT_EQ(d.temporalScale, 0.9f) << "limited to the range";
  EXPECT_EQ(d.temporalMode, 6);
  d.temporalDebugMode(7);
  EXPECT_EQ(d.temporalDebug, 4);
}

TEST(TemporalSettings, ShadowJitterFollowsTheNativeState) {
  DisplayClass d;
  d.resolution.set(1280, 760);
  d.shadowMapSize = 2048;
  // Only this update is called by hand; later changes of the step must come from the setters
  // themselves. The step is 4 or 2 divided by the shadow map size.
  d.shadowJitterUpdate();
  EXPECT_FLOAT_EQ(d.shadowFilterStep, 4.0f / 2048) << "no upscaling: jitter on";
  d.temporalUpscale(true);
  EXPECT_FLOAT_EQ(d.shadowFilterStep, 2.0f / 2048) << "upscaling below the full size";
  d.temporalAA(true);
  d.temporalModeScale(5, 1.0f);
  EXPECT_FLOAT_EQ(d.shadowFilterStep, 4.0f / 2048) << "native: the flip recomputes it";
  d.temporalDebugMode(1);
  EXPECT_FLOAT_EQ(d.shadowFilterStep, 2.0f / 2048) << "a debug view leaves the native state";
}

TEST(TemporalSelfTest, StepArithmetic) {
  int32_t cases = 0;
  // The argument receives the number of cases run. If that number changes, the log line expected
  // at the end of this test has to change with it.
  EXPECT_EQ(TemporalSelfTestFailures(cases), 0);
  EXPECT_EQ(cases, 19);
  // Rounding goes back towards the old scale, so a step stays within its limit: 0.65625 + 0.02 =
  // 0.67625 becomes 43/64 = 0.671875, and 0.65625 - 0.07 = 0.58625 becomes 38/64 = 0.59375.
  EXPECT_FLOAT_EQ(TemporalDynamicStep(0.65625f, 4.0f, 0.02f, 0.07f), 0.671875f) << "0.02 up, rounded down";
  EXPECT_FLOAT_EQ(TemporalDynamicStep(0.65625f, 0.25f, 0.02f, 0.07f), 0.59375f) << "0.07 down, rounded up";
  EXPECT_FLOAT_EQ(TemporalDynamicStep(0.5f, 0.25f, 0.02f, 0.07f), 0.5f) << "never below 0.5";
  EXPECT_FLOAT_EQ(TemporalDynamicStep(1.0f, 4.0f, 0.02f, 0.07f), 1.0f) << "never above 1";

  LoggedDisplay ld;
  TemporalEnvText e;
  e.selftest = "1";
  ld.d.temporalEnvironment(e);
  EXPECT_EQ(logged, std::vector<std::string>{"Vulkan temporal dynamic-resolution self-test: PASS cases=19"});
}

TEST(TemporalSettingsDeathTest, HistoryResetWhileRenderingEndsTheProgram) {
  // The block runs in a child process, so neither the flag nor the exit reaches other tests. The
  // path and line number are part of the text that must match.
  EXPECT_DEATH(
      {
        DisplayClass d;
        d.rendering = true;
        d.temporalReset();
      },
      "'D.temporalReset' called during rendering\nFile: \"Engine/Source/Graphics/Display\"\nLine: 4469");
}

}  // namespace
