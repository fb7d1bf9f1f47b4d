// The application frame on the real display: the host program with the
// display bound (lavapipe under the validation layer) clears to the
// launcher's colour and draws 200 premultiplied textured triangles through
// the batcher each frame. The automatic quit's screenshot, headless and in a
// window, and in a window the X server's own screen (xwd), equal the CPU
// reference byte for byte; shutdown leaves nothing alive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/text.h"
#include "engine/image/image.h"
#include "tests/engine/app/host_process.h"
#include "tests/host/triangle_scene.h"
#include "tests/support/xwd.h"

namespace {

namespace fs = std::filesystem;

constexpr int Width = 640, Height = 400, Triangles = 200;

class DisplayFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ov-display-frame-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::vector<ov_test::SceneTriangle> scene = ov_test::MakeTriangleScene(Triangles, Width, Height);
    reference_ = ov_test::TriangleSceneReference(scene, Width, Height, &covered_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> env(const std::string& extra = "") const {
    std::vector<std::string> e = {"OV_HOST_GPU=1",
                                  "OV_HOST_TRIANGLES=" + std::to_string(Triangles),
                                  "OV_HOST_FRAMES=100000",
                                  "OV_HOST_DATA_DIR=" OV_SHADER_DATA_DIR,
                                  "OV_METAL_VALIDATION=1",
                                  "OV_BENCH_WIDTH=" + std::to_string(Width),
                                  "OV_BENCH_HEIGHT=" + std::to_string(Height)};
    if (!extra.empty()) e.push_back(extra);
    return e;
  }
  std::vector<std::string> autoQuitEnv() const {
    std::vector<std::string> e = env("OV_HOST_HARNESS=1");
    e.push_back("OV_AUTO_QUIT=" + (dir_ / "frame.png").string());
    e.push_back("OV_AUTO_QUIT_FRAME=10");
    return e;
  }

  // Every pixel of an RGBA frame against the reference: the clear colour
  // exactly where no triangle covers the pixel, within 1 where one does (the
  // device's sRGB blend rounds either way); the first few misses reported.
  void expectReference(const std::vector<uint8_t>& rgba, const char* what) {
    ASSERT_EQ(rgba.size(), reference_.size()) << what;
    int misses = 0;
    for (size_t i = 0; i < rgba.size(); i++) {
      const int allowed = covered_[i / 4] ? 1 : 0;
      if (std::abs(int(rgba[i]) - int(reference_[i])) > allowed && ++misses <= 6)
        ADD_FAILURE() << what << ": pixel " << (i / 4) % Width << "," << (i / 4) / Width << " channel " << i % 4
                      << " is " << int(rgba[i]) << ", expected " << int(reference_[i]);
    }
    EXPECT_EQ(misses, 0) << what;
  }
  std::vector<uint8_t> expectScreenshot() {
    const std::string path = (dir_ / "frame.png").string();
    EXPECT_EQ(std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()), 0);
    OV::Image png;
    if (!png.importPNG(OV::DecodeUTF8(path.c_str())) || png.size.x != Width || png.size.y != Height ||
        !png.lockRead()) {
      ADD_FAILURE() << "no " << Width << "x" << Height << " screenshot at " << path;
      return {};
    }
    std::vector<uint8_t> rgba;
    for (int y = 0; y < Height; y++)
      for (int x = 0; x < Width; x++) {
        const OV::Color c = png.getColor(x, y);
        rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
      }
    png.unlock();
    expectReference(rgba, "screenshot");
    return rgba;
  }
  static void expectCleanShutdown(const HostRun& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.find("log: Metal shutdown: submitted ") != std::string::npos) << run.out;
    EXPECT_TRUE(run.out.find("log: Metal resources: live=0 ") != std::string::npos) << "resources left alive";
    EXPECT_EQ(run.out.find("Vulkan validation:"), std::string::npos) << "validation layer spoke";
  }

  fs::path dir_;
  std::vector<uint8_t> reference_;
  std::vector<bool> covered_;
};

TEST_F(DisplayFrame, HeadlessScreenshotEqualsTheReference) {
  const HostRun run = RunHost(autoQuitEnv(), {"--headless"}, 60000);
  ASSERT_FALSE(run.timed_out);
  EXPECT_TRUE(run.has("log: Metal screenshot complete: " + (dir_ / "frame.png").string() + " 640x400 "
                      "(GPU work complete, drawable read back before its present)"))
      << run.out;
  expectScreenshot();
  expectCleanShutdown(run);
}

// In a window: the screenshot as headless, then the X server's screen, which
// shows the same bytes as the screenshot.
TEST_F(DisplayFrame, WindowedScreenshotAndTheScreenEqualTheReference) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  const HostRun shot = RunHost(autoQuitEnv(), {}, 60000);
  ASSERT_FALSE(shot.timed_out);
  const std::vector<uint8_t> screenshot = expectScreenshot();
  expectCleanShutdown(shot);
  if (std::system("command -v xwd > /dev/null") != 0) GTEST_SKIP() << "xwd (x11-apps) is not installed";
  const std::string stop = (dir_ / "stop").string(), ready = (dir_ / "ready").string();
  std::vector<std::string> e = env("OV_HOST_STOP_FILE=" + stop);
  e.push_back("OV_HOST_READY_FILE=" + ready);
  HostProcess host(e);
  host.start();
  // The frame is the same each time: once five have been drawn, dump the screen.
  for (int i = 0; i < 600 && !fs::exists(ready); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the fifth one presented too
  const std::string dump = (dir_ / "screen.xwd").string();
  const int dumped = std::system(("xwd -root -silent -out '" + dump + "'").c_str());
  std::ofstream(stop).put('\n');
  const HostRun run = host.finish(60000);
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(dumped, 0);
  int x = 0, y = 0, w = 0, h = 0;
  const size_t at = run.out.find("Window ");
  ASSERT_NE(at, std::string::npos) << run.out;
  ASSERT_EQ(std::sscanf(run.out.c_str() + at, "Window %d %d %d %d", &x, &y, &w, &h), 4);
  ASSERT_EQ(w, Width);
  ASSERT_EQ(h, Height);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ov_test::ReadXwd(dump, x, y, w, h, rgba)) << "an unexpected dump format, or the window (" << x << "," << y
                                                << ") is not on the screen";
  expectReference(rgba, "screen");
  EXPECT_TRUE(rgba == screenshot) << "the screen differs from the screenshot";
  expectCleanShutdown(run);
}

// Window managers and outside tools resize even a fixed-size window, between
// the frame's event pump and its draw: the frame then draws at the size the
// display's targets have, the next pump resets the display, and the layer
// sees no pass larger than its attachments.
TEST_F(DisplayFrame, AWindowResizedFromOutsideBetweenFramesStaysWithinItsTargets) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  std::vector<std::string> e = env("OV_HOST_OUTSIDE_RESIZE=1400x900,500x300,1200x800,640x400,900x700,320x200");
  for (std::string& v : e)
    if (v.rfind("OV_HOST_FRAMES=", 0) == 0) v = "OV_HOST_FRAMES=40";
  const HostRun run = RunHost(e, {}, 120000);
  ASSERT_FALSE(run.timed_out);
  for (const char* size : {"1400x900", "500x300", "1200x800", "640x400", "900x700", "320x200"})
    EXPECT_TRUE(run.has(std::string("Outside resize ") + size)) << size;
  EXPECT_TRUE(run.has("Draw 39")) << run.err;
  expectCleanShutdown(run);
}

// A window resized by the harness at frame 3: the pump's mode change resets
// the display, and the frames after it are cleared at the new size.
TEST_F(DisplayFrame, AResizeResetsTheDisplayToTheNewSize) {
  for (const bool windowed : {false, true}) {
    SCOPED_TRACE(windowed ? "windowed" : "headless");
    if (windowed && !OV::EnvGet("DISPLAY")) continue;
    std::vector<std::string> e = autoQuitEnv();
    e.push_back("OV_TEST_RESIZE=500x300");
    for (std::string& v : e)
      if (v.rfind("OV_HOST_TRIANGLES=", 0) == 0) v = "OV_HOST_TRIANGLES=0";
    const HostRun run = RunHost(e, windowed ? std::vector<std::string>{} : std::vector<std::string>{"--headless"}, 60000);
    ASSERT_FALSE(run.timed_out);
    EXPECT_TRUE(run.has("log: Metal verification window resize requested: 500x300")) << run.out;
    const std::string path = (dir_ / "frame.png").string();
    EXPECT_EQ(std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()), 0);
    OV::Image png;
    ASSERT_TRUE(png.importPNG(OV::DecodeUTF8(path.c_str())));
    EXPECT_EQ(png.size.x, 500);
    EXPECT_EQ(png.size.y, 300);
    ASSERT_TRUE(png.lockRead());
    int others = 0;
    for (int y = 0; y < png.size.y; y++)
      for (int x = 0; x < png.size.x; x++) {
        const OV::Color c = png.getColor(x, y);
        others += c.r != 11 || c.g != 13 || c.b != 18 || c.a != 255;
      }
    EXPECT_EQ(others, 0) << "pixels not of the clear colour";
    png.unlock();
    expectCleanShutdown(run);
  }
}

}  // namespace
