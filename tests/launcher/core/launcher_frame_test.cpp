// The built launcher's frame on the real display (lavapipe under the
// validation layer): headless into the offscreen drawables, and in a window
// under the X server. A headless frame clears to (11, 13, 18, 255) and keeps
// the recording interface, so its screenshot shows that colour in every
// pixel; a windowed frame draws the page over the clear, and the screenshot
// and the X screen show it. Shutdown leaves nothing alive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/text.h"
#include "engine/image/image.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/launcher/feed/feed_site_peer.h"
#include "tests/support/child_wait.h"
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
  pid_t start(bool windowed, bool autoQuit, const ovtest::EnvChanges& extra = {}) {
    ovtest::EnvChanges changes = {{"HOME", dir / "home"},
                                  {"OV_NO_MSG_BOX", "1"},
                                  {"OV_METAL_VALIDATION", "1"},
                                  {"IVN_MAC_DATA_ROOT", std::nullopt},
                                  {"IVN_MAC_LOG_DIR", std::nullopt},
                                  {"WAYLAND_DISPLAY", std::nullopt}};
    if (!windowed) changes.push_back({"DISPLAY", std::nullopt});
    if (autoQuit) {
      changes.push_back({"OV_AUTO_QUIT", dir / "frame.png"});
      changes.push_back({"OV_AUTO_QUIT_FRAME", windowed ? "40" : "10"});
    }
    changes.insert(changes.end(), extra.begin(), extra.end());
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
  int waitExit(pid_t pid, std::chrono::seconds limit) { return ovtest::WaitChildExit(pid, limit); }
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
  // The automatic quit's screenshot as RGBA rows, checked by pngcheck first.
  std::vector<uint8_t> screenshot(int& width) {
    const std::string path = dir / "frame.png";
    EXPECT_EQ(std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()), 0);
    std::vector<uint8_t> rgba;
    OV::Image png;
    width = 0;
    if (!png.importPNG(OV::DecodeUTF8(path.c_str())) || !png.lockRead()) return rgba;
    width = png.size.x;
    for (int y = 0; y < png.size.y; y++)
      for (int x = 0; x < png.size.x; x++) {
        const OV::Color c = png.getColor(x, y);
        rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
      }
    png.unlock();
    return rgba;
  }
  void expectScreenshot() {
    int width = 0;
    EXPECT_TRUE(AllClearColour(screenshot(width))) << "the frame is not the clear colour throughout\n" << log();
  }

  // The page at 1280x760: #btn-play's box spans (860,548)-(1160,612).
  struct Rgb {
    int r, g, b;
  };
  static Rgb At(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    const size_t i = (size_t(y) * width + x) * 4;
    return i + 3 < rgba.size() ? Rgb{rgba[i], rgba[i + 1], rgba[i + 2]} : Rgb{-1000, -1000, -1000};
  }
  static bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
  }
  // Play's #d9a441 at the four inner corners of its box, the page's shaded
  // art (not the clear colour) beside it.
  static void ExpectPage(const std::vector<uint8_t>& rgba, int width, Rgb play) {
    for (auto [x, y] : {std::pair{864, 552}, {1156, 552}, {864, 608}, {1156, 608}}) {
      const Rgb c = At(rgba, width, x, y);
      EXPECT_TRUE(Near(c, play, 3)) << "Play's box at (" << x << "," << y << ") is " << c.r << "," << c.g << "," << c.b;
    }
    const Rgb art = At(rgba, width, 700, 300);
    EXPECT_FALSE(Near(art, {11, 13, 18}, 2)) << "the page's background is the bare clear colour";
    EXPECT_TRUE(Near(art, {29, 22, 13}, 4)) << art.r << "," << art.g << "," << art.b;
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

TEST_F(LauncherFrame, HeadlessRunCreatesTheEngineGuiWithItsSkinAndReleasesItAtTheEnd) {
  const int status = waitExit(start(false, true, {{"OV_LOG_INIT", "1"}}), 60s);
  EXPECT_EQ(status, 0) << log() << readFile(dir / "stderr.txt");
  const std::string text = log();
  const size_t display = text.find("Display.after"), gui = text.find("GUI.create\n");
  ASSERT_NE(gui, std::string::npos) << text;
  EXPECT_LT(display, gui) << "the GUI comes with the display";
  // The optional archives are looked for and their absence tolerated.
  EXPECT_NE(text.find("PakSet.add(\"Emoji/BC7.pak\")"), std::string::npos) << text;
  EXPECT_NE(text.find("PakSet.add(\"Flag/BC1.pak\")"), std::string::npos) << text;
  // The default skin comes from Bin/Engine.pak; with the device there it loads.
  EXPECT_EQ(text.find("default skin"), std::string::npos) << text;
  expectCleanShutdown();
}

TEST_F(LauncherFrame, WindowedFramesShowThePageOnTheScreen) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  const int status = waitExit(start(true, true), 60s);
  EXPECT_EQ(status, 0) << log() << readFile(dir / "stderr.txt");
  int width = 0;
  const std::vector<uint8_t> shot = screenshot(width);
  ASSERT_EQ(width, 1280) << log();
  ExpectPage(shot, width, {217, 164, 65});
  EXPECT_NE(log().find("RMLUI_RESOURCES geometry=0 textures=0"), std::string::npos) << log();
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
  ExpectPage(rgba, x1 - x0, {217, 164, 65});
  expectCleanShutdown();
}

// The demo click list "btn-play, ,gear" clicks Play at frame 20 (once: the
// empty entry is skipped) and the settings button at frame 28; the frame
// after shows the settings menu open and Play in its failed state (the demo
// origin cannot be reached).
TEST_F(LauncherFrame, WindowedDemoClicksPlayOnceAndOpensTheSettingsMenu) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  const int status = waitExit(start(true, true, {{"IVN_LAUNCHER_UI_DEMO_CLICK", "btn-play, ,gear"}}), 60s);
  EXPECT_EQ(status, 0) << log() << readFile(dir / "stderr.txt");
  const std::string text = log();
  EXPECT_NE(text.find("[launcher-ui] demo click: #btn-play (frame 20)"), std::string::npos) << text;
  EXPECT_NE(text.find("[launcher-ui] demo click: #gear (frame 28)"), std::string::npos) << text;
  size_t clicks = 0, plays = 0;
  for (size_t at = text.find("[launcher-ui] demo click:"); at != std::string::npos; at = text.find("[launcher-ui] demo click:", at + 1)) clicks++;
  for (size_t at = text.find("Play flow started"); at != std::string::npos; at = text.find("Play flow started", at + 1)) plays++;
  EXPECT_EQ(clicks, 2u) << text;
  EXPECT_EQ(plays, 1u) << text;
  int width = 0;
  const std::vector<uint8_t> shot = screenshot(width);
  ASSERT_EQ(width, 1280) << text;
  // The menu's panel under the settings button, over the art's (29,22,13).
  const Rgb menu = At(shot, width, 1240, 200);
  EXPECT_TRUE(Near(menu, {29, 22, 22}, 3)) << "no settings menu: " << menu.r << "," << menu.g << "," << menu.b;
  ExpectPage(shot, width, {192, 87, 75});
  expectCleanShutdown();
}

// A feed whose banner names a picture on the website: the drawn page shows
// that picture in the banner's box. The picture is two flat halves, magenta
// and cyan, so its place and its proportions can be read back from the frame.
TEST_F(LauncherFrame, WindowedBannerPictureFromTheFeedIsDrawn) {
  if (!OV::EnvGet("DISPLAY")) GTEST_SKIP() << "no X server";
  const std::string picture = dir / "banner.png";
  const std::string maker =
      "import struct,zlib,sys\n"
      "w,h=96,32\n"
      "rows=b''.join(b'\\0'+b''.join(bytes((255,0,255)) if x<w//2 else bytes((0,255,255)) for x in range(w))"
      " for y in range(h))\n"
      "c=lambda t,d:struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
      "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
      "+c(b'IDAT',zlib.compress(rows))+c(b'IEND',b''))\n";
  std::ofstream(dir / "make_png.py") << maker;
  ASSERT_EQ(std::system(("python3 '" + (dir / "make_png.py") + "' '" + picture + "'").c_str()), 0);
  ivntest::FeedSite site;
  const std::string document =
      "{\"v\":1,\"banner\":{\"title\":\"Harbour\",\"image\":\"" + site.url("/art/banner.png") + "\"}}";
  site.serve({ivntest::SiteReply("/api/launcher", 200, document), ivntest::SiteReply("/art/banner.png").fromFile(picture)});
  const int status = waitExit(start(true, true, {{"IVN_LAUNCHER_FEED", site.url("/api/launcher")},
                                                 {"IVN_LAUNCHER_ALLOW_HOST", site.host()},
                                                 {"OV_AUTO_QUIT_FRAME", "240"}}),
                              90s);
  EXPECT_EQ(status, 0) << log() << readFile(dir / "stderr.txt");
  ASSERT_NE(log().find("banner image applied: "), std::string::npos) << log();
  int width = 0;
  const std::vector<uint8_t> shot = screenshot(width);
  ASSERT_GT(width, 0) << log();
  const int height = int(shot.size() / 4) / width;
  // The bounding boxes of each half's colour in the frame.
  struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  };
  Box magenta, cyan;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = At(shot, width, x, y);
      Box* box = Near(c, {255, 0, 255}, 3) ? &magenta : Near(c, {0, 255, 255}, 3) ? &cyan : nullptr;
      if (!box) continue;
      box->x0 = std::min(box->x0, x), box->y0 = std::min(box->y0, y);
      box->x1 = std::max(box->x1, x), box->y1 = std::max(box->y1, y);
    }
  ASSERT_GE(magenta.x1, 0) << "no banner picture on the page";
  ASSERT_GE(cyan.x1, 0) << "no banner picture on the page";
  // Side by side, as in the picture: the same rows, the halves touching and
  // of one width, within the band that filtering blends at the seam (one
  // source pixel, drawn magnified).
  const int seam = (cyan.x1 - magenta.x0 + 1) / 96 + 2;
  EXPECT_EQ(magenta.y0, cyan.y0);
  EXPECT_EQ(magenta.y1, cyan.y1);
  EXPECT_LE(std::abs(cyan.x0 - (magenta.x1 + 1)), seam) << magenta.x1 << " " << cyan.x0;
  EXPECT_LE(std::abs((magenta.x1 - magenta.x0) - (cyan.x1 - cyan.x0)), seam);
  EXPECT_GT(magenta.x1 - magenta.x0, 96) << "the picture is drawn at the banner's size, not its own";
  // Every pixel inside each half's box is that half's colour.
  for (const auto& [box, colour] : {std::pair{magenta, Rgb{255, 0, 255}}, std::pair{cyan, Rgb{0, 255, 255}}})
    for (int y = box.y0; y <= box.y1; y += 3)
      for (int x = box.x0 + 2; x <= box.x1 - 2; x += 3)
        ASSERT_TRUE(Near(At(shot, width, x, y), colour, 3)) << "(" << x << "," << y << ")";
}

// The page's minimise button iconifies the window: checked on an X server of
// the test's own with a window manager (twm), which is what acts on the
// request, so no other test's window is touched.
TEST_F(LauncherFrame, WindowedMinimiseButtonIconifiesTheWindow) {
  if (std::system("command -v Xvfb > /dev/null && command -v twm > /dev/null && command -v xprop > /dev/null") != 0)
    GTEST_SKIP() << "Xvfb, twm or xprop is not installed";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t server = fork();
  if (server == 0) {
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1), ::dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(fds[1]);
  char number[16] = {};
  const ssize_t n = ::read(fds[0], number, sizeof number - 1);
  ::close(fds[0]);
  ASSERT_GT(n, 0) << "Xvfb did not start";
  const std::string display = ":" + std::string(number, size_t(n - (number[n - 1] == '\n' ? 1 : 0)));
  const std::string twmrc = dir / "twmrc";
  std::ofstream(twmrc) << "RandomPlacement\nNoTitle\nTitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                          "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n";
  const pid_t wm = fork();
  if (wm == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1), ::dup2(null, 2);
    execlp("twm", "twm", "-display", display.c_str(), "-f", twmrc.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The window manager is up once its own windows hang under the root: an
  // iconify request sent before that is lost.
  const std::string children = "xwininfo -display " + display + " -root -children 2>/dev/null | grep -q '^ *0x'";
  for (int i = 0; i < 300 && std::system(children.c_str()) != 0; ++i) std::this_thread::sleep_for(100ms);
  const pid_t pid = start(true, false, {{"DISPLAY", display}, {"IVN_LAUNCHER_UI_DEMO_CLICK", "win-min"}});
  const bool clicked = waitForLog("[launcher-ui] demo click: #win-min", 60s);
  std::string state;
  const std::string query = "xprop -display " + display + " -name 'Ironvale Launcher' WM_STATE 2>&1";
  for (int i = 0; i < 300 && state.find("Iconic") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    FILE* out = ::popen(query.c_str(), "r");
    state.clear();
    for (char buffer[256]; out && std::fgets(buffer, sizeof buffer, out);) state += buffer;
    if (out) ::pclose(out);
  }
  kill(pid, SIGTERM);
  const int status = waitExit(pid, 30s);
  for (pid_t helper : {wm, server}) {
    kill(helper, SIGTERM);
    waitpid(helper, nullptr, 0);
  }
  ASSERT_TRUE(clicked) << log();
  EXPECT_NE(log().find("[launcher] minimising the window"), std::string::npos) << log();
  EXPECT_NE(state.find("window state: Iconic"), std::string::npos) << state;
  EXPECT_EQ(status, 0) << log();
}

}  // namespace
}  // namespace ivn
