// The frame update and the state actions.
//
// Map: values | Update | state actions | sign-in start and pre-flight verdict | errors
#include "launcher/core/launcher_state.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/base/env.h"
#include "launcher/core/app_host.h"
#include "launcher/core/handed_environment.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/launcher_version.h"
#include "launcher/common/log_stamped.h"
#include "launcher/core/window_chrome.h"
#include "launcher/i18n/i18n.h"
#include "platform/quit_signal.h"

namespace ivn {

// --- Values ---
int launcherState = Idle;
std::atomic<int> restartPhase{RestartNone};
int launchKind = LaunchClient;
// The state takeLaunch puts back when a language restart fails; the other failed launches end in
// Stopped instead.
int stateBeforeRestart = Idle;
// Each flag is set once its switch has acted, so a later return to Idle does not set it off again.
bool autoPlayDone = false, autoTutorialDone = false;
std::string authorizationCode;
std::string loginToken, loginHost, loginGatewayId;
// Replaced only when a pre-flight got a reply; otherwise the earlier values stay and
// applyPreflightVerdict judges by them.
RealmStatus lastRealmStatus;

OneShotJob<PreflightResult> preflightJob;
OneShotJob<SignInResult> signInJob;
OneShotJob<LaunchResult> launchJob;

namespace {

// Only presence counts, so a variable set to "0" switches its option on as well.
bool envSet(const char* name) { return OV::EnvGet(name) != nullptr; }

void logLine(const std::string& text) { logStamped(text); }

// Seconds on a clock that never jumps with the wall clock. Its starting point is arbitrary, so
// only differences between two readings mean anything.
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// --- Automatic test switches ---
void autoPlay() {
  if (autoPlayDone || !patchWorkers().finishedOnce() || launcherState != Idle) return;
  if (!envSet("IVN_LAUNCHER_AUTOPLAY")) return;
  autoPlayDone = true;
  logLine("[launcher] IVN_LAUNCHER_AUTOPLAY: pressing Play");
  // The done flag is already set here, so after the downloads panel opens this switch does not
  // press Play a second time.
  if (patchWorkers().tierNotChosen()) {
    playActions().openDownloadsPanel();
    return;
  }
  uiSetStatus(nullptr, false);
  webServices().stopFeedPolling();
  if (envSet("IVN_NO_PATCH")) {
    playActions().startPreflight();
    return;
  }
  patchWorkers().startPatch(false);
}

// Update calls this after autoPlay. If that call has moved the state off Idle, the guard holds
// this one back until a later frame finds Idle again.
void autoTutorial() {
  if (autoTutorialDone || !patchWorkers().finishedOnce() || launcherState != Idle) return;
  const std::optional<std::string> wanted = handedEnv("IVN_LAUNCHER_AUTOTUTORIAL");
  if (!wanted) return;
  const char* value = wanted->c_str();
  autoTutorialDone = true;
  // The match is exact: "arena" and "citybuild" pick their modes, and any other value, such as
  // "1", opens the training grounds.
  bool arena = std::strcmp(value, "arena") == 0;
  bool cityBuild = std::strcmp(value, "citybuild") == 0;
  logLine(std::string("[launcher] IVN_LAUNCHER_AUTOTUTORIAL: opening the ") +
          (arena ? "arena" : cityBuild ? "city builder" : "training grounds"));
  if (cityBuild) {
    playActions().playCityBuild();
    return;
  }
  if (!arena) {
    playActions().playTutorial();
    return;
  }
  if (launcherState != Idle && launcherState != Stopped) return;
  // The offline mode and the offline request are both set before either route starts, so they are
  // in place when startLaunchOffline or startPatch is called.
  playActions().setOfflineMode("--arena");
  uiSetStatus(nullptr, false);
  webServices().stopFeedPolling();
  playActions().setOfflineRequested();
  if (envSet("IVN_NO_PATCH")) {
    playActions().startLaunchOffline();
    return;
  }
  patchWorkers().startPatch(false);
}

// --- State actions ---
void awaitBrowser() {
  std::string code = webServices().pollCallback(steadySeconds());
  if (code.empty()) return;
  // startSignIn still asks for listenerPort() after this close to build the redirect address, so
  // the port number has to outlast the listener.
  webServices().closeLoopbackListener();
  authorizationCode = code;
  uiSetStatus(i18n::Tr("launcher.status.signing_you_in").c_str(), false);
  startSignIn(false);
}

void takeSignIn() {
  if (!signInJob.isDone()) return;
  // Read before anything below changes the state: it tells whether the finished job was a refresh
  // or a browser sign-in, which decides about the stored token further down.
  int ranIn = launcherState;
  SignInResult result = signInJob.take();
  // Runs ahead of the status check, so a new token is kept even when the sign-in then ends in an
  // error; status 1 clears it again.
  if (!result.refreshToken.empty() && staySignedIn.load()) refreshToken = result.refreshToken;
  switch (result.status) {
    case 2:
      showError(i18n::Tr(result.errorKey.c_str()));
      return;
    case 1:
      // The stored token and the one in memory go together. If the one in memory stayed, the next
      // pre-flight would find it and try another refresh instead of opening the browser.
      settingsWriter().clearStoredRefreshToken();
      refreshToken.clear();
      webServices().startBrowserSignIn();
      return;
    case 0:
      break;
    default:
      return;
  }
  loginToken = result.gameToken;
  loginHost = result.gatewayIp;
  loginGatewayId = result.gatewayId;
  uiSetAccount(accountNameFor(result.email), true);
  // After a browser sign-in without "stay signed in", a token stored earlier must not survive. A
  // refresh sign-in leaves the stored one alone.
  if (ranIn != RefreshSignIn && !staySignedIn.load()) settingsWriter().clearStoredRefreshToken();
  if (playActions().ensureInstallComplete()) playActions().startLaunchClient();
}

// Resets a restart's phase after its launch job failed: from requested, or from committed.
void callRestartOff() {
  // Exchanging only from the two expected values leaves RestartQuitting untouched. A failed
  // exchange writes the actual value into expected, hence the second assignment: with phase 3,
  // both attempts fail and 3 stays.
  int expected = RestartRequested;
  if (restartPhase.compare_exchange_strong(expected, RestartNone)) return;
  expected = RestartCommitted;
  restartPhase.compare_exchange_strong(expected, RestartNone);
}

// False when the program is to end (the launch succeeded).
bool takeLaunch() {
  if (!launchJob.isDone()) return true;
  LaunchResult result = launchJob.take();
  if (result.ok) return false;
  // The phase is reset before the failure is handled, so it no longer reads requested or committed
  // once the player can act again.
  if (launchKind == LaunchRelaunch || launchKind == LaunchLanguageRestart) callRestartOff();
  if (launchKind == LaunchRelaunch) {
    showError(i18n::Tr("launcher.error.relaunch_failed"));
    return true;
  }
  if (launchKind == LaunchLanguageRestart) {
    // A failed language restart is no reason to stop the launcher: it resumes where it was, and
    // the pre-check starts again only if that was Idle and no check is under way.
    launcherState = stateBeforeRestart;
    if (result.languageSaved) uiSetStatus(i18n::Tr("launcher.status.language_next_start").c_str(), false);
    if (launcherState == Idle && patchWorkers().preCheckIdle()) patchWorkers().startPreCheck();
    return true;
  }
  showError(i18n::Tr(result.errorKey.empty() ? "launcher.error.client_start" : result.errorKey.c_str()));
  return true;
}

// False when the program is to end.
bool runStateAction() {
  // The state is read once per frame, so a state set by an action here is acted on in the next
  // frame at the earliest. For example, awaitBrowser enters CodeSignIn and takeSignIn first looks
  // at the job one frame later.
  switch (launcherState) {
    case AwaitingBrowser:
      awaitBrowser();
      return true;
    case CodeSignIn:
    case RefreshSignIn:
      takeSignIn();
      return true;
    case Patching:
      patchWorkers().pollPatch();
      return true;
    case Preflight:
      if (preflightJob.isDone()) applyPreflightVerdict(preflightJob.take());
      return true;
    case Launching:
      return takeLaunch();
    default:
      return true;  // Idle, Stopped
  }
}

}  // namespace

// --- Update ---
bool Update() {
  crashReporting().frameTick();
  // A command-line patch replaces the frame loop: it runs within this call and the program ends
  // before any interface step.
  if (cliPatchPending) {
    cliPatchPending = false;
    patchWorkers().runPatchCli();
    return false;
  }
  // Esc closes the top menu first. With nothing to close it quits, but only from Idle,
  // AwaitingBrowser or Stopped; during Patching, for instance, it is just logged.
  if (appHost().escState() & 2) {
    if (uiDismissTop()) {
      logLine("[launcher] Esc: menu closed");
    } else if (launcherState == Idle || launcherState == AwaitingBrowser || launcherState == Stopped) {
      logLine("[launcher] quit: Esc");
      return false;
    } else {
      logLine("[launcher] Esc ignored while busy (close the window to abort)");
    }
  }
  // A signal is turned into the same flag that other quit requests use, so both leave through one
  // exit. Testing the flag first keeps the signal's name from being logged again.
  if (!quitRequested && platform::QuitSignalReceived()) {
    logLine(std::string("[launcher] quit: ") + platform::QuitSignalName());
    quitRequested = true;
  }
  if (quitRequested) {
    logLine("[launcher] quit: requested");
    return false;
  }
  uiTick();
  updateWindowPlacement();
  webServices().pollFeedDownloads();
  patchWorkers().pollPreCheck();
  settingsWriter().showWriteFailures();
  autoPlay();
  autoTutorial();
  if (!runStateAction()) return false;
  // Comes after the state action so that the interface update sees the texts and button states set
  // in this frame. It is skipped when the program is ending.
  uiUpdate();
  return true;
}

// --- Sign-in start and pre-flight verdict ---
void startSignIn(bool refresh) {
  SignInRequest request;
  request.refresh = refresh;
  request.code = authorizationCode;
  request.redirectUri = "http://127.0.0.1:" + std::to_string(webServices().listenerPort()) + "/callback";
  request.codeVerifier = webServices().codeVerifier();
  request.refreshToken = refreshToken;
  request.clientVersion = clientVersion;
  // The job captures its own copy of the request, so later changes to refreshToken,
  // authorizationCode or clientVersion on the main thread do not reach a running sign-in.
  const bool started =
      signInJob.start([request](const std::atomic<bool>& cancel) { return webServices().runSignIn(request, cancel); });
  if (!started) {
    // No thread for the job: nothing would ever end the waiting state.
    showError(i18n::Tr("launcher.error.no_login_service"));
    return;
  }
  // Set only once the job has started, because takeSignIn polls in these two states and relies on
  // them to tell the kinds apart.
  launcherState = refresh ? RefreshSignIn : CodeSignIn;
}

void applyPreflightVerdict(const PreflightResult& result) {
  if (result.replied) lastRealmStatus = {result.mode, result.message, result.opensAt};
  // Besides 0 and 1, any other playable value falls through both branches and goes on to the
  // sign-in, so an undecided pre-flight does not block the player.
  if (result.playable == 0) {
    const std::string& mode = lastRealmStatus.mode;
    // Only these two modes let a sign-in proceed on a closed realm; with any other mode text, an
    // empty one included, the closed notice is shown and nothing is started.
    if (mode != "staff" && mode != "closed") {
      playActions().showRealmClosed();
      return;
    }
    logLine("[launcher] /status: realm closed to players (mode=" + mode +
            ") - signing in anyway, the login decides who is staff");
  } else if (result.playable == 1) {
    webServices().feedApplyRealmStatus(1, RealmStatus());
  }
  if (refreshToken.empty()) {
    webServices().startBrowserSignIn();
    return;
  }
  uiSetPlayButton(PlayBusy, i18n::Tr("launcher.play.signing_in"), std::string());
  uiSetStatus(i18n::Tr("launcher.status.signing_you_in").c_str(), false);
  startSignIn(true);
}

// --- Errors ---
void showError(const std::string& text) {
  uiSetStatus(text.c_str(), true);
  uiSetPlayButton(PlayError, i18n::Tr("launcher.play.retry"), std::string());
  launcherState = Stopped;
  logLine("[launcher] " + text);
}

std::string accountNameFor(const std::string& email) {
  if (email.empty()) return i18n::Tr("launcher.account.signed_in");
  // Without "@", find gives npos and substr takes that as "to the end". Text that begins with "@"
  // gives an empty name.
  return email.substr(0, email.find('@'));
}

}  // namespace ivn
