/*
 * Turns what the player clicks into state changes and into work handed to the patch worker, the
 * pre-flight job or the system's opener. Play and the offline modes pass the same gate,
 * idleOrStopped(), clear the old status and feed, then start a patch pass or, with IVN_NO_PATCH,
 * go straight to the step after it. offlineRequested tells the two kinds of start apart, so it is
 * written before either begins. Website addresses go through openLink, which checks the host and
 * then calls openExternal; local paths go to openExternal directly. Menu commands arrive as
 * strings, which menuAction routes to the same functions.
 */
#include "launcher/core/player_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "engine/base/env.h"
#include "launcher/common/log_stamped.h"
#include "launcher/core/browser_sign_in.h"
#include "launcher/core/downloads_panel.h"
#include "launcher/core/flow_seams.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/mac_layout.h"
#include "launcher/core/patch_flow.h"
#include "launcher/core/patch_workers.h"
#include "launcher/core/stored_sign_in.h"
#include "launcher/core/system_helpers.h"
#include "launcher/i18n/i18n.h"

namespace ivn {

using i18n::Tr;

namespace {

// -1: not read yet.
int noBrowser = -1;

// Only presence counts, not the value: IVN_NO_PATCH=0 skips the patch pass just as IVN_NO_PATCH=1
// does.
bool envSet(const char* name) { return OV::EnvGet(name) != nullptr; }
// The two states in which a new action may begin. In any other, such as Preflight, the callers
// return and leave the running work alone.
bool idleOrStopped() { return launcherState == Idle || launcherState == Stopped; }
void log(const std::string& line) { logStamped(line); }

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Appends one target per line. O_NOFOLLOW makes the open fail when the last part of the path is a
// symbolic link, and 0600 applies only when the file is created here. A failed open is silent.
void appendToInbox(const char* path, const std::string& target) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = target + "\n";
  // A short write counts as a failure too. The log names the file and not the target, which may
  // carry the sign-in state.
  if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) log(std::string("[launcher] could not write ") + path);
  ::close(fd);
}

// lstat looks at the entry itself, so a symbolic link counts as present whatever it points to.
bool pathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void clearStatusAndFeed() {
  uiSetStatus("", false);
  webServices().stopFeedPolling();
}

void startOfflineMode(const char* mode) {
  // Checked before anything is written, so a click during a running pass cannot change that pass's
  // mode or flag.
  if (!idleOrStopped()) return;
  offlineMode = mode;
  clearStatusAndFeed();
  offlineRequested = true;
  if (envSet("IVN_NO_PATCH")) {
    playActions().startLaunchOffline();
    return;
  }
  startPatch(false);
}

struct LegalPage {
  const char* document;
  const char* path;
};
// Any other document opens the credits page.
constexpr LegalPage kLegalPages[] = {{"terms", "/terms"}, {"privacy", "/privacy"}, {"copyright", "/copyright"}};
constexpr const char* kCreditsPath = "/credits";

// For "notices" the local file is tried first. When it is missing the code falls through, finds no
// row of that name in the table and keeps the credits page.
void openLegal(const std::string& document) {
  if (document == "notices") {
    const std::string base = macLayoutReady() ? macWorkDir() : installFolderPath();
    const std::string path = base + "/THIRD-PARTY-NOTICES.txt";
    if (pathExists(path)) {
      openExternal(path);
      return;
    }
    log("[launcher] no licence notices at " + path + "; opening the credits page");
  }
  const char* page = kCreditsPath;
  for (const LegalPage& p : kLegalPages)
    if (document == p.document) page = p.path;
  // For the language "de" and the document "privacy" this asks for the origin followed by
  // "/de/privacy". It takes openLink so that the host check applies.
  openLink(websitePageUrl(i18n::Current().code, page));
}

}  // namespace

void resetOpenExternalSwitch() { noBrowser = -1; }

void playAction() {
  if (!idleOrStopped()) return;
  offlineRequested = false;  // an earlier offline attempt must not turn this Play into one
  // A valid check that found no tier chosen leads to the Downloads panel instead of a pass, and
  // the status and feed stay as they were.
  if (lastCheckValid && lastCheck.tierNotChosen) {
    openDownloadsPanel();
    return;
  }
  clearStatusAndFeed();
  if (envSet("IVN_NO_PATCH")) {
    startPreflight();
    return;
  }
  startPatch(false);
}

void playTutorial() { startOfflineMode("--tutorial"); }
void playArena() { startOfflineMode("--arena"); }
void playCityBuild() { startOfflineMode("--citybuild"); }

void startPreflight() {
  uiSetPlayButton(PlayBusy, Tr("launcher.play.signing_in"), "");
  // The state moves to Preflight only after the job has started; when it could not start,
  // showError takes over from the busy button.
  if (!preflightJob.start([](const std::atomic<bool>& cancel) { return webServices().runPreflight(cancel); })) {
    // No thread for the check: nothing would ever end the waiting state.
    showError(Tr("launcher.error.no_login_service"));
    return;
  }
  launcherState = Preflight;
}

// Modes "staff" and "closed" show the maintenance notice; any other mode, an empty one included,
// is shown as servers offline.
void showRealmClosed() {
  const std::string& mode = lastRealmStatus.mode;
  const bool closed = mode == "staff" || mode == "closed";
  if (closed) {
    uiSetNotice("maintenance", flowSeams().feedRealmText(lastRealmStatus));
  } else {
    uiSetNotice("offline", Tr("launcher.status.offline"));
  }
  uiSetStatus(Tr("launcher.status.try_anyway").c_str(), false);
  webServices().feedApplyRealmStatus(0, lastRealmStatus);
  uiSetPlayButton(PlayOffline, Tr(closed ? "launcher.play.realm_closed" : "launcher.play.servers_offline"), "");
  // Stopped satisfies idleOrStopped(), so Play and the offline modes can be used again from here.
  launcherState = Stopped;
  log(closed ? "[launcher] /status: realm closed to players (mode=" + mode + ")" : "[launcher] /status: servers offline");
}

void LauncherOnToggleRemember() {
  if (restartPhase.load() != RestartNone) {
    log("[launcher] stay signed in: ignored while the launcher restarts");
    // Pushes the unchanged value back to the interface, so the switch shows the setting that is
    // really in force.
    uiSetRemember(staySignedIn.load());
    return;
  }
  const bool on = !staySignedIn.load();
  staySignedIn.store(on);
  uiSetRemember(on);
  postRememberMarker(on);
  // Switching off also drops the token held in memory; switching on again does not bring it back.
  if (!on) refreshToken.clear();
}

void openLink(const std::string& url) {
  if (flowSeams().isAllowedLinkUrl(url)) {
    log("[launcher] opening link: " + url);
    openExternal(url);
    return;
  }
  log("[launcher] refused to open link (host not allowed): " + url);
}

// With IVN_LAUNCHER_NO_BROWSER nothing is opened; the line says what would
// have been, the sign-in state hidden as on every line. A value that is an
// absolute path names a file (made for the user alone) that receives each
// target whole: a stand-in browser's inbox.
void openExternal(const std::string& target) {
  // The variable is read once and its presence cached, so a later change has no effect until
  // resetOpenExternalSwitch() puts back -1.
  if (noBrowser < 0) noBrowser = envSet("IVN_LAUNCHER_NO_BROWSER") ? 1 : 0;
  if (noBrowser == 1) {
    log("[launcher] (IVN_LAUNCHER_NO_BROWSER) would open: " + withHiddenState(target));
    // The cache holds only yes or no, so the value itself is fetched again to see whether it is a
    // path.
    const char* inbox = OV::EnvGet("IVN_LAUNCHER_NO_BROWSER");
    if (inbox && inbox[0] == '/') appendToInbox(inbox, target);
    return;
  }
  if (!openWithSystem(target)) log("[launcher] could not open: " + withHiddenState(target));
}

// Whole names are compared exactly, while "legal:" and "lang:" carry an argument after the prefix:
// "lang:de" passes "de" on. An unknown action is logged and otherwise ignored.
void menuAction(const std::string& action) {
  log("[launcher] menu: " + action);
  if (action == "repair") {
    if (!idleOrStopped()) return;
    webServices().stopFeedPolling();
    startPatch(true);
    return;
  }
  if (action == "downloads") {
    if (!idleOrStopped()) return;
    // The panel needs a finished check. Without one, or while one is running, the wish is kept in
    // reopenDownloads and a pre-check is requested.
    if (lastCheckValid && !preCheckWorker().running.load()) {
      openDownloadsPanel();
      return;
    }
    reopenDownloads = true;
    startPreCheck();
    return;
  }
  if (action == "open-install") {
    const std::string folder = installFolderPath();
    log("[launcher] opening install folder: " + folder);
    openExternal(folder);
    return;
  }
  if (action == "open-website") {
    openLink(websiteOrigin() + "/");
    return;
  }
  if (action == "open-account") {
    const std::string link = flowSeams().feedLink("account");
    // A link from the feed wins over the built-in address, but both go through the host check in
    // openLink.
    openLink(!link.empty() ? link : websiteOrigin() + "/account");
    return;
  }
  if (startsWith(action, "legal:")) {
    openLegal(action.substr(6));
    return;
  }
  if (action == "forget") {
    forgetMe();
    return;
  }
  if (startsWith(action, "lang:")) {
    changeLanguage(action.substr(5));
    return;
  }
  if (action == "minimize") {
    flowSeams().minimizeWindow();
    return;
  }
  // Only raises the flag, so this call returns normally and the caller carries on.
  if (action == "close") quitRequested = true;
}

// Unlike Play this does not ask for an idle state; only a restart in progress blocks it. The token
// in memory goes first, then removal of the stored sign-in is posted.
void forgetMe() {
  if (restartPhase.load() != RestartNone) {
    log("[launcher] forget me: ignored while the launcher restarts");
    return;
  }
  refreshToken.clear();
  staySignedIn.store(false);
  uiSetRemember(false);
  postForgetStoredSignIn();
  uiSetAccount(Tr("launcher.account.not_signed_in"), false);
  uiSetStatus(Tr("launcher.status.signed_out").c_str(), false);
  log("[launcher] forget me: refresh token cleared");
}

void changeLanguage(const std::string& code) {
  if (code == i18n::Current().code) return;
  if (!idleOrStopped()) {
    log("[launcher] language change ignored while busy: " + code);
    return;
  }
  // Asks a running pre-check to stop before the restart begins; it raises the flag and does not
  // wait for the thread.
  preCheckWorker().cancel.store(true);
  flowSeams().startRestart(code);
}

// English and codes starting with "qps" get no language prefix. "pt-BR" with "/terms" gives the
// origin plus "/pt-br/terms", "en-GB" gives the origin plus "/terms", and an empty path becomes
// "/".
std::string websitePageUrl(const std::string& code, const std::string& path) {
  std::string url = websiteOrigin();
  const bool english = code.empty() || code == "en" || startsWith(code, "en-") || startsWith(code, "qps");
  if (!english) {
    url += "/";
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char c : code) url += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return url + (path.empty() ? "/" : path);
}

std::string installFolderPath() { return installDir(); }

// --- The registry's view ---
void PlayerActionService::openDownloadsPanel() { ivn::openDownloadsPanel(); }
// The ivn:: qualifier is needed: inside the member the bare name would find the member itself and
// recurse without end.
void PlayerActionService::startPreflight() { ivn::startPreflight(); }
void PlayerActionService::playTutorial() { ivn::playTutorial(); }
void PlayerActionService::playCityBuild() { ivn::playCityBuild(); }
// This setter and the next only store the choice; neither checks the state nor starts anything.
void PlayerActionService::setOfflineMode(const std::string& mode) { offlineMode = mode; }
void PlayerActionService::setOfflineRequested() { offlineRequested = true; }
void PlayerActionService::showRealmClosed() { ivn::showRealmClosed(); }
std::string PlayerActionService::installFolderPath() { return ivn::installFolderPath(); }

}  // namespace ivn
