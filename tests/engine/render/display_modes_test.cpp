// The display's modes: the full-screen choice and the windowed fit of a
// requested resolution, the density and render resolutions, the reset texts.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/display.h"
#include "engine/render/display_modes.h"

using namespace OV;

namespace {

// The list is one static object, so each call clears and refills what earlier callers still refer
// to. The sizes go through AddDisplayMode one by one, which leaves ordering and duplicate handling
// to the code under test.
Memc<VecI2>& Modes(std::initializer_list<VecI2> sizes) {
  static Memc<VecI2> modes;
  modes.clear();
  for (const VecI2& s : sizes) AddDisplayMode(modes, s);
  return modes;
}

TEST(DisplayModes, ListsKeepEachSizeOnceByHeightThenWidth) {
  Memc<VecI2>& m = Modes({{1920, 1080}, {1280, 720}, {1920, 1080}, {1600, 720}, {800, 600}});
  // Five insertions leave four entries because the second 1920x1080 is dropped. 1280x720 and
  // 1600x720 share a height, so the width decides between them.
  ASSERT_EQ(m.elms(), 4);
  EXPECT_EQ(m[0], VecI2(800, 600));
  EXPECT_EQ(m[1], VecI2(1280, 720));
  EXPECT_EQ(m[2], VecI2(1600, 720));
  EXPECT_EQ(m[3], VecI2(1920, 1080));
}

TEST(DisplayModes, FullScreenTakesTheEqualModeElseTheClosestArea) {
  Memc<VecI2>& m = Modes({{800, 600}, {1280, 720}, {1920, 1080}});
  struct Case {
    VecI2 requested;
    int chosen;
  };
  // The expected values index the sorted list: 0 has 480 000 pixels, 1 has 921 600 and 2 has 2 073
  // 600. Requests below the smallest or above the largest area end at the nearest end of the list.
  const Case cases[] = {
      {{1280, 720}, 1},   // exactly available
      {{1600, 900}, 1},   // 1 440 000: 518 400 from 720p, 633 600 from 1080p
      {{876, 800}, 1},    // 700 800: 220 800 from either neighbour; the later in the list wins
      {{1500, 800}, 1},   // 1 200 000: closer to 921 600 than to 2 073 600
      {{1700, 1000}, 2},  // 1 700 000: closer to 2 073 600
      {{100, 100}, 0},
      {{4000, 3000}, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FullScreenModeFor(m, c.requested), c.chosen) << c.requested.x << "x" << c.requested.y;
  // Modes({}) empties the same static list that m refers to, so this check has to follow the loop.
  // An empty list gives -1 instead of an index.
  EXPECT_EQ(FullScreenModeFor(Modes({}), VecI2(1280, 720)), -1);
}

struct ModeDisplay {
  DisplayClass d;
  // DisplayMonitors is shared by all displays, so both of its lists are emptied here; otherwise
  // modes added by an earlier block would change the next result.
  ModeDisplay() {
    DisplayMonitors.monitors.clear();
    DisplayMonitors.fallbackModes.clear();
    d.desktopSize.set(1920, 1080);
    // The rectangle is given by its corners: the work area is 1920 wide and 1080 - 40 = 1040 high,
    // smaller than the desktop.
    d.desktopWorkArea = RectI(0, 40, 1920, 1080);
  }
};

TEST(DisplayModes, ModeFindFitsFullScreenAndWindowedResolutions) {
  {
    ModeDisplay m;
    m.d.fullScreen = true;
    m.d.resolution.set(1280, 720);
    EXPECT_FALSE(m.d.modeFind(false)) << "no monitor modes and no fallback modes";
    // With no monitors listed, the full-screen sizes come from the fallback list. The 1 700 000
    // pixels requested below are 373 600 from 1920x1080 and 778 400 from 1280x720, so the larger
    // mode wins.
    for (VecI2 s : {VecI2(1280, 720), VecI2(1920, 1080)}) AddDisplayMode(DisplayMonitors.fallbackModes, s);
    m.d.resolution.set(1700, 1000);
    EXPECT_TRUE(m.d.modeFind(false));
    EXPECT_EQ(m.d.resolution, VecI2(1920, 1080));
  }
  {
    ModeDisplay m;
    m.d.resolution.set(3000, 2000);
    EXPECT_TRUE(m.d.modeFind(false));
    EXPECT_EQ(m.d.resolution, VecI2(1920, 1040)) << "a window larger than the work area becomes the largest that fits";
    m.d.resolution.set(1280, 760);
    EXPECT_TRUE(m.d.modeFind(false));
    EXPECT_EQ(m.d.resolution, VecI2(1280, 760));
    EXPECT_EQ(m.d.densityResolution, VecI2(1280, 760));
  }
  {
    ModeDisplay m;
    AddDisplayMode(DisplayMonitors.fallbackModes, VecI2(1920, 1080));
    // The request equals desktopSize and is 40 pixels higher than the work area. Full screen was
    // not set beforehand, so modeFind itself has to turn it on.
    m.d.resolution.set(1920, 1080);
    EXPECT_TRUE(m.d.modeFind(true));
    EXPECT_TRUE(m.d.fullScreen) << "fitting a request of the whole monitor goes full screen";
  }
}

TEST(DisplayModes, DensityIsLoweredUntilTheTargetFitsTheTextureLimit) {
  DisplayClass d;
  d.resolution.set(10000, 6000);
  d.maxTextureSize = 16384;
  // Density 2 would need a target of 20000 x 12000, over the limit of 16384, so the stored byte
  // has to drop below 255.
  d.density(2.0f);
  EXPECT_LT(d.densityByte, 255);
  EXPECT_LE(d.densityResolution.x, 16384);
  // 10000 / 64 is 156 in integer arithmetic, so the width must end between 16229 and 16384.
  EXPECT_GT(d.densityResolution.x, 16384 - 10000 / 64) << "lowered to fit, not further";

  // A limit of 0 acts as no limit: the width of 2560 is accepted.
  d.maxTextureSize = 0;
  d.resolution.set(1280, 760);
  d.density(2.0f);
  EXPECT_EQ(d.densityResolution, VecI2(2560, 1520));
  d.density(0.5f);
  EXPECT_EQ(d.densityResolution, VecI2(640, 380));
}

TEST(DisplayModes, TemporalUpscalingScalesTheRenderResolution) {
  DisplayClass d;
  d.resolution.set(1920, 1080);
  d.temporalSupported = true;
  d.featureLevel = 4;
  // Fields written directly have no effect until this call, while temporalUpscale and
  // temporalModeScale below refresh the render resolution themselves.
  d.renderResolutionUpdate();
  EXPECT_EQ(d.renderResolution, VecI2(1920, 1080)) << "upscaling off";
  d.temporalUpscale(true);
  EXPECT_EQ(d.renderResolution, VecI2(960, 540)) << "mode 0: half, rounded up";
  d.temporalModeScale(3, 0.75f);
  // 0.75 x 1920 = 1440 and 0.75 x 1080 = 810.
  EXPECT_EQ(d.renderResolution, VecI2(1440, 810));
  d.featureLevel = 3;
  d.renderResolutionUpdate();
  EXPECT_EQ(d.renderResolution, VecI2(1920, 1080)) << "no temporal pass at feature level 3";
}

TEST(DisplayModes, ResetResultTexts) {
  const char* texts[] = {"RESET_OK",
                         "RESET_ERROR_NOT_CREATED",
                         "RESET_ERROR_SET_DISPLAY_MODE",
                         "RESET_ERROR_SET_FULLSCREEN_STATE",
                         "RESET_ERROR_RESIZE_TARGET",
                         "RESET_ERROR_RESIZE_BUFFERS",
                         "RESET_ERROR_RENDER_TARGET_CREATE"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(ResetResultText(i), texts[i]);
  // Codes on either side of the range 0 to 6 get a fixed text instead of an entry outside the
  // list.
  EXPECT_STREQ(ResetResultText(7), "RESET_UNKNOWN");
  EXPECT_STREQ(ResetResultText(-1), "RESET_UNKNOWN");
}

}  // namespace
