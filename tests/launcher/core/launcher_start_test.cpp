/*
 * Checks the start-up helpers one at a time, then a whole Init() run. The InitTest fixture points
 * the data root at a temporary folder and registers a fake host and a recording interface. Each
 * test places its files or arguments, calls Init(), and reads the outcome from those doubles and
 * from globals such as refreshToken, staySignedIn and cliPatchPending. The globals and the
 * registered pointers outlive a single test, so they are set before Init() runs and the pointers
 * are cleared again before the doubles are destroyed.
 */
#include "launcher/core/launcher_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include "launcher/core/player_actions.h"
#include "launcher/core/recording_ui.h"
#include "launcher/feed/link_rules.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/launcher/core/test_catalog.h"

namespace ivn {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// The lists carry no program name in front: the parser has to honour a switch at index 0, as the
// single-element {"--HEADLESS"} shows.
std::vector<OV::Str> args(std::initializer_list<const char*> list) {
  std::vector<OV::Str> out;
  for (const char* a : list) out.emplace_back(a);
  return out;
}

std::string text8(const OV::Str& s) { return OV::EncodeUTF8(s).text(); }

TEST(StartSwitches, TheFirstSwitchOnTheCommandLineWins) {
  EXPECT_FALSE(parseStartSwitches(args({"--showgui", "--headless"}), false).headless);
  EXPECT_TRUE(parseStartSwitches(args({"--headless", "--showgui"}), false).headless);
  EXPECT_TRUE(parseStartSwitches(args({"--HEADLESS"}), false).headless);
  // With no switch present the second argument decides, which is why the other calls pass false.
  EXPECT_TRUE(parseStartSwitches(args({}), true).headless);

  // Both spellings, a separate value and one after '=', compete by position alone, and the switch
  // name matches in any letter case.
  EXPECT_EQ(text8(parseStartSwitches(args({"--logfile", "a.txt", "--logfile=b.txt"}), false).logFileOverride),
            "a.txt");
  EXPECT_EQ(text8(parseStartSwitches(args({"--LogFile=c.txt", "--logfile", "d.txt"}), false).logFileOverride),
            "c.txt");
  // A --logfile with nothing after it has no value to take and leaves the override empty.
  EXPECT_EQ(text8(parseStartSwitches(args({"x", "--logfile"}), false).logFileOverride), "");
}

// Disallowed characters are dropped rather than replaced: "12 ab\n" shrinks to "12ab", which goes
// in as "_r12ab" before the extension. Letters, digits, '-' and '_' survive. The extension is
// recognised in any case but written back as ".txt", so LOG.TXT becomes LOG_rx-1_y.txt.
TEST(StartSwitches, RunStampKeepsSafeCharactersOnly) {
  struct Case {
    const char* name;
    std::string stamp;
    const char* result;
  };
  const Case cases[] = {
      {"log_launcher.txt", "12 ab\n", "log_launcher_r12ab.txt"},
      {"logs/LOG.TXT", "x-1_y", "logs/LOG_rx-1_y.txt"},
      {"log_launcher.txt", " \n\t", "log_launcher.txt"},              // nothing kept
      {"log_launcher.txt", std::string(64, '7'), "log_launcher.txt"},  // too long
      {"log_launcher.txt", std::string(63, '7'), nullptr},
      {"log_launcher.log", "12", "log_launcher.log"},                  // not a .txt name
      {"log_launcher.txt", "", "log_launcher.txt"},
  };
  for (const Case& c : cases) {
    // A null result marks the longest accepted stamp, 63 characters, whose expected name is built
    // here instead of being spelled out.
    std::string expected = c.result ? c.result : "log_launcher_r" + std::string(63, '7') + ".txt";
    EXPECT_EQ(text8(stampedLogName(OV::Str(c.name), c.stamp)), expected) << c.name;
  }
}

TEST(StartHelpers, StoredTokenLosesOnlyTrailingLineEndsAndSpaces) {
  EXPECT_EQ(trimStoredToken("tok \r\n"), "tok");
  EXPECT_EQ(trimStoredToken(" \r\n \n"), "");
  // A tab is not among the trimmed characters, so trimming from the end removes "\n" and stops
  // there; the front is left alone.
  EXPECT_EQ(trimStoredToken("\ttok\t\n"), "\ttok\t");
}

TEST(StartHelpers, PatchModeNeedsTheExactWordAnywhere) {
  StoredAppHost host;
  // isPatchCommandLine() takes its arguments from the registered host, so registration has to come
  // before the calls.
  setAppHost(&host);
  host.args = args({"--headless", "patch", "https://origin", "/install"});
  EXPECT_TRUE(isPatchCommandLine());
  // One word differs in case and the other only begins with "patch"; neither may count.
  host.args = args({"PATCH", "patcher"});
  EXPECT_FALSE(isPatchCommandLine());
  // The host is a local variable, so the global pointer must be cleared before it goes out of
  // scope.
  setAppHost(nullptr);
}

// The install folder is the caller's: a relative IVN_INSTALL_DIR is taken
// from the folder the program started in (not the one start-up entered), and
// without one it is the per-user data root, never the program's own folder.
TEST(StartHelpers, InstallDirFromTheVariableElseTheDataRoot) {
  TempDir start;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(start.path());
  // Captures the current folder, so it has to run between the two folder changes. Once the process
  // has moved back, a relative path resolved against the current folder would give a different
  // result from the expected one.
  rememberStartingFolder();
  std::filesystem::current_path(before);  // as start-up moves elsewhere
  ScopedEnv root("IVN_MAC_DATA_ROOT", "/home/p/.local/share/IVN");
  struct Case {
    std::optional<std::string> env;
    std::string expect;
  };
  // Relative values are joined to the starting folder and their dot parts folded: "./games/../ivn"
  // ends as "/ivn" below it. An empty variable counts the same as an unset one.
  const Case cases[] = {
      {"/srv/ivn", "/srv/ivn"},
      {"games/ivn", start.path() + "/games/ivn"},
      {"./games/../ivn", start.path() + "/ivn"},
      {"", "/home/p/.local/share/IVN"},
      {std::nullopt, "/home/p/.local/share/IVN"},
  };
  for (const Case& c : cases) {
    ScopedEnv dir("IVN_INSTALL_DIR", c.env);
    EXPECT_EQ(installDir(), c.expect) << c.env.value_or("(unset)");
    EXPECT_EQ(installFolderPath(), c.expect) << c.env.value_or("(unset)");
  }
  // A value with a URL scheme must pass through untouched, while a bare word is treated as a
  // relative path.
  EXPECT_EQ(absoluteFromStart("https://patch.example/base"), "https://patch.example/base");
  EXPECT_EQ(absoluteFromStart("origin"), start.path() + "/origin");
  rememberStartingFolder();  // the test program's own folder again
}

class InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAppHost(&host);
    setLauncherUi(&ui);
    // These are process-wide, so a value left by an earlier test would otherwise decide this one.
    quitRequested = cliPatchPending = false;
    refreshToken.clear();
  }
  void TearDown() override {
    setAppHost(nullptr);
    setLauncherUi(nullptr);
  }
  // Has to stay ahead of root and install: members are initialised in declaration order, and both
  // of those build their values from dir.
  TempDir dir;
  ScopedEnv root{"IVN_MAC_DATA_ROOT", dir.path()};
  ScopedEnv install{"IVN_INSTALL_DIR", dir / "install"};
  ScopedEnv demo{"IVN_LAUNCHER_UI_DEMO", std::nullopt};
  testing::ScopedKeyCatalog catalog;
  testing::FakeHost host;
  RecordingUi ui;
};

// Both files are present and disagree: the marker asks not to be remembered, yet the stored token
// wins.
TEST_F(InitTest, StoredTokenSignsTheAccountInAndShowsTheDefaults) {
  writeFile(dir / "config/ivn/launcher_refresh", "refresh-token \r\n");
  writeFile(dir / "config/ivn/launcher_no_remember", "off\n");
  EXPECT_TRUE(Init());
  EXPECT_EQ(refreshToken, "refresh-token");
  EXPECT_TRUE(staySignedIn.load());  // a stored token turns it back on
  EXPECT_EQ(ui.remember, 1);
  EXPECT_EQ(ui.accountName, "launcher.account.signed_in");
  EXPECT_TRUE(ui.signedIn);
  EXPECT_EQ(ui.status, "launcher.status.welcome_back");
  EXPECT_EQ(ui.playState, 0);
  EXPECT_EQ(ui.playLabel, "launcher.play.play");
  EXPECT_EQ(ui.defaultPlaySub, "launcher.sub.version{version=0.12.7}");
  EXPECT_EQ(ui.pipLabel, "launcher.pip.unknown");
  EXPECT_EQ(ui.languageMenu.size(), 3u);  // no test languages
  EXPECT_EQ(ui.languageMenuCurrent, "en");
  EXPECT_NE(host.closeCallback, nullptr);
}

TEST_F(InitTest, MarkerFileTurnsStaySignedInOffButAFolderDoesNot) {
  // This token file trims to nothing and counts as no token, which leaves the marker file to
  // decide.
  writeFile(dir / "config/ivn/launcher_refresh", " \n");
  writeFile(dir / "config/ivn/launcher_no_remember", "off\n");
  Init();
  EXPECT_FALSE(staySignedIn.load());
  EXPECT_TRUE(refreshToken.empty());
  EXPECT_EQ(ui.accountName, "launcher.account.not_signed_in");

  // The same name now belongs to a folder, so a check for mere existence would still switch the
  // setting off.
  std::filesystem::remove(dir / "config/ivn/launcher_no_remember");
  std::filesystem::create_directories(dir / "config/ivn/launcher_no_remember");
  Init();
  EXPECT_TRUE(staySignedIn.load());
}

TEST_F(InitTest, PatchCommandLineStopsStartUpEarly) {
  host.args = args({"patch", "o", "d"});
  EXPECT_TRUE(Init());
  EXPECT_TRUE(cliPatchPending);
  // An empty journal and a missing close callback show that Init() returned before touching the
  // interface or the window, although it still reports success.
  EXPECT_TRUE(ui.journal.empty());
  EXPECT_EQ(host.closeCallback, nullptr);
}

TEST_F(InitTest, TheDemonstrationFillsTheNewsWithoutAFeed) {
  // Overrides the fixture's unset value for this test only; the variable must be set before Init()
  // reads it.
  ScopedEnv demoOn{"IVN_LAUNCHER_UI_DEMO", "0.4"};
  ScopedEnv noFeed{"IVN_LAUNCHER_FEED", std::nullopt};
  EXPECT_TRUE(Init());
  EXPECT_FALSE(ui.news.bannerTitle.empty());
  ASSERT_EQ(ui.news.posts.size(), 9u);
  // The set folds nine posts into their distinct kinds, so the comparison below fails if a kind is
  // absent or an unexpected one appears.
  std::set<std::string> kinds;
  for (const NewsPost& post : ui.news.posts) {
    kinds.insert(post.kind);
    EXPECT_FALSE(post.title.empty());
    EXPECT_TRUE(isAllowedLinkUrl(post.link, "")) << post.link;
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"news", "notice", "patch"}));
  EXPECT_TRUE(isAllowedLinkUrl(ui.news.moreLink, ""));
  EXPECT_EQ(ui.noticeLevel, "info");
  EXPECT_EQ(ui.pipKind, 1);
}

TEST_F(InitTest, CloseRequestAsksTheNextFrameToQuit) {
  Init();
  // Closing the window raises a flag instead of ending the program on the spot; Update() returns
  // false when it next sees that flag.
  host.closeCallback();
  EXPECT_TRUE(quitRequested);
}

}  // namespace
}  // namespace ivn
