/*
 * Steps the launcher's state machine, Update(), one frame at a time with its services replaced by
 * doubles. A test sets launcherState, often starts a job with a ready-made result, runs frames
 * until the state changes, and then checks the globals, the recorded calls and the recording
 * interface. FakeFlows fills all four service slots with one object, so calls to different
 * services land in a single ordered list. Job results arrive asynchronously, which is why most
 * tests loop over frames instead of calling Update() once.
 */
#include "launcher/core/launcher_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_texts.h"
#include "launcher/core/recording_ui.h"
#include "launcher/core/window_chrome.h"
#include "tests/launcher/core/launcher_test_env.h"
#include "tests/support/log_capture.h"
#include "tests/launcher/core/test_catalog.h"

namespace ivn {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::ScopedEnv;

// Records what the state machine asks of the flows it drives.
struct FakeFlows : PatchWorkers, PlayActions, WebServices, SettingsWriter {
  // PatchWorkers
  void startPatch(bool) override { calls.push_back("startPatch"), launcherState = Patching; }
  void pollPatch() override { calls.push_back("pollPatch"); }
  void startPreCheck() override { calls.push_back("startPreCheck"); }
  bool preCheckIdle() const override { return preCheckIsIdle; }
  bool finishedOnce() const override { return checkFinished; }
  bool tierNotChosen() const override { return tierDue; }
  // PlayActions
  void openDownloadsPanel() override { calls.push_back("openDownloadsPanel"); }
  // Moves the state as well as recording the call, so a test can see the transition; no
  // preflightJob is started, and a test that needs a verdict starts one itself.
  void startPreflight() override { calls.push_back("startPreflight"), launcherState = Preflight; }
  void showRealmClosed() override { calls.push_back("showRealmClosed"), launcherState = Stopped; }
  void playTutorial() override { calls.push_back("playTutorial"); }
  void playCityBuild() override { calls.push_back("playCityBuild"); }
  void setOfflineMode(const std::string& mode) override { calls.push_back("setOfflineMode(" + mode + ")"); }
  void setOfflineRequested() override { calls.push_back("setOfflineRequested"); }
  void startLaunchOffline() override { calls.push_back("startLaunchOffline"), launcherState = Launching; }
  // Answers without recording a call or changing launcherState, so a refused install leaves the
  // state to Update().
  bool ensureInstallComplete() override { return installComplete; }
  void startLaunchClient() override {
    calls.push_back("startLaunchClient");
    launcherState = Launching;
  }
  // WebServices
  void startBrowserSignIn() override { calls.push_back("startBrowserSignIn"), launcherState = AwaitingBrowser; }
  // The code is not used up by a poll: it comes back on each call until the test clears
  // callbackCode.
  std::string pollCallback(double) override { return callbackCode; }
  void closeLoopbackListener() override { calls.push_back("closeLoopbackListener"); }
  int listenerPort() const override { return 49152; }
  std::string codeVerifier() const override { return "verifier"; }
  // Keeps the request for later checks. Tests look at seenRequest after the sign-in state has been
  // left, when this call has already returned.
  SignInResult runSignIn(const SignInRequest& request, const std::atomic<bool>&) override {
    seenRequest = request;
    return signInReply;
  }
  void stopFeedPolling() override { calls.push_back("stopFeedPolling"); }
  // The argument becomes part of the recorded text, so an expectation must spell it out, as in
  // "feedApplyRealmStatus(1)".
  void feedApplyRealmStatus(int playable, const RealmStatus&) override {
    calls.push_back("feedApplyRealmStatus(" + std::to_string(playable) + ")");
  }
  // SettingsWriter
  void clearStoredRefreshToken() override { calls.push_back("clearStoredRefreshToken"); }

  // Compares whole strings and ignores order and repeats; tests that care about order compare the
  // calls list itself.
  bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

  std::vector<std::string> calls;
  // The defaults describe a quiet launcher: no pre-check has finished, so the automatic start
  // modes hold back, and the install is complete, so a sign-in can go on to launch.
  bool preCheckIsIdle = true, checkFinished = false, tierDue = false, installComplete = true;
  std::string callbackCode;
  SignInRequest seenRequest;
  SignInResult signInReply;
};

// The state machine lives in namespace-level variables, so this fixture rebuilds the full starting
// position for each test: Idle, no restart, no stored token, and the once-only latches open.
class LauncherStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcherState = Idle;
    restartPhase = RestartNone;
    launchKind = LaunchClient;
    autoPlayDone = autoTutorialDone = false;
    quitRequested = cliPatchPending = false;
    // On by default, so tests of a kept refresh token need no set-up; the test of the opposite
    // case switches it off itself.
    staySignedIn = true;
    refreshToken.clear();
    authorizationCode.clear();
    lastRealmStatus = RealmStatus();
    resetWindowPlacement();
    setAppHost(&host);
    setLauncherUi(&ui);
    Services s;
    s.patch = &flows;
    s.actions = &flows;
    s.web = &flows;
    s.settings = &flows;
    setServices(s);
  }
  void TearDown() override {
    // Jobs must end before the services and the host are unregistered, since one still running
    // could reach into flows.
    drain();
    setServices(Services());
    setAppHost(nullptr);
    setLauncherUi(nullptr);
  }
  // All three stops share one deadline, so the wait is bounded by about three seconds in total and
  // not three for each job.
  void drain() {
    auto until = std::chrono::steady_clock::now() + 3s;
    preflightJob.stop(until);
    signInJob.stop(until);
    launchJob.stop(until);
  }
  // Runs frames until the state changes from `from` (or a frame ends the program).
  bool frameUntilLeaving(int from) {
    // Bounds the wait to 500 frames with a 2 ms pause after each, so a job that never delivers
    // cannot hang the run.
    for (int i = 0; i < 500; ++i) {
      if (!Update()) return false;
      if (launcherState != from) return true;
      std::this_thread::sleep_for(2ms);
    }
    // Running out of frames also returns true, so true alone does not prove a transition; callers
    // check launcherState afterwards.
    return true;
  }
  // The result is captured by value and stays valid after the caller's variable is gone.
  // ASSERT_TRUE leaves only this helper when the job refuses to start, so the calling test carries
  // on and fails at its own checks.
  template <class R>
  void startJob(OneShotJob<R>& job, R result) {
    ASSERT_TRUE(job.start([result](const std::atomic<bool>&) { return result; }));
  }

  // Hidden so that settings in the shell running the tests cannot trigger an automatic start;
  // tests that want one set it again in a narrower scope.
  ScopedEnv autoplay{"IVN_LAUNCHER_AUTOPLAY", std::nullopt};
  ScopedEnv autotutorial{"IVN_LAUNCHER_AUTOTUTORIAL", std::nullopt};
  ScopedEnv noPatch{"IVN_NO_PATCH", std::nullopt};
  testing::ScopedKeyCatalog catalog{"launcher.error.signin", "launcher.error.exec"};  // keys the fakes return
  FakeHost host;
  RecordingUi ui;
  FakeFlows flows;
};

// An open menu takes the key first: it closes and the program keeps running, even in Idle, where
// Esc would otherwise quit. Patching, signing in, preflight and launching ignore the key.
TEST_F(LauncherStateTest, EscQuitsOnlyWhereThePlayerMayLeave) {
  struct Case {
    int state;
    bool menuOpen;
    bool keepsRunning;
  };
  const Case cases[] = {
      {Idle, false, false},          {AwaitingBrowser, false, false}, {Stopped, false, false},
      {Idle, true, true},            {Patching, false, true},         {CodeSignIn, false, true},
      {RefreshSignIn, false, true},  {Preflight, false, true},        {Launching, false, true},
  };
  host.esc = 2;
  for (const Case& c : cases) {
    launcherState = c.state;
    ui.menuOpen = c.menuOpen;
    EXPECT_EQ(Update(), c.keepsRunning) << "state " << c.state << " menu " << c.menuOpen;
    // Holds for the rows that started with the menu closed too, so Esc must never open it.
    EXPECT_FALSE(ui.menuOpen);
  }
}

TEST_F(LauncherStateTest, QuitRequestAndCommandLinePatchEndTheFrame) {
  quitRequested = true;
  EXPECT_FALSE(Update());
  // The quit check comes before the interface tick, so a frame that ends the program draws
  // nothing.
  EXPECT_EQ(ui.ticks, 0);
  quitRequested = false;
  cliPatchPending = true;
  EXPECT_FALSE(Update());
  // The ending frame clears the flag itself, and the next frame therefore runs normally. The tick
  // count of 1 below also shows that the ending frame did not tick.
  EXPECT_FALSE(cliPatchPending);
  EXPECT_TRUE(Update());
  EXPECT_EQ(ui.ticks, 1);
  EXPECT_EQ(ui.updates, 1);
}

// Only maintenance blocks the player. With playable 0, the modes "staff" and "closed" still lead
// to sign-in, and so does -1, where no reply came. Each row has no stored token, so sign-in means
// the browser.
TEST_F(LauncherStateTest, PreflightVerdicts) {
  struct Case {
    int playable;
    const char* mode;
    const char* follows;
    int state;
  };
  const Case cases[] = {
      {0, "staff", "startBrowserSignIn", AwaitingBrowser},
      {0, "closed", "startBrowserSignIn", AwaitingBrowser},
      {0, "maintenance", "showRealmClosed", Stopped},
      {1, "open", "feedApplyRealmStatus(1)", AwaitingBrowser},
      {-1, "", "startBrowserSignIn", AwaitingBrowser},
  };
  for (const Case& c : cases) {
    // Without this a call recorded by an earlier row could satisfy the present one.
    flows.calls.clear();
    launcherState = Preflight;
    PreflightResult result;
    result.playable = c.playable;
    // Keeps the two fields consistent: -1 stands for no answer, while 0 and 1 are real replies.
    result.replied = c.playable != -1;
    result.mode = c.mode;
    startJob(preflightJob, result);
    frameUntilLeaving(Preflight);
    EXPECT_EQ(launcherState, c.state) << c.mode;
    EXPECT_TRUE(flows.has(c.follows)) << c.mode;
    EXPECT_FALSE(preflightJob.running());
  }
}

TEST_F(LauncherStateTest, PreflightWithAStoredTokenSignsInSilently) {
  refreshToken = "stored";
  launcherState = Preflight;
  PreflightResult result;
  result.playable = 1;
  startJob(preflightJob, result);
  // Set before any frame runs, because leaving Preflight starts the sign-in at once and the job
  // may read the reply immediately.
  flows.signInReply.status = 2;
  flows.signInReply.errorKey = "launcher.error.signin";
  frameUntilLeaving(Preflight);
  // The loop stops at the first change, which leaves the busy look observable before the sign-in
  // result is taken up.
  EXPECT_EQ(launcherState, RefreshSignIn);
  EXPECT_EQ(ui.playState, PlayBusy);
  EXPECT_EQ(ui.playLabel, "launcher.play.signing_in");
  EXPECT_TRUE(frameUntilLeaving(RefreshSignIn));
  EXPECT_TRUE(flows.seenRequest.refresh);
  EXPECT_EQ(flows.seenRequest.refreshToken, "stored");
  // The port is the one listenerPort() returns, so the address must be built from the listener and
  // not from a constant.
  EXPECT_EQ(flows.seenRequest.redirectUri, "http://127.0.0.1:49152/callback");
  // Status 2 ends in Stopped with a message and a retry button, unlike status 1, which falls back
  // to the browser.
  EXPECT_EQ(launcherState, Stopped);
  EXPECT_EQ(ui.status, "launcher.error.signin");
  EXPECT_TRUE(ui.statusIsError);
  EXPECT_EQ(ui.playState, PlayError);
  EXPECT_EQ(ui.playLabel, "launcher.play.retry");
}

TEST_F(LauncherStateTest, BrowserCallbackCodeStartsTheCodeSignIn) {
  launcherState = AwaitingBrowser;
  EXPECT_TRUE(Update());
  EXPECT_EQ(launcherState, AwaitingBrowser);  // no callback yet: keeps waiting
  flows.callbackCode = "the-code";
  // Filled by position. As the checks below show, the values from the third on are the refresh
  // token, account, login token, host and gateway id.
  flows.signInReply = SignInResult{0, "", "new-refresh", "ada@example.org", "tok", "10.0.0.1", "gw7"};
  EXPECT_TRUE(Update());
  EXPECT_TRUE(flows.has("closeLoopbackListener"));
  EXPECT_EQ(launcherState, CodeSignIn);
  EXPECT_EQ(ui.status, "launcher.status.signing_you_in");
  // The fake would hand out the same code at each later poll, so it is withdrawn once the sign-in
  // has begun.
  flows.callbackCode.clear();
  frameUntilLeaving(CodeSignIn);
  EXPECT_EQ(flows.seenRequest.code, "the-code");
  EXPECT_EQ(flows.seenRequest.codeVerifier, "verifier");
  EXPECT_EQ(refreshToken, "new-refresh");
  EXPECT_EQ(loginToken, "tok");
  EXPECT_EQ(loginHost, "10.0.0.1");
  EXPECT_EQ(loginGatewayId, "gw7");
  EXPECT_EQ(ui.accountName, "ada");
  EXPECT_TRUE(ui.signedIn);
  EXPECT_TRUE(flows.has("startLaunchClient"));
  // staySignedIn is on here, so the stored token must survive a successful sign-in.
  EXPECT_FALSE(flows.has("clearStoredRefreshToken"));
  // The fake startLaunchClient() sets this state, which confirms that sign-in runs straight on
  // into the launch.
  EXPECT_EQ(launcherState, Launching);
}

// The sign-in succeeds and brings a new token, but with the setting off it is dropped from memory
// and the stored copy is cleared as well. The result has no account name, so the generic label
// appears.
TEST_F(LauncherStateTest, CodeSignInWithoutStaySignedInForgetsTheStoredToken) {
  staySignedIn = false;
  launcherState = CodeSignIn;
  startJob(signInJob, SignInResult{0, "", "fresh", "", "tok", "h", ""});
  frameUntilLeaving(CodeSignIn);
  EXPECT_TRUE(refreshToken.empty());  // not kept while signed out of "stay signed in"
  EXPECT_TRUE(flows.has("clearStoredRefreshToken"));
  EXPECT_EQ(ui.accountName, "launcher.account.signed_in");
}

// Status 1 means the token itself was turned down. It has to be forgotten in memory and in storage
// before the browser opens, or the next sign-in would offer the same token again.
TEST_F(LauncherStateTest, RefusedRefreshTokenFallsBackToTheBrowser) {
  refreshToken = "old";
  launcherState = RefreshSignIn;
  startJob(signInJob, SignInResult{1, "", "", "", "", "", ""});
  frameUntilLeaving(RefreshSignIn);
  EXPECT_TRUE(flows.has("clearStoredRefreshToken"));
  EXPECT_TRUE(refreshToken.empty());
  EXPECT_EQ(launcherState, AwaitingBrowser);
}

TEST_F(LauncherStateTest, IncompleteInstallStopsBeforeLaunching) {
  flows.installComplete = false;
  launcherState = RefreshSignIn;
  startJob(signInJob, SignInResult{0, "", "", "x", "tok", "h", ""});
  // Waits on the job and not on a state change: the fake install check leaves launcherState alone,
  // so there may be no transition to watch for. One Update() then collects the finished result.
  for (int i = 0; i < 200 && !signInJob.isDone(); ++i) std::this_thread::sleep_for(2ms);
  Update();
  EXPECT_FALSE(flows.has("startLaunchClient"));
  // Proves that the result was taken up, so the missing launch is due to the install check and not
  // to a job that was still running.
  EXPECT_EQ(ui.accountName, "x");
}

TEST_F(LauncherStateTest, LaunchOutcomes) {
  // Success ends the program without the interface update.
  launcherState = Launching;
  startJob(launchJob, LaunchResult{true, true, ""});
  // False means that Update() itself ended the program; a timeout or a change of state would give
  // true.
  EXPECT_FALSE(frameUntilLeaving(Launching));

  // A failed client start shows its key, or the generic one.
  struct Case {
    const char* key;
    const char* shown;
  };
  // The second row has an empty key, which must be replaced by the generic message instead of
  // showing a blank status.
  for (const Case& c : {Case{"launcher.error.exec", "launcher.error.exec"}, Case{"", "launcher.error.client_start"}}) {
    launcherState = Launching;
    launchKind = LaunchClient;
    startJob(launchJob, LaunchResult{false, true, c.key});
    frameUntilLeaving(Launching);
    EXPECT_EQ(launcherState, Stopped);
    EXPECT_EQ(ui.status, c.shown);
  }

  // A failed relaunch calls the restart off.
  launcherState = Launching;
  launchKind = LaunchRelaunch;
  restartPhase = RestartCommitted;
  startJob(launchJob, LaunchResult{false, true, ""});
  frameUntilLeaving(Launching);
  // The restart had already reached RestartCommitted, so a failure has to reset the phase
  // explicitly or the launcher would still count as restarting.
  EXPECT_EQ(restartPhase.load(), RestartNone);
  EXPECT_EQ(ui.status, "launcher.error.relaunch_failed");
}

// A failed language restart is not treated as an error: the player returns to the earlier state
// and is told that the language applies at the next start. From Idle with no pre-check running, a
// new pre-check begins too.
TEST_F(LauncherStateTest, FailedLanguageRestartReturnsToTheStateBefore) {
  launcherState = Launching;
  launchKind = LaunchLanguageRestart;
  stateBeforeRestart = Idle;
  restartPhase = RestartRequested;
  startJob(launchJob, LaunchResult{false, true, ""});
  frameUntilLeaving(Launching);
  EXPECT_EQ(launcherState, Idle);
  EXPECT_EQ(restartPhase.load(), RestartNone);
  EXPECT_EQ(ui.status, "launcher.status.language_next_start");
  EXPECT_FALSE(ui.statusIsError);
  EXPECT_TRUE(flows.has("startPreCheck"));

  flows.calls.clear();
  // Cleared so that the empty status expected below means no new message, not a leftover from the
  // first round.
  ui.status.clear();
  // The second round changes three inputs together: a busy pre-check, Stopped as the earlier
  // state, and false as the second result value. Then neither a message nor a pre-check follows.
  flows.preCheckIsIdle = false;
  launcherState = Launching;
  stateBeforeRestart = Stopped;
  startJob(launchJob, LaunchResult{false, false, ""});
  frameUntilLeaving(Launching);
  EXPECT_EQ(launcherState, Stopped);
  EXPECT_EQ(ui.status, "");
  EXPECT_FALSE(flows.has("startPreCheck"));
}

TEST_F(LauncherStateTest, AutoPlayFiresOnceAfterTheFirstPreCheck) {
  ScopedEnv on("IVN_LAUNCHER_AUTOPLAY", "1");
  Update();
  EXPECT_FALSE(flows.has("startPatch"));  // no pre-check result yet
  flows.checkFinished = true;
  Update();
  EXPECT_TRUE(flows.has("stopFeedPolling"));
  EXPECT_TRUE(flows.has("startPatch"));
  // startPatch() moved the state to Patching. Going back to Idle recreates the starting
  // conditions, so only the autoPlayDone latch can hold back a second start.
  launcherState = Idle;
  flows.calls.clear();
  Update();
  EXPECT_FALSE(flows.has("startPatch"));
}

TEST_F(LauncherStateTest, AutoPlayOpensTheDownloadsPanelOrSkipsPatching) {
  ScopedEnv on("IVN_LAUNCHER_AUTOPLAY", "1");
  flows.checkFinished = true;
  // While a tier is still to be chosen, the downloads panel opens in place of the patch, which
  // would otherwise start without that choice.
  flows.tierDue = true;
  Update();
  EXPECT_TRUE(flows.has("openDownloadsPanel"));
  EXPECT_FALSE(flows.has("startPatch"));

  // The first half used up the latch, so it is opened again for the second. The fake panel call
  // left the state at Idle, which needs no reset.
  autoPlayDone = false;
  flows.tierDue = false;
  ScopedEnv skip("IVN_NO_PATCH", "1");
  Update();
  EXPECT_TRUE(flows.has("startPreflight"));
  EXPECT_FALSE(flows.has("startPatch"));
}

TEST_F(LauncherStateTest, AutoTutorialOpensItsModeOnceAfterTheFirstPreCheck) {
  struct Case {
    const char* value;
    const char* noPatch;  // nullptr: unset
    // The exact order matters here: the offline mode is chosen and the feed stopped before the
    // patch or the launch begins.
    std::vector<std::string> calls;
    const char* logged;
  };
  const Case cases[] = {
      {"arena", nullptr, {"setOfflineMode(--arena)", "stopFeedPolling", "setOfflineRequested", "startPatch"}, "arena"},
      {"arena", "1", {"setOfflineMode(--arena)", "stopFeedPolling", "setOfflineRequested", "startLaunchOffline"},
       "arena"},
      {"citybuild", nullptr, {"playCityBuild"}, "city builder"},
      {"1", nullptr, {"playTutorial"}, "training grounds"},
      {"Arena", nullptr, {"playTutorial"}, "training grounds"},  // the match is exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ScopedEnv on("IVN_LAUNCHER_AUTOTUTORIAL", c.value);
    ScopedEnv skip("IVN_NO_PATCH", c.noPatch ? std::optional<std::string>(c.noPatch) : std::nullopt);
    // Created anew for each row, so a log line from an earlier row cannot satisfy this one.
    ovtest::LogCapture log;
    launcherState = Idle;
    autoTutorialDone = false;
    flows.checkFinished = false;
    flows.calls.clear();
    Update();
    EXPECT_TRUE(flows.calls.empty());  // waits for the first pre-check result
    flows.checkFinished = true;
    Update();
    std::vector<std::string> seen;
    // pollPatch is a routine frame call that can follow once startPatch() has set Patching, so it
    // is left out of the comparison.
    for (const std::string& call : flows.calls)
      if (call != "pollPatch") seen.push_back(call);
    EXPECT_EQ(seen, c.calls);
    EXPECT_TRUE(log.has(std::string("[launcher] IVN_LAUNCHER_AUTOTUTORIAL: opening the ") + c.logged));
    EXPECT_EQ(ui.status, "");
    // Some rows have moved on to Patching or Launching; with Idle restored, only autoTutorialDone
    // can keep the last frame quiet.
    launcherState = Idle;
    flows.calls.clear();
    Update();
    EXPECT_TRUE(flows.calls.empty());  // fires once per process
  }
}

// The label is the part before '@', or the whole text if there is none; an empty account gives the
// generic key.
TEST_F(LauncherStateTest, AccountNames) {
  EXPECT_EQ(accountNameFor("ada@example.org"), "ada");
  EXPECT_EQ(accountNameFor("ada"), "ada");
  EXPECT_EQ(accountNameFor(""), "launcher.account.signed_in");
}

TEST(LauncherTexts, ByteSizes) {
  testing::ScopedKeyCatalog catalog;
  struct Case {
    double bytes;
    const char* text;
  };
  // Values show three significant digits and change unit at 1024: 1536 / 1024 gives 1.50, while
  // 1023 stays in bytes. The largest row is 2^52 bytes, which is 2^12 = 4,096 units of 2^40. The
  // double factors keep 150.0 * (1 << 30) from overflowing int.
  const Case cases[] = {
      {1023, "launcher.bytes.b{n=1,023}"},
      {1536, "launcher.bytes.kb{n=1.50}"},
      {15.0 * (1 << 20), "launcher.bytes.mb{n=15.0}"},
      {150.0 * (1 << 30), "launcher.bytes.gb{n=150}"},
      {4503599627370496.0, "launcher.bytes.tb{n=4,096}"},
      {1024, "launcher.bytes.kb{n=1.00}"},
  };
  for (const Case& c : cases) EXPECT_EQ(byteSizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace ivn
