// The backend on a real window: the swapchain of its surface takes the
// drawables, which are cleared, read back, presented (and read off the X
// screen), rebuilt on resize and on a vsync change. Skips without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "engine/base/env.h"
#include "engine/file/log.h"
#include "engine/math/srgb.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pass.h"
#include "platform/application.h"
#include "platform/event_pump.h"
#include "platform/window.h"
#include "screen_pixel.h"

using namespace OV;

namespace {

std::string Logged;
void Capture(const Str& line) { Logged += Str8(line).text(); }

// The sRGB bytes (11,13,18,255) as a linear clear colour.
const Vec4 Dark(SRGBToLinear(11 / 255.0f), SRGBToLinear(13 / 255.0f), SRGBToLinear(18 / 255.0f), 1.0f);

class GpuWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OV::EnvGet("DISPLAY") || !platform::ApplicationStart(false) || platform::ApplicationHeadless()) return;
    window_ = platform::WindowCreate("GPU window test", 160, 120, platform::WINDOW_TITLED);
    // Near the bottom-right corner, away from the other tests' windows, which open at the top left.
    int w = 0, h = 0;
    ScreenSize(w, h);
    platform::WindowSetFramePos(window_, std::max(0, w - 260), std::max(0, h - 220));
    platform::WindowShow(window_);
  }
  static void TearDownTestSuite() {
    platform::WindowDestroy(window_);
    window_ = nullptr;
  }
  void SetUp() override {
    if (!window_) GTEST_SKIP() << "no X display";
    platform::WindowSetContentSize(window_, 160, 120);
    Pump();
    Logged.clear();
    LogCallback = &Capture;
    errors_ = MetalValidationErrors.load();
  }
  void TearDown() override {
    if (!window_) return;
    MetalShutdown();
    LogCallback = nullptr;
    EXPECT_EQ(MetalValidationErrors.load(), errors_) << "validation errors:\n" << Logged;
  }
  static void Pump() {
    for (int i = 0; i < 5; i++) {
      platform::PumpPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Create(bool vsync = true, bool high_dpi = false) {
    MetalCreateOptions o;
    o.headless = false;
    o.window = window_;
    o.vsync = vsync;
    o.high_dpi = high_dpi;
    o.validation = true;
    MetalCreate(o);
    ASSERT_TRUE(MetalAvailable());
  }
  // Clears the frame's drawable, reads it back and presents it.
  std::vector<uint8_t> Frame(const Vec4& colour) {
    MetalBindDrawable(nullptr);
    MetalTexture* d = MetalDrawableTexture();
    EXPECT_TRUE(d);
    if (!d) return {};
    MetalClearColor(d, &colour);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(MetalReadTexture(*d, bytes));
    MetalPresent();
    return bytes;
  }
  static platform::Window* window_;
  uint32_t errors_ = 0;
};

platform::Window* GpuWindow::window_ = nullptr;

}  // namespace

TEST_F(GpuWindow, SwapchainDrawablesAreClearedReadBackAndShown) {
  Create();
  EXPECT_NE(Logged.find("METAL_PRESENT vsync=1 drawables=3\n"), std::string::npos) << Logged;
  EXPECT_EQ(MetalPresentMode(), VK_PRESENT_MODE_FIFO_KHR);
  int w = 0, h = 0;
  platform::WindowPixelSize(window_, w, h);
  EXPECT_EQ(MetalGpu.width, w);
  EXPECT_EQ(MetalGpu.height, h);
  ASSERT_TRUE(MetalDrawable(0));
  EXPECT_EQ(MetalDrawable(0)->format, VK_FORMAT_B8G8R8A8_SRGB);

  const uint32_t presented = MetalFrameCount.presented;
  const std::vector<uint8_t> bytes = Frame(Dark);
  ASSERT_EQ(bytes.size(), size_t(w) * h * 4);
  const uint8_t dark[] = {18, 13, 11, 255};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), std::vector<uint8_t>(dark, dark + 4));
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), std::vector<uint8_t>(dark, dark + 4));
  EXPECT_EQ(MetalFrameCount.presented, presented + 1);
  EXPECT_EQ(MetalFrameCount.displayed, MetalFrameCount.presented);

  // Frames past the ring's length keep presenting; the last colour reaches the screen.
  platform::WindowRaise(window_);  // on top before the frames that must be seen
  Pump();
  const Vec4 red(1, 0, 0, 1);
  for (int i = 0; i < 5; i++) Frame(i % 2 ? red : Dark);
  Frame(red);
  MetalFlush();
  uint8_t bgr[3] = {};
  bool shown = false;
  for (int i = 0; i < 100 && !shown; i++) {
    ASSERT_TRUE(ScreenPixel(window_, bgr));
    shown = bgr[0] == 0 && bgr[1] == 0 && bgr[2] == 255;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(shown) << "screen shows " << int(bgr[2]) << "," << int(bgr[1]) << "," << int(bgr[0]);
}

TEST_F(GpuWindow, VsyncOffTakesMailboxOrImmediate) {
  Create(false);
  // Mailbox may want more images than three; the line tells the real count.
  EXPECT_GE(MetalGpu.drawable_count, 3u);
  EXPECT_NE(Logged.find("METAL_PRESENT vsync=0 drawables=" + std::to_string(MetalGpu.drawable_count) + "\n"),
            std::string::npos) << Logged;
  const VkPresentModeKHR off = MetalPresentMode();
  EXPECT_TRUE(off == VK_PRESENT_MODE_MAILBOX_KHR || off == VK_PRESENT_MODE_IMMEDIATE_KHR) << off;
  Frame(Dark);
  Logged.clear();
  MetalSetVsync(true);
  EXPECT_EQ(Logged, "METAL_PRESENT vsync=1 drawables=3\n");
  EXPECT_EQ(MetalPresentMode(), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(Frame(Dark).size(), size_t(MetalGpu.width) * MetalGpu.height * 4);
}

TEST_F(GpuWindow, ResizeRebuildsAtTheDrawableSize) {
  Create();
  Frame(Dark);
  MetalDrawableTexture();  // held while the size changes: let go unpresented
  platform::WindowSetContentSize(window_, 200, 150);
  Pump();
  std::optional<ScopedEnv> sequence;
  sequence.emplace("OV_TEST_RESIZE_SEQUENCE", "1");
  Logged.clear();
  MetalResize();
  EXPECT_EQ(Logged, "Metal resize applied: 200x150\n");
  EXPECT_FALSE(MetalHeldDrawable());
  EXPECT_EQ(Frame(Dark).size(), size_t(200) * 150 * 4);

  sequence.reset();
  Logged.clear();
  MetalResize();
  EXPECT_EQ(Logged, "");
}

// Outside tools and window managers resize even a fixed-size window. The
// drawables keep the size the display's targets were made for until the
// display resets (MetalResize); a pass never reaches past its smallest
// attachment, whatever the swapchain did meanwhile.
TEST_F(GpuWindow, GrowingAndShrinkingBetweenFramesKeepsPassesWithinTheirTargets) {
  Create();
  const int sizes[][2] = {{320, 240}, {120, 90}, {400, 300}, {100, 80}, {260, 200}, {160, 120}};
  MetalTexture* depth = MetalNewRenderTarget(IMAGE_D32S8X24, MetalGpu.width, MetalGpu.height);
  ASSERT_TRUE(depth);
  const Vec4 red(1, 0, 0, 1);
  // Colour and depth cleared by one pass, as the display's frame begins.
  auto frame = [&] {
    MetalBindDrawable(depth);
    MetalTexture* d = MetalDrawableTexture();
    ASSERT_TRUE(d);
    MetalClearColor(d, &red);
    MetalClearDepth(0);
    MetalBeginPass(false, nullptr, false, 0, -1);
    const VecI2 area = MetalPassArea();
    EXPECT_LE(area.x, std::min(d->width, depth->width));
    EXPECT_LE(area.y, std::min(d->height, depth->height));
    MetalEndPass();
    MetalPresent();
  };
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    const int before_w = MetalGpu.width, before_h = MetalGpu.height;
    platform::WindowSetContentSize(window_, size[0], size[1]);
    Pump();
    frame();  // before the display has reset: its targets are the old size
    frame();
    EXPECT_EQ(MetalGpu.width, before_w);
    EXPECT_EQ(MetalGpu.height, before_h);
    MetalResize();  // the display's reset
    EXPECT_EQ(MetalGpu.width, size[0]);
    EXPECT_EQ(MetalGpu.height, size[1]);
    MetalDeleteTexture(depth);
    depth = MetalNewRenderTarget(IMAGE_D32S8X24, MetalGpu.width, MetalGpu.height);
    frame();
  }
  MetalFlush();
  MetalDeleteTexture(depth);
}

TEST_F(GpuWindow, ViewSizeAndBackingScaleFollowTheHighDpiFlag) {
  for (bool high_dpi : {false, true}) {
    SCOPED_TRACE(high_dpi);
    Create(true, high_dpi);
    platform::WindowRect content = platform::WindowContent(window_);
    int w = 0, h = 0;
    platform::WindowPixelSize(window_, w, h);
    const VecI2 size = MetalViewSize();
    EXPECT_EQ(size.x, high_dpi ? w : content.w);
    EXPECT_EQ(size.y, high_dpi ? h : content.h);
    EXPECT_EQ(MetalBackingScale(), high_dpi ? platform::WindowBackingScale(window_) : 1.0f);
    MetalShutdown();
  }
}

TEST_F(GpuWindow, WindowedWithoutAWindowEndsTheProgram) {
  EXPECT_DEATH(
      {
        MetalCreateOptions o;
        o.headless = false;
        MetalCreate(o);
      },
      "Metal window surface could not be created.");
}
