// The GUI's per-frame pass in a running program (the GUI host under the test
// input switches): the object under the pointer at each position, an object's
// maximum edge included, the object pressed, and the deferred calls run once a
// frame whether or not the program runs the GUI's update.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/text.h"
#include "engine/image/image.h"
#include "temp_folder.h"
#include "host_process.h"

namespace {

// The values of the lines beginning with head, in order.
std::vector<std::string> Lines(const HostRun& r, const std::string& head) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = r.out.find(head, at)) != std::string::npos;) {
    if (at && r.out[at - 1] != '\n') {
      ++at;
      continue;
    }
    const size_t end = r.out.find('\n', at);
    out.push_back(r.out.substr(at + head.size(), end - at - head.size()));
    at = end;
  }
  return out;
}

HostRun RunGuiHost(std::vector<std::string> env, std::vector<std::string> args) {
  return RunHost(std::move(env), std::move(args), 30000);
}

TEST(GuiHost, ThePointerNamesTheObjectUnderItAndThePressTakesIt) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  // Each position holds 24 frames: left's centre, right's maximum corner, the
  // gap between them, the window's button, the window around it.
  HostRun r = RunGuiHost({"OV_HOST_FRAMES=121", "OV_HOST_DATA_DIR=" OV_SHADER_DATA_DIR, "OV_TEST_MOUSE_SEQUENCE=-0.6,0;0.8,0.2;0,0;0,0.6;0.25,0.35",
                          "OV_TEST_MOUSE_BUTTON_SEQUENCE=0,1,0"},
                         {"tree"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  ASSERT_TRUE(r.has("Ready"));
  std::vector<std::string> hovers = Lines(r, "Hover ");
  ASSERT_FALSE(hovers.empty());
  if (hovers.front() == "none") hovers.erase(hovers.begin());  // before the first injection
  EXPECT_EQ(hovers, (std::vector<std::string>{"left", "right", "desktop", "inner", "win"})) << r.out;
  const std::vector<std::string> mice = Lines(r, "Mouse ");
  const std::vector<std::string> corner = Lines(r, "Corner ");
  ASSERT_EQ(corner.size(), 1u) << r.out;
  EXPECT_NE(std::find(mice.begin(), mice.end(), corner[0]), mice.end()) << "the edge itself was tested\n" << r.out;
  std::vector<std::string> presses = Lines(r, "Press ");
  EXPECT_EQ(presses.back(), "right") << r.out;
  EXPECT_TRUE(r.has("Shut"));
}

TEST(GuiHost, DeferredCallsRunEveryFrameWithOrWithoutTheGuiUpdate) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  for (const char* mode : {"", "update"}) {
    std::vector<std::string> args{"calls"};
    if (*mode) args.push_back(mode);
    HostRun r = RunGuiHost({"OV_HOST_FRAMES=10"}, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.has("Calls 10")) << "mode '" << mode << "'\n" << r.out;
  }
}

// The controls in a running program, step by step (24 frames each): a click
// on "ok" acts once, a press on it released outside does not, a press on the
// second tab shows its page, the window's close button hides it, and Enter on
// the focused "ok" acts once more.
TEST(GuiHost, ControlsActOnClicksTabsShowTheirPagesAndTheCloseButtonHides) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  HostRun r = RunGuiHost({"OV_HOST_FRAMES=250", "OV_TEST_FRAME_DT=0.0166667", "OV_METAL_VALIDATION=1",
                          "OV_HOST_DATA_DIR=" OV_SHADER_DATA_DIR, "OV_HOST_SHOTS=2,240", "OV_HOST_SHOT_DIR=" + dir.path(),
                          "OV_TEST_MOUSE_SEQUENCE=0.6,0;0.6,0;0.6,0;0.6,0;0,0;-0.2,-0.55;-0.2,-0.55;0.6,-0.75;"
                          "-0.25,0.85;-0.25,0.85",
                          "OV_TEST_MOUSE_BUTTON_SEQUENCE=0,1,0,1,0,1,0,0,1,0",
                          "OV_TEST_KEY_SEQUENCE=0,0,0,0,0,0,0,0,0,0,13,0"},
                         {"controls"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  auto at = [&r](const std::string& line) { return r.out.find("\n" + line + "\n"); };
  EXPECT_EQ(Lines(r, "Act ").size(), 2u) << "one click, one Enter; the press released outside never acts\n" << r.out;
  EXPECT_EQ(Lines(r, "Tab "), (std::vector<std::string>{"1"})) << r.out;
  ASSERT_NE(at("Hover page"), std::string::npos) << "the second tab's page is shown and hit\n" << r.out;
  EXPECT_LT(at("Tab 1"), at("Hover page"));
  ASSERT_NE(at("Window hidden"), std::string::npos) << r.out;
  EXPECT_LT(at("Press close"), at("Window hidden"));
  EXPECT_EQ(r.out.find("Vulkan validation"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not loaded"), std::string::npos) << "the default skin\n" << r.out;
  EXPECT_TRUE(r.has("Shut"));

  // The 960 x 540 window: the dialog's client area at pixel (480, 120), the
  // button "ok" at (600, 270). The default skin's looks show both before the
  // close; after it the dialog's place is black and the button stays.
  OV::Image shown, closed;
  ASSERT_TRUE(shown.importPNG(OV::DecodeUTF8((dir / "frame2.png").c_str())));
  ASSERT_TRUE(closed.importPNG(OV::DecodeUTF8((dir / "frame240.png").c_str())));
  auto brightest = [](const OV::Image& png, int x, int y) {
    const OV::Vec4 c = png.colorF(x, y);
    return std::max({c.x, c.y, c.z});
  };
  EXPECT_GT(brightest(shown, 480, 120), 0.2f) << "the dialog's panel";
  EXPECT_LT(brightest(closed, 480, 120), 0.02f) << "the dialog is gone";
  EXPECT_GT(brightest(shown, 600, 270), 0.3f) << "the button's look";
  EXPECT_GT(brightest(closed, 600, 270), 0.3f);
}

// The window scenario on the device, under the validation layer. A window
// 0.8 x 0.6 whose client area (below a 0.1 title bar) is white fades in at 9
// per second from the first frame: at frame k its progress is p = 9 k dt and
// the frame shows the client area scaled about the window's centre by
// s = (1 - 0.85) p + 0.85, in the grey of alpha p over black. Then, 24 frames
// a step: a press on the title bar and a move of (-0.1, -0.1) moves it by
// that; a press on its right edge and twenty moves of 0.01 (each within the
// resize border) widen it by 0.2; a press outside a modal window closes it.
TEST(GuiHost, AWindowFadesInScaledAndIsMovedResizedAndAModalWindowClosesOnAPressOutside) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  std::string moves = "1,-0.8;-0.1,0.55;-0.1,0.55;-0.2,0.45;-0.2,0.45;0.2,0.2;0.2,0.2", buttons = "0,0,1,1,0,0,1";
  for (int i = 1; i <= 20; ++i) {
    char step[32];
    std::snprintf(step, sizeof(step), ";%.2f,0.2", 0.2 + 0.01 * i);
    moves += step;
    buttons += ",1";
  }
  moves += ";0.4,0.2;1.2,-0.8;1.2,-0.8;1.2,-0.8";
  buttons += ",0,0,1,0";
  const int modal_frame = 2 + 24 * 28;  // the first frame of the step before the outside press
  const double dt = 0.0166667;
  HostRun r = RunGuiHost({"OV_HOST_FRAMES=750", "OV_TEST_FRAME_DT=0.0166667", "OV_METAL_VALIDATION=1",
                          "OV_HOST_DATA_DIR=" OV_SHADER_DATA_DIR, "OV_HOST_SHOTS=2,4,8", "OV_HOST_SHOT_DIR=" + dir.path(),
                          "OV_HOST_MODAL_FRAME=" + std::to_string(modal_frame), "OV_TEST_MOUSE_SEQUENCE=" + moves,
                          "OV_TEST_MOUSE_BUTTON_SEQUENCE=" + buttons},
                         {"windows"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("Vulkan validation"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Vulkan validation"), std::string::npos) << r.err;

  int shot_height = 0;  // window points: the frames are drawn at a backing scale of 1
  for (int k : {2, 4, 8}) {
    SCOPED_TRACE("frame " + std::to_string(k));
    OV::Image png;
    ASSERT_TRUE(png.importPNG(OV::DecodeUTF8((dir / ("frame" + std::to_string(k) + ".png")).c_str())));
    ASSERT_TRUE(png.lockRead());
    const int w = png.w(), h = png.h();
    shot_height = h;
    const double unit = h / 2.0;  // the screen is 2 high, centred
    auto px = [&](double x) { return x * unit + w / 2.0; };
    auto py = [&](double y) { return (1 - y) * unit; };
    const double p = std::min(1.0, 9 * dt * k), s = (1 - 0.85) * p + 0.85;
    const double cx = -0.1, cy = 0.3;  // the window's centre
    const double x0 = px(cx + (-0.5 - cx) * s), x1 = px(cx + (0.3 - cx) * s);
    const double y0 = py(cy + (0.5 - cy) * s), y1 = py(cy + (0 - cy) * s);  // top and bottom rows
    const int mid_x = int(px(cx)), mid_y = int(py(cy));
    const double alpha = std::round(p * 255) / 255;
    const double want = 255 * (alpha <= 0.0031308 ? alpha * 12.92 : 1.055 * std::pow(alpha, 1 / 2.4) - 0.055);
    EXPECT_NEAR(png.getColor(mid_x, mid_y).r, want, 2) << "the grey of alpha " << alpha;
    int first = -1, last = -1, top = -1, bottom = -1;
    for (int x = 0; x < w; ++x)
      if (png.getColor(x, mid_y).r > 0) last = x, first = first < 0 ? x : first;
    for (int y = 0; y < h; ++y)
      if (png.getColor(mid_x, y).r > 0) bottom = y, top = top < 0 ? y : top;
    EXPECT_NEAR(first, x0, 1.5);
    EXPECT_NEAR(last + 1, x1, 1.5);
    EXPECT_NEAR(top, y0, 1.5);
    EXPECT_NEAR(bottom + 1, y1, 1.5);
    png.unlock();
  }

  // The rectangles it went through: first, after the move, after the widening.
  const std::vector<std::string> rects = Lines(r, "Window ");
  auto parse = [](const std::string& t) {
    std::vector<float> v(4);
    std::sscanf(t.c_str(), "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]);
    return v;
  };
  ASSERT_GE(rects.size(), 3u) << r.out;
  const std::vector<float> start = parse(rects.front()), moved = parse(rects[1]), wide = parse(rects.back());
  // The pointer lands on the window point nearest each position: a move is
  // within one point (the display spans the screen's height over h - 1) of its request.
  ASSERT_GT(shot_height, 1);
  const double point = 2.0 / (shot_height - 1);
  const std::vector<float> want_moved{start[0] - 0.1f, start[1] - 0.1f, start[2] - 0.1f, start[3] - 0.1f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(moved[i], want_moved[i], point) << "moved, coordinate " << i << "\n" << r.out;
  EXPECT_NEAR(wide[2] - moved[2], 0.2f, point) << "widened by 0.2\n" << r.out;
  for (int i : {0, 1, 3}) EXPECT_NEAR(wide[i], moved[i], 2e-4) << "only the right edge moved, coordinate " << i;

  ASSERT_NE(r.at("Press background"), std::string::npos) << r.out;
  ASSERT_NE(r.at("Modal hidden"), std::string::npos) << r.out;
  EXPECT_LT(r.at("Press background"), r.at("Modal hidden"));
  EXPECT_TRUE(r.has("Shut"));
}

extern "C" char** environ;

// Runs a program with its argument vector (no shell); its exit status, -1 when it could not run.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The same close button, pressed by real X input: xdotool waits for the host's
// window, moves the pointer onto the button and clicks.
TEST(GuiHost, RealXInputOnTheCloseButtonHidesTheWindow) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  if (RunProgram({"xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
  int clicked = -1;
  // The 960 x 540 window: screen (-0.25, 0.85) is the pixel (412, 40).
  std::thread input([&clicked] {
    clicked = RunProgram({"xdotool", "search", "--sync", "--class", "ov_gui_host", "sleep", "2.5", "mousemove",
                          "--window", "%1", "412", "40", "sleep", "0.5", "mousedown", "1", "sleep", "0.3", "mouseup",
                          "1"});
  });
  // The host runs until its window goes (or 60 s): its frames are not paced,
  // so a count of frames would end it before the click on a quick machine.
  HostRun r = RunGuiHost({"OV_HOST_UNTIL_HIDDEN=60", "OV_TEST_FRAME_DT=0.0166667", "OV_METAL_VALIDATION=1",
                          "OV_HOST_DATA_DIR=" OV_SHADER_DATA_DIR},
                         {"controls"});
  input.join();
  ASSERT_EQ(clicked, 0) << "xdotool failed";
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const size_t press = r.out.find("\nPress close\n"), hidden = r.out.find("\nWindow hidden\n");
  ASSERT_NE(press, std::string::npos) << r.out;
  ASSERT_NE(hidden, std::string::npos) << r.out;
  EXPECT_LT(press, hidden);
  EXPECT_TRUE(Lines(r, "Act ").empty()) << "nothing else acted\n" << r.out;
}

}  // namespace
