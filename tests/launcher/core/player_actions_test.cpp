/*
 * Exercises the launcher's player-facing commands: starting play, the offline modes, staying
 * signed in, forgetting the account, the menu, the language and the closed-realm notice. The tests
 * share one pattern: put launcherState and related globals into a chosen state, call one action,
 * then read back the state, the ui fields, counters and log lines. File changes handed to workers
 * are checked only after settleWorkers(), while changes in memory are checked straight after the
 * call. Links, window commands and feed texts go through functions replaced in flowSeams(), so
 * their effects can be observed here.
 */
#include "launcher/core/player_actions.h"

#include <gtest/gtest.h>

#include "launcher/core/stored_sign_in.h"
#include "tests/launcher/core/flow_fixture.h"

namespace ivn {
namespace {

using testing::FlowTest;

// The language becomes a lower-case first path segment: "DE" with "/credits" gives "/de/credits".
// Empty, "en", "en-GB" and "qps-ploc" add no segment. An empty path still ends in a slash, as in
// "/es-419/".
TEST(PlayerActionsUrls, WebsitePagesCarryTheLanguageUnlessEnglishOrPseudo) {
  const std::string o = kWebsiteOrigin;
  struct Case {
    const char* code;
    const char* path;
    std::string expect;
  };
  const Case cases[] = {
      {"", "/terms", o + "/terms"},          {"en", "/terms", o + "/terms"},
      {"en-GB", "/privacy", o + "/privacy"}, {"qps-ploc", "/terms", o + "/terms"},
      {"DE", "/credits", o + "/de/credits"}, {"es-419", "", o + "/es-419/"},
      {"zh-Hant", "/copyright", o + "/zh-hant/copyright"},
  };
  for (const Case& c : cases) EXPECT_EQ(websitePageUrl(c.code, c.path), c.expect) << c.code;
}

using PlayerActions = FlowTest;

TEST_F(PlayerActions, PlayAndOfflineModesActOnlyWhenIdleOrStopped) {
  setEnv("IVN_NO_PATCH", "1");
  struct Case {
    int state;
    bool acts;
  };
  const Case cases[] = {{Idle, true},        {Stopped, true},  {AwaitingBrowser, false}, {CodeSignIn, false},
                        {RefreshSignIn, false}, {Patching, false}, {Preflight, false},      {Launching, false}};
  for (const Case& c : cases) {
    // Play in the previous case may have started work, so it is settled before launcherState is
    // overwritten for this one.
    settleWorkers();
    launcherState = c.state;
    playAction();
    EXPECT_EQ(launcherState, c.acts ? Preflight : c.state) << "play in " << c.state;
    // An accepted playAction() has moved the state to Preflight, so it is put back for
    // playCityBuild() to start from the state under test.
    launcherState = c.state;
    actions.offlineStarts = 0;
    // Seeded with another mode so that a refused call is visible: the value must still be
    // "--tutorial", not merely differ from "--citybuild".
    offlineMode = "--tutorial";
    playCityBuild();
    EXPECT_EQ(actions.offlineStarts, c.acts ? 1 : 0) << "city builder in " << c.state;
    EXPECT_EQ(offlineMode, c.acts ? "--citybuild" : "--tutorial");
  }
  EXPECT_FALSE(patchWorker().running);  // IVN_NO_PATCH: never a pass
}

TEST_F(PlayerActions, PlayWithAFirstChoiceDueOpensThePanelInstead) {
  lastCheckValid = true;
  // A valid check result that still lacks a tier choice takes precedence over play: the panel is
  // built, the state stays Idle and the feed keeps running.
  lastCheck.tierNotChosen = true;
  lastCheck.tiers = {PatchTier{"high", 10, 0, 10, 10, -1}};
  playAction();
  EXPECT_EQ(panelBuilds, 1);
  EXPECT_EQ(launcherState, Idle);
  EXPECT_EQ(web.feedStops, 0);
}

TEST_F(PlayerActions, PlayClearsTheStatusAndStopsTheFeed) {
  setEnv("IVN_NO_PATCH", "1");
  ui.status = "old";
  playAction();
  EXPECT_EQ(ui.status, "");
  EXPECT_EQ(web.feedStops, 1);
  EXPECT_EQ(ui.playLabel, "launcher.play.signing_in");
}

TEST_F(PlayerActions, RememberSwitchPostsItsJobsInOrder) {
  refreshToken = "tok";
  ASSERT_TRUE(writeRefreshTokenFile("tok"));
  // Both toggles come before settleWorkers(), so the off job and the on job are queued together.
  // If they ran in the wrong order, the marker would be left behind although the switch ends up
  // on. Switching on again does not bring the token back.
  LauncherOnToggleRemember();  // off
  EXPECT_FALSE(staySignedIn);
  EXPECT_EQ(ui.remember, 0);
  EXPECT_EQ(refreshToken, "");
  LauncherOnToggleRemember();  // on again
  EXPECT_TRUE(staySignedIn);
  settleWorkers();
  struct stat st {};
  // lstat does not follow links, so a nonzero result means that nothing at all sits at the path,
  // not even a dangling link.
  EXPECT_NE(::lstat(noRememberMarkerPath().c_str(), &st), 0);  // the second job removed the marker
  EXPECT_NE(::lstat(refreshTokenPath().c_str(), &st), 0);      // the first deleted the token

  // Once a restart is requested the switch is frozen: staySignedIn and ui.remember keep the values
  // from the second toggle, and the attempt is only logged.
  restartPhase = RestartRequested;
  LauncherOnToggleRemember();
  EXPECT_TRUE(staySignedIn);
  EXPECT_EQ(ui.remember, 1);
  EXPECT_TRUE(log.has("[launcher] stay signed in: ignored while the launcher restarts"));
}

TEST_F(PlayerActions, ForgetClearsAtOnceAndLeavesTheMarker) {
  refreshToken = "tok";
  ASSERT_TRUE(writeRefreshTokenFile("tok"));
  launcherState = RefreshSignIn;  // acts in every state
  forgetMe();
  EXPECT_EQ(refreshToken, "");
  EXPECT_FALSE(staySignedIn);
  EXPECT_EQ(ui.accountName, "launcher.account.not_signed_in");
  EXPECT_FALSE(ui.signedIn);
  EXPECT_EQ(ui.status, "launcher.status.signed_out");
  EXPECT_TRUE(log.has("[launcher] forget me: refresh token cleared"));
  // Memory and ui were already cleared above; the marker and the deleted token file are the
  // worker's part and can be checked only from here.
  settleWorkers();
  EXPECT_EQ(testing::readFile(noRememberMarkerPath()), "off\n");
  EXPECT_FALSE(testing::fs::exists(refreshTokenPath()));

  // In the committed phase forgetMe() must leave the token alone, so a fresh value shows whether
  // it was touched.
  restartPhase = RestartCommitted;
  refreshToken = "new";
  forgetMe();
  EXPECT_EQ(refreshToken, "new");
}

TEST_F(PlayerActions, MenuOpensPagesThroughTheAllowList) {
  // Makes the launcher log what it would open, which is how the cases below read the resulting
  // address.
  setEnv("IVN_LAUNCHER_NO_BROWSER", "1");
  flowSeams().isAllowedLinkUrl = [](const std::string& url) { return url.rfind("https://", 0) == 0; };
  flowSeams().feedLink = [](const std::string& name) {
    return name == "account" ? std::string("https://acc.example/me") : std::string();
  };
  keys.catalog.use("de");
  const std::string o = kWebsiteOrigin;
  struct Case {
    const char* action;
    std::string opened;
  };
  // With German active the legal pages carry "/de", but the home page does not. The account page
  // comes from feedLink, not from the website origin.
  const Case cases[] = {
      {"open-website", o + "/"},
      {"open-account", "https://acc.example/me"},
      {"legal:terms", o + "/de/terms"},
      {"legal:privacy", o + "/de/privacy"},
      {"legal:copyright", o + "/de/copyright"},
      {"legal:eula", o + "/de/credits"},
      {"legal:notices", o + "/de/credits"},  // no notices file in the install folder
      {"open-install", install},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, because "legal:eula" and "legal:notices" open the same page
    // and an earlier line could otherwise satisfy a later check.
    ovtest::LogCapture lines;
    menuAction(c.action);
    EXPECT_TRUE(lines.has(std::string("[launcher] menu: ") + c.action));
    EXPECT_TRUE(lines.has("[launcher] (IVN_LAUNCHER_NO_BROWSER) would open: " + c.opened)) << c.action;
  }
  // Once the notices file exists in the install folder, the same action opens it in place of the
  // credits page.
  testing::writeFile(install + "/THIRD-PARTY-NOTICES.txt", "notices");
  ovtest::LogCapture lines;
  menuAction("legal:notices");
  EXPECT_TRUE(lines.has("[launcher] (IVN_LAUNCHER_NO_BROWSER) would open: " + install + "/THIRD-PARTY-NOTICES.txt"));

  flowSeams().isAllowedLinkUrl = [](const std::string&) { return false; };
  menuAction("open-website");
  EXPECT_TRUE(lines.has("[launcher] refused to open link (host not allowed): " + o + "/"));
}

TEST_F(PlayerActions, MenuCommandsThatDependOnTheState) {
  int minimised = 0;
  flowSeams().minimizeWindow = [&] { ++minimised; };
  menuAction("minimize");
  EXPECT_EQ(minimised, 1);
  // An unrecognised action is logged like the others and must not request a quit.
  menuAction("unknown-thing");
  EXPECT_TRUE(log.has("[launcher] menu: unknown-thing"));
  EXPECT_FALSE(quitRequested);
  menuAction("close");
  EXPECT_TRUE(quitRequested);
  quitRequested = false;

  // Downloads before any pre-check result: a pre-check starts and the panel waits for it.
  setEnv("IVN_PATCH_ORIGIN", origin + "/none");
  // While patching, the downloads command is dropped and leaves no request behind for later.
  launcherState = Patching;
  menuAction("downloads");
  EXPECT_FALSE(reopenDownloads);
  launcherState = Idle;
  menuAction("downloads");
  EXPECT_TRUE(reopenDownloads);
  EXPECT_TRUE(preCheckWorker().started);
  ASSERT_TRUE(runPreCheckFrames());
  EXPECT_EQ(panelBuilds, 0);  // the check failed: no panel

  launcherState = Launching;
  menuAction("repair");
  EXPECT_FALSE(patchWorker().running);
  EXPECT_EQ(launcherState, Launching);
}

TEST_F(PlayerActions, LanguageChangeRestartsOnlyWhenIdleAndDifferent) {
  changeLanguage("en");  // already active
  EXPECT_TRUE(restarts.empty());
  launcherState = Patching;
  changeLanguage("de");
  EXPECT_TRUE(restarts.empty());
  EXPECT_TRUE(log.has("[launcher] language change ignored while busy: de"));
  // Stopped counts as idle here, as it does for play. The menu form passes what follows "lang:" as
  // the code, and the restart also cancels the pre-check.
  launcherState = Stopped;
  menuAction("lang:de");
  EXPECT_EQ(restarts, std::vector<std::string>{"de"});
  EXPECT_TRUE(preCheckWorker().cancel);
}

TEST_F(PlayerActions, RealmClosedOrServersOffline) {
  flowSeams().feedRealmText = [](const RealmStatus& s) { return "realm:" + s.mode; };
  struct Case {
    const char* mode;
    const char* noticeLevel;
    const char* noticeText;
    const char* label;
    const char* logLine;
  };
  // A non-empty mode gives a maintenance notice with the feed's text; an empty mode means the
  // servers are offline and uses a fixed text.
  const Case cases[] = {
      {"staff", "maintenance", "realm:staff", "launcher.play.realm_closed",
       "[launcher] /status: realm closed to players (mode=staff)"},
      {"closed", "maintenance", "realm:closed", "launcher.play.realm_closed",
       "[launcher] /status: realm closed to players (mode=closed)"},
      {"", "offline", "launcher.status.offline", "launcher.play.servers_offline", "[launcher] /status: servers offline"},
  };
  for (const Case& c : cases) {
    lastRealmStatus.mode = c.mode;
    // Starts away from Stopped, so the state checked below is the call's own doing. Play acts
    // again from Stopped, which fits the "try_anyway" status.
    launcherState = Preflight;
    showRealmClosed();
    EXPECT_EQ(launcherState, Stopped);
    EXPECT_EQ(ui.noticeLevel, c.noticeLevel);
    EXPECT_EQ(ui.noticeText, c.noticeText);
    EXPECT_EQ(ui.playState, PlayOffline);
    EXPECT_EQ(ui.playLabel, c.label);
    EXPECT_EQ(ui.status, "launcher.status.try_anyway");
    EXPECT_EQ(web.realmPlayable, 0);
    EXPECT_TRUE(log.has(c.logLine)) << c.mode;
  }
}

}  // namespace
}  // namespace ivn
