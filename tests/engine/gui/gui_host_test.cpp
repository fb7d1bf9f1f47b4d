// The GUI's per-frame pass in a running program (the GUI host under the test
// input switches): the object under the pointer at each position, an object's
// maximum edge included, the object pressed, and the deferred calls run once a
// frame whether or not the program runs the GUI's update.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#define OV_HOST_PROGRAM OV_GUI_HOST_PROGRAM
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
  HostRun r = RunGuiHost({"OV_HOST_FRAMES=121", "OV_TEST_MOUSE_SEQUENCE=-0.6,0;0.8,0.2;0,0;0,0.6;0.25,0.35",
                          "OV_TEST_MOUSE_BUTTON_SEQUENCE=0,1,0"},
                         {"tree"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  ASSERT_TRUE(r.has("Ready"));
  std::vector<std::string> hovers = Lines(r, "Hover ");
  ASSERT_FALSE(hovers.empty());
  if (hovers.front() == "none") hovers.erase(hovers.begin());  // before the first injection
  EXPECT_EQ(hovers, (std::vector<std::string>{"left", "right", "desktop", "inner", "win"})) << r.out;
  const std::vector<std::string> mice = Lines(r, "Mouse ");
  EXPECT_NE(std::find(mice.begin(), mice.end(), "0.8000,0.2000"), mice.end()) << "the edge itself was tested";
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
  HostRun r = RunGuiHost({"OV_HOST_FRAMES=250", "OV_TEST_FRAME_DT=0.0166667", "OV_METAL_VALIDATION=1",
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
  EXPECT_EQ(r.out.find("Validation"), std::string::npos) << r.out;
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
    clicked = RunProgram({"xdotool", "search", "--sync", "--class", "ov_gui_host", "sleep", "1.5", "mousemove",
                          "--window", "%1", "412", "40", "sleep", "0.5", "mousedown", "1", "sleep", "0.3", "mouseup",
                          "1"});
  });
  HostRun r = RunGuiHost({"OV_HOST_FRAMES=600", "OV_TEST_FRAME_DT=0.0166667", "OV_METAL_VALIDATION=1"}, {"controls"});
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
