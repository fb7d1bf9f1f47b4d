// Map: values | helpers | InitPreCommon | InitPre | Init | demonstration mode
#include "launcher/core/launcher_start.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "engine/base/env.h"
#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/file/log.h"
#include "engine/misc/path.h"
#include "launcher/core/app_host.h"
#include "launcher/core/settings_writer.h"
#include "launcher/core/stored_sign_in.h"
#include "launcher/core/display_service.h"
#include "launcher/core/game_data_mount.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_texts.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/launcher_version.h"
#include "launcher/common/log_stamped.h"
#include "launcher/core/mac_layout.h"
#include "launcher/core/system_helpers.h"
#include "launcher/core/tweaks_ini.h"
#include "launcher/core/window_chrome.h"
#include "launcher/i18n/i18n.h"
#include "launcher/web/service_origins.h"
#include "platform/quit_signal.h"

namespace ivn {

// --- Values ---
std::string launcherExePath;
// Set by Init when the command line asks for a patch; the rest of Init is then skipped, so no
// window exists in that mode.
bool cliPatchPending = false;
// A request, not the quit itself: the close callback and an accepted move offer set it. It is a
// plain bool, so it must not be written on one thread while another uses it.
bool quitRequested = false;
std::atomic<bool> staySignedIn{true};
std::string refreshToken;

namespace {

// A run stamp must stay short: it becomes part of the log file's name.
constexpr int64_t RunStampMaxBytes = 63;

void logLine(const std::string& text) { logStamped(text); }

// The two log sinks handed to the bundle management.
void logUtf8Line(const std::string& line) { logStamped(line); }

// Anything that exists and is not a directory counts, and stat follows symbolic links. A failed
// stat reads as "no file".
bool isFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string tr(const char* key) { return i18n::Tr(key); }

std::string runStampBytes() {
  OV::File file;
  if (!file.openRead(OV::Str("../run_stamp"))) return {};
  // A missing, empty or oversized stamp gives an empty string, which stampedLogName takes as
  // "leave the name alone". The size is checked before the buffer is allocated, so a large file is
  // not read.
  int64_t size = file.size();
  if (size < 1 || size > RunStampMaxBytes) return {};
  std::string bytes(size_t(size), '\0');
  file.get(bytes.data(), int(size));
  return bytes;
}

}  // namespace

// --- Helpers ---
namespace {
std::string startingFolder;
}

// Has to run before anything changes the working folder, since absoluteFromStart resolves against
// the folder saved here. On failure the saved text is empty and the folder current at the time of
// the later call is used instead.
void rememberStartingFolder() {
  std::error_code error;
  startingFolder = std::filesystem::current_path(error).string();
}

// Empty paths, absolute paths and anything containing "://" come back unchanged. Otherwise the
// result is joined and tidied as text, without asking the disk: from "/srv/game",
// "logs/../run.txt" becomes "/srv/game/run.txt".
std::string absoluteFromStart(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find("://") != std::string::npos) return path;
  std::string base = startingFolder;
  if (base.empty()) {
    std::error_code error;
    base = std::filesystem::current_path(error).string();
  }
  if (base.empty()) return path;
  return (std::filesystem::path(base) / path).lexically_normal().string();
}

// The environment variable wins when it is not empty, then the macOS data root, then the
// launcher's own. On macOS the answer depends on macResolveLayout having run, which InitPre does
// early.
std::string installDir() {
  const char* dir = OV::EnvGet("IVN_INSTALL_DIR");
  if (dir && *dir) return absoluteFromStart(dir);
  if (macLayoutReady()) return macDataRoot();
  return launcherDataRoot();
}

std::vector<std::string> programArgumentsUtf8() {
  std::vector<std::string> out;
  for (const OV::Str& arg : appHost().arguments()) out.emplace_back(OV::EncodeOSName(arg).text());
  return out;
}

// The bare word counts at any position; "--patch" does not match.
bool isPatchCommandLine() {
  for (const std::string& arg : programArgumentsUtf8())
    if (arg == "patch") return true;
  return false;
}

std::string noRememberMarkerPath() { return launcherDataRoot() + "/config" + "/ivn/launcher_no_remember"; }
std::string refreshTokenPath() { return launcherDataRoot() + "/config" + "/ivn/launcher_refresh"; }

void onOsCloseRequest() {
  logLine("[launcher] quit: OS close request (WM_DELETE_WINDOW / Alt+F4)");
  quitRequested = true;
}

StartSwitches parseStartSwitches(const std::vector<OV::Str>& args, bool headless) {
  StartSwitches out;
  out.headless = headless;
  // Walks from the last argument to the first, so the earliest switch is applied last and wins:
  // "--headless --showgui" stays headless. The test i-- > 0 lets the unsigned index stop after
  // element 0 without wrapping.
  for (size_t i = args.size(); i-- > 0;) {
    const char16_t* a = args[i].text();
    if (OV::Compare(a, "--headless") == 0) out.headless = true;
    if (OV::Compare(a, "--showgui") == 0) out.headless = false;
    // The separate form needs a following argument; a "--logfile" at the very end is ignored.
    if (OV::Compare(a, "--logfile") == 0 && i + 1 < args.size()) out.logFileOverride = args[i + 1];
    if (OV::StartsWith(a, "--logfile=")) out.logFileOverride = OV::Str(a + std::strlen("--logfile="));
  }
  return out;
}

// Only letters, digits, '_' and '-' survive from the stamp, so it cannot bring a path separator
// into the name. With the stamp "a1.7", "log_launcher.txt" becomes "log_launcher_ra17.txt". The
// name is returned as it was if the stamp is empty before or after filtering, is too long, or the
// name does not end in ".txt".
OV::Str stampedLogName(const OV::Str& logName, const std::string& stampBytes) {
  if (stampBytes.empty() || int64_t(stampBytes.size()) > RunStampMaxBytes) return logName;
  std::string stamp;
  for (char c : stampBytes) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) stamp += c;
  }
  OV::Str8 name8(logName);
  if (stamp.empty() || !OV::EndsWith(name8.text(), ".txt")) return logName;
  OV::Str stem = logName;
  // Drops the four characters of ".txt", which were checked above and are added again after the
  // stamp.
  stem.removeLast(4);
  return stem + "_r" + stamp.c_str() + ".txt";
}

// Strips line ends and spaces from the end alone, such as the newline closing a text file: "abc
// \r\n" becomes "abc". Text made up of nothing else becomes empty, which showStoredSignIn treats
// as not signed in.
std::string trimStoredToken(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) --end;
  return text.substr(0, end);
}

// --- InitPreCommon ---
void InitPreCommon(const OV::Str& title, const OV::Str& logPath, bool vsync, bool headless, bool logToConsole) {
  AppHost& app = appHost();
  // The headless parameter is just the starting value; a switch on the command line overrides it,
  // and the code below uses the result.
  StartSwitches switches = parseStartSwitches(app.arguments(), headless);
  headless = switches.headless;
  // A headless run has no display, unless the verification harness asks for a
  // screenshot: its frames are then drawn into the offscreen drawables.
  if (headless) app.addFlags(OV::EnvGet("OV_AUTO_QUIT") ? AppHeadless : AppNoDisplay | AppHeadless);
  app.addFlags(AppWorkInBackground);
  app.setBackgroundWait(0);
  app.setName(title);

  // A --logfile= name is the caller's, relative to the folder they started in.
  const OV::Str asked = switches.logFileOverride.is()
                            ? OV::DecodeUTF8(absoluteFromStart(OV::EncodeUTF8(switches.logFileOverride).text()).c_str())
                            : logPath;
  OV::SetLogFile(stampedLogName(asked, runStampBytes()));
  // The window's run has no other voice on the terminal: it says where the
  // log is before anything can fail (the patch mode prints its own lines).
  if (!isPatchCommandLine()) {
    std::printf("[launcher] log file: %s\n", OV::EncodeUTF8(OV::LogName()).text());
    std::fflush(stdout);
  }
  mountGameData();
  display().sync(vsync);
  if (logToConsole || OV::EnvGet("IVN_LOG_CONSOLE")) OV::LogConsole(true);
  OV::LogOptions(false, false, false, false);

  if (!headless) {
    // The icon has no effect on this platform: only its presence is checked, as
    // an import would be thrown away.
    OV::Str icon = OV::FileDir(OV::DecodeOSName(executablePath().c_str()));
    // The separator has to be in place before the file name is appended, or the two would run
    // together.
    icon.setTrailingSlash(true);
    icon += "ivn-icon.png";
    OV::SystemPathExists(icon);
  }
  logStamped(OV::Str("InitPre() - log file: ") + asked);
  logLine(std::string("InitPre() - headless=") + (headless ? "1" : "0") +
          " D.created=" + (display().created() ? "1" : "0"));
}

// --- InitPre ---
void InitPre() {
  // The system asks a Linux program to quit with a signal: the frame turns it
  // into the same close request. Watched from the first step, so a signal
  // during start-up (the crash reporter's threads already run) still ends the
  // run cleanly; the command-line patch keeps the default handling.
  if (!isPatchCommandLine()) platform::WatchQuitSignals();
  bool ready = macResolveLayout();
  OV::Str logPath("log_launcher.txt");
  if (ready) {
    std::string folder = macLogDir().empty() ? macDataRoot() : macLogDir();
    logPath = OV::DecodeOSName((folder + "/log_launcher.txt").c_str());
  }
  // The command-line patch is a terminal job: no window unless --showgui asks.
  InitPreCommon(OV::Str("Ironvale Launcher"), logPath, true, isPatchCommandLine(), false);
  if (!macLayoutSummary().empty()) logLine("[macapps] " + macLayoutSummary());
  if (ready && !isPatchCommandLine()) macApps().handOver(LauncherVersion, programArgumentsUtf8(), logUtf8Line);

  CrashReporterConfig crash;
  crash.app = "launcher";
  crash.release = std::string("launcher@") + LauncherVersion;
  crash.installed = isFile(installDir() + "/.ivn-patch-state");
  crash.hangMs = 5000;
  crashReporting().init(crash);
  logWriter().start("IVN_LAUNCHER_SYNC_LOG");
  applyWindowChrome();
}

// --- Init ---
namespace {

// Init calls this before its definition at the end of the file.
void runDemonstration(const char* progressValue);

void showLanguageMenu() {
  i18n::Language current = i18n::Current();
  const char* devKeys = OV::EnvGet("IVN_DEV_KEYS");
  // Hidden languages are listed when the active one is hidden itself, so the menu can still show
  // the current choice, or when IVN_DEV_KEYS begins with '1'.
  bool include = i18n::IsHidden(current) || (devKeys && devKeys[0] == '1');
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const i18n::Language& language : i18n::Languages(include)) pairs.emplace_back(language.code, language.name);
  uiBuildLanguageMenu(pairs, current.code);
}

void showStoredSignIn() {
  struct stat info;
  std::string marker = noRememberMarkerPath();
  // The marker file means "do not remember", so its absence turns staying signed in on. A
  // directory of that name does not count as the marker.
  staySignedIn = stat(marker.c_str(), &info) != 0 || S_ISDIR(info.st_mode);
  uiSetRemember(staySignedIn.load());

  std::string stored;
  stored = readStoredRefreshToken();
  refreshToken = trimStoredToken(stored);
  if (refreshToken.empty()) return;
  // A stored token outranks the marker: whoever has one is shown as remembered, even if the marker
  // file had just switched it off.
  staySignedIn = true;
  uiSetRemember(true);
  uiSetAccount(tr("launcher.account.signed_in"), true);
  uiSetStatus(tr("launcher.status.welcome_back").c_str(), false);
}

}  // namespace

// Runs after InitPre, which resolves the layout and opens the log. Every path returns true,
// including the patch mode and the accepted move offer, so a caller has to look at cliPatchPending
// and quitRequested to tell them apart.
bool Init() {
  // Set ahead of the early returns; startRestart later uses this path as the program to execute.
  launcherExePath = executablePath();
  if (isPatchCommandLine()) {
    cliPatchPending = true;
    return true;
  }
  // The texts of the move offer and the window below are looked up with tr, so the language must
  // be loaded first.
  i18n::Load(readTweaksLanguage());

  std::string realPath;
  if (macLayoutReady() && macApps().translocatedOriginalPath(&realPath)) {
    logLine("[macapps] running translocated from " + macBundlePath() + " (the app is at " + realPath + ")");
    std::vector<std::string> texts = {tr("launcher.mac_move.title"),    tr("launcher.mac_move.text_move"),
                                      tr("launcher.mac_move.text_exists"), tr("launcher.mac_move.btn_move"),
                                      tr("launcher.mac_move.btn_open"),   tr("launcher.mac_move.btn_not_now")};
    // On true the launcher is to quit, so it returns before any window is created.
    if (macApps().offerMoveToApplications(realPath, texts, logUtf8Line)) {
      quitRequested = true;
      return true;
    }
  }

  // A failure is logged and start-up carries on.
  if (!uiInit()) logLine("[launcher] UI init failed \xE2\x80\x94 check Bin/Data/RmlUi assets");
  initLauncherWindow();
  appHost().setCloseCallback(onOsCloseRequest);

  uiSetDefaultPlaySub(i18n::Format(i18n::Message("launcher.sub.version").text("version", clientVersion)));
  uiSetPlayButton(PlayReady, tr("launcher.play.play"), std::string());
  uiSetStatusPip(0, tr("launcher.pip.unknown"));
  // The signed-out look is the default; showStoredSignIn below replaces it when a token is found,
  // so it must come later.
  uiSetAccount(tr("launcher.account.not_signed_in"), false);
  showLanguageMenu();
  showStoredSignIn();

  // Being set is enough to choose the demonstration; its value is the progress fraction. The
  // pre-check starts in both cases.
  const char* demo = OV::EnvGet("IVN_LAUNCHER_UI_DEMO");
  if (!demo)
    webServices().feedStart();
  else
    runDemonstration(demo);
  patchWorkers().startPreCheck();
  return true;
}

// --- Demonstration mode: sample content on every screen, no services ---
namespace {

// A sample download of 3.9 GiB.
constexpr double DemoTotalBytes = 4187593113.6;

// The banner and nine posts of every kind, with links on the website.
NewsContent demoNews() {
  const std::string site = kWebsiteOrigin;
  NewsContent news;
  news.bannerTitle = "The Ember Coast opens its harbours";
  news.bannerSummary = "Sail to the new southern shore, trade with the salt guilds and chart the reefs before the "
                       "autumn storms close the straits.";
  news.bannerLink = site + "/news/ember-coast";
  news.moreLink = site + "/news";
  // The slug is the last part of each post's link, appended to the site and "/news/" in the loop
  // below.
  const struct {
    const char* kind;
    const char* date;
    const char* title;
    const char* summary;
    const char* slug;
  } posts[] = {
      {"patch", "Oct 14", "Patch 1.8.2", "Harbour queues are shorter and cargo no longer sinks on log-out.", "patch-1-8-2"},
      {"news", "Oct 12", "Salt guild contracts", "Four new contract chains for traders of every rank.", "salt-guilds"},
      {"notice", "Oct 10", "Maintenance on Thursday", "The realm rests from 06:00 to 08:00 UTC.", "maintenance"},
      {"news", "Oct 08", "Reef charts competition", "Map the hidden reefs and see your chart in the atlas.", "reef-charts"},
      {"patch", "Oct 03", "Patch 1.8.1", "Lighthouse beams no longer flicker at dusk.", "patch-1-8-1"},
      {"news", "Sep 29", "Autumn festival", "Lanterns, boat races and a new harbour cape.", "autumn-festival"},
      {"notice", "Sep 25", "Forum moves", "The community forum has a new home on the website.", "forum-moves"},
      {"news", "Sep 20", "Developer diary: tides", "How the tides shape the new coastline.", "diary-tides"},
      {"patch", "Sep 16", "Patch 1.8.0", "The Ember Coast update.", "patch-1-8-0"},
  };
  for (const auto& p : posts)
    news.posts.push_back({p.kind, p.date, p.title, p.summary, site + "/news/" + p.slug});
  return news;
}

void runDemonstration(const char* progressValue) {
  // Text that is not a number gives 0, and the value is not clamped. For example "0.5" shows 50
  // percent and half of the 3.9 GiB total.
  double fraction = std::strtod(progressValue, nullptr);
  // With this variable set the real feed fills the news; otherwise the sample posts, notice and
  // status are used and feedStart is not called.
  if (OV::EnvGet("IVN_LAUNCHER_FEED")) {
    webServices().feedStart();
  } else {
    logLine("[feed] disabled: IVN_LAUNCHER_UI_DEMO without IVN_LAUNCHER_FEED (hardcoded demo content)");
    uiSetNews(demoNews());
    uiSetNotice("info", "Welcome to the demonstration launcher: every screen without a single server.");
    uiSetStatusPip(1, tr("launcher.pip.open"));
  }
  uiSetDefaultPlaySub(upToDateText());
  uiSetAccount("Wanderer", true);
  staySignedIn = true;
  uiSetRemember(true);
  if (const char* menu = OV::EnvGet("IVN_LAUNCHER_UI_DEMO_MENU")) uiOpenMenu(menu);

  std::string sub = byteSizeText(fraction * DemoTotalBytes) + " / " + byteSizeText(DemoTotalBytes) +
                    " \xC2\xB7 12.4 MB/s";
  // The percentage is cut, not rounded, so 0.999 shows 99 and 100 does not appear before the
  // fraction reaches 1.
  std::string label =
      i18n::Format(i18n::Message("launcher.play.updating_pct").integer("percent", int64_t(std::trunc(fraction * 100))));
  const char* stateValue = OV::EnvGet("IVN_LAUNCHER_UI_DEMO_STATE");
  // Each known screen name returns from its own branch. An unset or unknown name falls through to
  // the running download at the end.
  std::string screen = stateValue ? stateValue : "";
  if (screen == "ready") {
    uiSetPlayButton(PlayReady, tr("launcher.play.play"), std::string());
    uiSetStatus(tr("launcher.status.welcome_back").c_str(), false);
    return;
  }
  if (screen == "error") {
    uiSetProgress(nullptr, -1);
    showError("The demonstration server took a day off.");
    return;
  }
  if (screen == "offline" || screen == "closed") {
    // Starts from a fresh status so that no earlier values remain. Both screens share
    // showRealmClosed and differ in what is prepared before it: "closed" sets a staff mode and an
    // opening time 7200 s, or two hours, from now, while "offline" keeps the defaults and adds a
    // notice.
    lastRealmStatus = RealmStatus();
    if (screen == "closed") {
      lastRealmStatus.mode = "staff";
      lastRealmStatus.opensAt = int64_t(std::time(nullptr)) + 7200;
    } else {
      uiSetNotice("offline", "The realm is resting; the demonstration goes on offline.");
    }
    playActions().showRealmClosed();
    return;
  }
  if (screen == "update") {
    uiSetPlayButton(PlayUpdate, byteSizeText(DemoTotalBytes), upToDateText());
    uiSetStatus("A new chapter is ready to download.", false);
    return;
  }
  // The one screen that uses label and sub, both worked out above from the fraction.
  uiSetPlayButton(PlayBusy, label, sub);
  uiSetStatus(i18n::Format(i18n::Message("launcher.status.downloading").integer("done", 1234).integer("count", 5678))
                  .c_str(),
              false);
  uiSetProgress(nullptr, float(fraction));
}

}  // namespace

}  // namespace ivn
