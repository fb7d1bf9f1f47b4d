// The GUI's per-frame pass in a running program (the GUI host under the test
// input switches): the object under the pointer at each position, an object's
// maximum edge included, the object pressed, and the deferred calls run once a
// frame whether or not the program runs the GUI's update.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

}  // namespace
