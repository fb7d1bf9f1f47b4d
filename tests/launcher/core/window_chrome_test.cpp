/*
 * Covers the choice of scale and frame, the geometry helpers, and the frame-by-frame placement of
 * the launcher window. The first tests call functions that take their input as arguments. The
 * placement tests share a fixture that installs a fake host, display and interface and then calls
 * updateWindowPlacement once per frame: the first frame places the window, later ones follow drags
 * and the drawable size. Placement state outlives a single call, so it is reset around each of
 * these tests.
 */
#include "launcher/core/window_chrome.h"

#include <gtest/gtest.h>

#include "launcher/core/display_service.h"
#include "launcher/core/recording_ui.h"
#include "tests/launcher/core/launcher_test_env.h"

namespace ivn {
namespace {

using testing::FakeHost;
using testing::ScopedEnv;

TEST(WindowChrome, ScaleFollowsTheWorkAreaInQuarterSteps) {
  struct Case {
    int rows;
    float scale;
  };
  // Taking 2160 rows at 1.5 as the measure, 1600 rows would give about 1.11 and stay at 1, and
  // 3600 would give 2.5 but stop at 2. 875 rows do not shrink the window below 1.
  const Case cases[] = {{1600, 1.0f}, {1800, 1.25f}, {2160, 1.5f}, {875, 1.0f}, {3600, 2.0f}, {1080, 1.0f}};
  for (const Case& c : cases) {
    ScaleChoice choice = launcherScaleFor(nullptr, false, c.rows, 0);
    EXPECT_FLOAT_EQ(choice.scale, c.scale) << c.rows;
    EXPECT_EQ(choice.reason, "work area " + std::to_string(c.rows) + " rows");
  }
  EXPECT_FLOAT_EQ(launcherScaleFor(nullptr, false, 0, 2160).scale, 1.5f);  // the desktop when no work area
  EXPECT_EQ(launcherScaleFor(nullptr, false, 0, 0).reason, "no desktop size");
}

TEST(WindowChrome, ScaleVariableWinsOnlyInsideItsRange) {
  struct Case {
    const char* value;
    float scale;
    const char* reason;
  };
  // 0.5 and 3 are the ends of the range and still count; a value outside it, or one that is no
  // number, is ignored rather than clamped, and the work area decides.
  const Case cases[] = {
      {"3", 3.0f, "IVN_LAUNCHER_SCALE"},   {"0.5", 0.5f, "IVN_LAUNCHER_SCALE"},
      {"1.75", 1.75f, "IVN_LAUNCHER_SCALE"}, {"0.4", 1.5f, "work area 2160 rows"},
      {"3.5", 1.5f, "work area 2160 rows"}, {"big", 1.5f, "work area 2160 rows"},
  };
  for (const Case& c : cases) {
    ScaleChoice choice = launcherScaleFor(c.value, false, 2160, 0);
    EXPECT_FLOAT_EQ(choice.scale, c.scale) << c.value;
    EXPECT_EQ(choice.reason, c.reason) << c.value;
  }
  EXPECT_EQ(launcherScaleFor(nullptr, true, 2160, 0).reason, "harness");
}

TEST(WindowChrome, ChromeFromTheFirstCharacterOfTheVariable) {
  struct Case {
    const char* value;
    bool borderless;
    const char* reason;
  };
  const Case cases[] = {
      {nullptr, true, "default"},
      {"yes", true, "default"},
      {"1", false, "IVN_LAUNCHER_OS_FRAME=1"},
      {"10", false, "IVN_LAUNCHER_OS_FRAME=1"},
      {"0", true, "IVN_LAUNCHER_OS_FRAME=0 (forced, bypasses the known-bad list)"},
  };
  for (const Case& c : cases) {
    ChromeChoice choice = chromeFor(c.value);
    EXPECT_EQ(choice.borderless, c.borderless);
    EXPECT_STREQ(choice.reason, c.reason);
  }
}

TEST(WindowChrome, GeometryTexts) {
  EXPECT_STREQ(OV::Str8(formatRectI(OV::RectI(-10, 20, 1270, 780))).text(), "(-10,20)-(1270,780) 1280x760");
  // 1280 units x 1.25 x 2 = 3200 pixels.
  EXPECT_EQ(windowPixels(1.25f, 2.0f, LauncherWindowWidth), 3200);
  EXPECT_EQ(windowPixels(1.25f, 1.0f, LauncherWindowHeight), 950);
  OV::VecI2 target;
  ASSERT_TRUE(centredPosition(OV::RectI(0, 25, 1920, 1080), 1280, 760, target));
  EXPECT_EQ(target.x, 320);
  EXPECT_EQ(target.y, 173);  // centre 552.5 rounds away from zero to 553
  ASSERT_TRUE(centredPosition(OV::RectI(-1921, 0, 0, 1080), 101, 100, target));
  // The centre -960.5 rounds away from zero to -961, and half of 101 is cut to 50, giving -1011.
  EXPECT_EQ(target.x, -961 - 50);
  // An empty work area or a window without width has no usable centre, so the call reports false.
  EXPECT_FALSE(centredPosition(OV::RectI(0, 0, 0, 1080), 100, 100, target));
  EXPECT_FALSE(centredPosition(OV::RectI(0, 0, 1920, 1080), 0, 100, target));
}

// The display's drawable size for the drag strip and the backing ratio.
class SizedDisplay : public AbsentDisplay {
 public:
  int width() const override { return w; }
  int height() const override { return h; }
  // Equal to the window's size in units, so the backing ratio is 1 until a test changes w.
  int w = 1280, h = 760;
};

// Connects the fakes before a test and disconnects them in TearDown, because the global pointers
// must not outlast the members they point to.
class WindowPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetWindowPlacement();
    host.workArea = OV::RectI(0, 0, 1920, 1080);
    setAppHost(&host);
    setDisplayService(&screen);
    setLauncherUi(&ui);
  }
  void TearDown() override {
    setAppHost(nullptr);
    setDisplayService(nullptr);
    setLauncherUi(nullptr);
    resetWindowPlacement();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) updateWindowPlacement();
  }

  // Both variables are held unset so that the surrounding shell cannot steer the placement; a test
  // overrides them with a ScopedEnv of its own.
  ScopedEnv pos{"IVN_LAUNCHER_WINDOW_POS", std::nullopt};
  ScopedEnv selfTest{"IVN_LAUNCHER_WINDOW_SELFTEST", std::nullopt};
  FakeHost host;
  SizedDisplay screen;
  RecordingUi ui;
};

TEST_F(WindowPlacementTest, FirstFrameCentresOnceAndLeavesACentredWindowAlone) {
  frames(3);
  ASSERT_EQ(host.moves.size(), 1u);
  EXPECT_EQ(host.pos.x, 320);
  EXPECT_EQ(host.pos.y, 160);

  // After the reset placement runs again, but the window already stands at (320,160), so no move
  // is sent.
  resetWindowPlacement();
  host.moves.clear();
  frames(1);
  EXPECT_TRUE(host.moves.empty());
}

TEST_F(WindowPlacementTest, PositionVariableWinsAndABadOneCentres) {
  {
    ScopedEnv at("IVN_LAUNCHER_WINDOW_POS", "-5,40");
    frames(1);
    EXPECT_EQ(host.pos.x, -5);
    EXPECT_EQ(host.pos.y, 40);
  }
  resetWindowPlacement();
  ScopedEnv bad("IVN_LAUNCHER_WINDOW_POS", "left");
  frames(1);
  EXPECT_EQ(host.pos.x, 320);
}

TEST_F(WindowPlacementTest, BorderlessWindowFollowsADragOfItsTopStrip) {
  frames(1);  // placement
  ui.pointerOnDragStrip = true;
  host.mouse = OV::VecI2(600, 20);
  // The screen position agrees with the window at (320,160) plus the pointer at (600,20) inside
  // it.
  host.cursor = OV::VecI2(920, 180);
  host.button = 3;  // down and pushed
  frames(1);
  host.button = 1;
  host.cursor = OV::VecI2(1000, 150);
  frames(1);
  EXPECT_EQ(host.pos.x, 320 + 80);
  EXPECT_EQ(host.pos.y, 160 - 30);
  size_t moved = host.moves.size();
  frames(1);  // the same cursor: no new move
  EXPECT_EQ(host.moves.size(), moved);
  host.button = 0;
  frames(1);
  host.cursor = OV::VecI2(0, 0);
  frames(1);  // released: no longer follows
  EXPECT_EQ(host.pos.x, 400);
}

TEST_F(WindowPlacementTest, NoDragOnAControlBelowTheStripOrWithTheSystemFrame) {
  frames(1);
  host.cursor = OV::VecI2(920, 180);
  // One press, a 50-pixel move and a release. It ends with the button up, so the next call is a
  // new attempt to drag.
  auto pressAndMove = [&] {
    host.button = 3;
    frames(1);
    host.button = 1;
    host.cursor.x += 50;
    frames(1);
    host.button = 0;
    frames(1);
  };
  host.mouse = OV::VecI2(600, 20);
  ui.pointerOnDragStrip = false;  // a control inside the strip
  pressAndMove();
  host.mouse = OV::VecI2(600, 44);  // just below the 44-unit strip
  ui.pointerOnDragStrip = true;
  pressAndMove();
  borderlessChrome = false;
  host.mouse = OV::VecI2(600, 20);
  pressAndMove();
  EXPECT_EQ(host.moves.size(), 1u);  // only the centring
}

TEST_F(WindowPlacementTest, BackingScaleFollowsThePlausibleDrawableRatio) {
  screen.w = 2560;
  frames(1);
  EXPECT_FLOAT_EQ(backingScale, 2.0f);
  EXPECT_FLOAT_EQ(windowDpScale().first, 2.0f * launcherScale);
  // 2570 / 1280 is about 2.008, only 0.008 away from the stored ratio, so the old value stays.
  screen.w = 2570;  // below the 0.02 step
  frames(1);
  EXPECT_FLOAT_EQ(backingScale, 2.0f);
  screen.w = 6400;  // 5x is implausible
  frames(1);
  EXPECT_FLOAT_EQ(backingScale, 2.0f);
}

TEST_F(WindowPlacementTest, SelfTestMovesAndRestores) {
  ScopedEnv on("IVN_LAUNCHER_WINDOW_SELFTEST", "1");
  // By frame 31 the window is off by (37,21), and by frame 46 it is back where placement put it.
  frames(31);
  EXPECT_EQ(host.pos.x, 320 + 37);
  EXPECT_EQ(host.pos.y, 160 + 21);
  frames(15);
  EXPECT_EQ(host.pos.x, 320);
  EXPECT_EQ(host.pos.y, 160);
}

TEST_F(WindowPlacementTest, InitShowsWindowButtonsOnlyForTheBorderlessChrome) {
  borderlessChrome = false;
  initLauncherWindow();
  EXPECT_EQ(ui.windowButtons, 0);
  borderlessChrome = true;
  initLauncherWindow();
  EXPECT_EQ(ui.windowButtons, 1);
}

TEST_F(WindowPlacementTest, ApplyChromeSetsFlagsAndAsksForTheScaledMode) {
  ScopedEnv frame("IVN_LAUNCHER_OS_FRAME", "1");
  ScopedEnv scale("IVN_LAUNCHER_SCALE", "1.5");
  ScopedEnv retina("OV_METAL_RETINA", "0");
  applyWindowChrome();
  EXPECT_FALSE(borderlessChrome);
  EXPECT_EQ(host.flagBits, AppMinimizable | AppMetalRetina);
  EXPECT_EQ(host.alignX, 0);
  EXPECT_EQ(host.alignY, 0);
  // 1280 x 1.5 = 1920 and 760 x 1.5 = 1140.
  EXPECT_EQ(screen.modeWidth, 1920);
  EXPECT_EQ(screen.modeHeight, 1140);
  EXPECT_FALSE(screen.modeFull);
}

}  // namespace
}  // namespace ivn
