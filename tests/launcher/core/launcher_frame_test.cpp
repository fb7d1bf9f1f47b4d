// The built launcher's frame on the real display (lavapipe under the
// validation layer): headless into the offscreen drawables, and in a window
// under the X server. Each frame clears to (11, 13, 18, 255) and presents;
// the automatic quit's screenshot after frame 10 and, in a window, the X
// screen itself show that colour in every pixel; shutdown leaves nothing alive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/text.h"
#include "engine/image/image.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/support/process_env.h"
#include "tests/support/xwd.h"

// After the engine headers: its LOCK_READ and LOCK_WRITE would meet the flock macros.
#include <fcntl.h>

namespace ivn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;

class LauncherFrame : public ::testing::Test {
 protected:
  // The launcher as built (beside its engine archive), its data and log in the temporary folder.
  pid_t start(bool windowed, bool autoQuit) {
    ovtest::EnvChanges changes = {{"HOME", dir / "home"},
                                  {"OV_NO_MSG_BOX", "1"},
                                  {"OV_METAL_VALIDATION", "1"},
                                  {"IVN_MAC_DATA_ROOT", std::nullopt},
                                  {"IVN_MAC_LOG_DIR", std::nullopt},
                                  {"WAYLAND_DISPLAY", std::nullopt}};
    if (!windowed) changes.push_back({"DISPLAY", std::nullopt});
    if (autoQuit) {
      changes.push_back({"OV_AUTO_QUIT", dir / "frame.png"});
      changes.push_back({"OV_AUTO_QUIT_FRAME", "10"});
    }
    std::vector<std::string> env = ovtest::ChildEnvironment(changes);
    std::vector<char*> envp = ovtest::ExecPointers(env);
    std::string program = IVN_LAUNCHER_BINARY, logArg = "--logfile=" + (dir / "launcher.txt"), headless = "--headless";
    std::vector<char*> argv = {program.data(), logArg.data()};
    if (!windowed) argv.push_back(headless.data());
    argv.push_back(nullptr);
    const std::string err = dir / "stderr.txt";
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int waitExit(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  std::string log() const { return readFile(dir / "launcher.txt"); }
  bool waitForLog(const std::string& text, std::chrono::seconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  static bool AllClearColour(const std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
      if (rgba[i] != 11 || rgba[i + 1] != 13 || rgba[i + 2] != 18 || rgba[i + 3] != 255) return false;
    return !rgba.empty();
  }
  void expectScreenshot() {
    const std::string path = dir / "frame.png";
    EXPECT_EQ(std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()), 0);
    OV::Image png;
    ASSERT_TRUE(png.importPNG(OV::DecodeUTF8(path.c_str()))) << log();
    ASSERT_TRUE(png.lockRead());
    std::vector<uint8_t> rgba;
    for (int y = 0; y < png.size.y; y++)
      for (int x = 0; x < png.size.x; x++) {
        const OV::Color c = png.getColor(x, y);
        rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
      }
    png.unlock();
    EXPECT_TRUE(AllClearColour(rgba)) << "the frame is not the clear colour throughout";
  }
  void expectCleanShutdown() const {
    const std::string text = log();
    EXPECT_NE(text.find("Metal shutdown: submitted "), std::string::npos) << text;
    EXPECT_NE(text.find("Metal resources: live=0 "), std::string::npos) << "resources left alive\n" << text;
    EXPECT_EQ(text.find("Vulkan validation:"), std::string::npos) << "validation layer spoke\n" << text;
  }

  TempDir dir;
};

TEST_F(LauncherFrame, HeadlessFramesClearToTheLauncherColour) {
  const int status = waitExit(start(false, true), 60s);
  EXPECT_EQ(status, 0) << log() << readFile(dir / "stderr.txt");
  const std::string text = log();
  EXPECT_NE(text.find("InitPre() - headless=1 D.created=0"), std::string::npos);
  EXPECT_NE(text.find("Metal screenshot complete: " + (dir / "frame.png")), std::string::npos) << text;
  expectScreenshot();
  expectCleanShutdown();
}

TEST_F(LauncherFrame, WindowedFramesShowTheLauncherColourOnTheScreen) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  const int status = waitExit(start(true, true), 60s);
  EXPECT_EQ(status, 0) << log() << readFile(dir / "stderr.txt");
  expectScreenshot();
  expectCleanShutdown();

  if (std::system("command -v xwd > /dev/null") != 0) GTEST_SKIP() << "xwd (x11-apps) is not installed";
  // Running on: once the window shows, the X screen holds the frame.
  fs::remove(dir / "launcher.txt");
  const pid_t pid = start(true, false);
  const bool shown = waitForLog("[window] shown:", 60s);
  std::this_thread::sleep_for(500ms);  // frames after the first
  const std::string dump = dir / "screen.xwd";
  const int dumped = std::system(("xwd -root -silent -out '" + dump + "'").c_str());
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid, 30s), 0) << log();
  ASSERT_TRUE(shown) << log();
  ASSERT_EQ(dumped, 0);
  const std::string text = log();
  const size_t at = text.find("[window] shown:");
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const size_t client = text.find("client=(", at);
  ASSERT_NE(client, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + client, "client=(%d,%d)-(%d,%d)", &x0, &y0, &x1, &y1), 4) << text;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ov_test::ReadXwd(dump, x0, y0, x1 - x0, y1 - y0, rgba)) << "the window is not on the screen";
  EXPECT_TRUE(AllClearColour(rgba)) << "the screen does not show the clear colour";
  expectCleanShutdown();
}

}  // namespace
}  // namespace ivn
