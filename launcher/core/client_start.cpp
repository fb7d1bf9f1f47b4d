// Map: finding the client | environment | the launch job | startLaunchClient
#include "launcher/core/client_start.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "engine/base/env.h"
#include "launcher/common/log_stamped.h"
#include "launcher/apps/app_bundle.h"
#include "launcher/core/handed_environment.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/launcher_version.h"
#include "launcher/core/mac_layout.h"
#include "launcher/i18n/i18n.h"
#include "launcher/install/install_state.h"

namespace ivn {

namespace {

// Fallback candidates, relative to the working directory.
constexpr const char* kClientCandidates[] = {"./client", "../client/client"};
// A start that takes this long is worth a line: the player saw the wait.
constexpr double kSlowStartSeconds = 2.0;

bool executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// Seconds on a clock that setting the wall time does not move, so the difference of two readings
// is a true duration.
double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec * 1000000000LL + t.tv_nsec) * 1e-9;
}

// "/a/b" gives "b"; a path without a slash is its own file name.
std::string fileNameOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// --- Finding the client ---
std::string findClientExecutable() {
  // The override wins over every other place, but one that cannot be executed is skipped and the
  // search goes on.
  const char* forced = OV::EnvGet("IVN_CLIENT_EXE");
  if (forced && executable(forced)) return forced;
  if (macLayoutReady()) {
    std::string refused;
    std::string bundled = macClientExecutable(&refused);
    // The reason is logged whether or not a path came back as well.
    if (!refused.empty()) logStamped("[launcher] managed client " + refused);
    if (!bundled.empty()) return bundled;
  }
  // These depend on the working directory, so they come last.
  for (const char* candidate : kClientCandidates)
    if (executable(candidate)) return candidate;
  return std::string();
}

bool ensureInstallComplete() {
  if (IsInstallComplete(installDir())) return true;
  showError(i18n::Tr("launcher.patch.incomplete"));
  return false;
}

// Cuts at the last separator of either kind: "../client/client" gives "../client" and "client".
ClientPathParts splitClientPath(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {".", path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

// --- Environment ---
std::string launcherPathForClient() {
  if (!macLayoutReady()) return launcherExePath;
  // The managed app comes first. Failing that, a launcher that macOS runs from a translocated path
  // gives the program in its original bundle, since the translocated path does not last; otherwise
  // its own path serves.
  std::string managed = macManagedAppExecutable("IVN.app");
  if (!managed.empty()) return managed;
  std::string realPath;
  if (macApps().translocatedOriginalPath(&realPath) && !realPath.empty())
    return realPath + "/Contents/MacOS/" + fileNameOf(launcherExePath);
  return launcherExePath;
}

void appendMacLayoutEnv(EnvList& list) {
  if (!macLayoutReady()) return;
  list.emplace_back("IVN_MAC_DATA_ROOT", macDataRoot());
  // An empty log folder leaves the variable out of the list instead of passing it empty.
  if (!macLogDir().empty()) list.emplace_back("IVN_MAC_LOG_DIR", macLogDir());
}

// --- The launch job ---
LaunchResult startClientProcess(const EnvList& list, const std::vector<std::string>& extraArgs,
                                const std::string& label) {
  LaunchResult result;
  const std::string path = findClientExecutable();
  if (path.empty()) {
    result.errorKey = "launcher.error.no_client";
    return result;
  }
  const ClientPathParts parts = splitClientPath(path);
  // Of the extra arguments only the first is logged, and nothing of list, which can carry the
  // login token.
  logStamped("[launcher] starting " + label + ": " + path + (extraArgs.empty() ? "" : " " + extraArgs.front()));

  const double started = monotonicSeconds();
  if (!spawnChecked(parts.directory, parts.program, list, extraArgs)) {
    result.errorKey = "launcher.error.client_start";
    return result;
  }
  const double took = monotonicSeconds() - started;
  // A start of 1.9 s stays silent; one of 2.0 s is logged.
  if (took >= kSlowStartSeconds) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", took);
    logStamped(std::string("[launcher] starting it took ") + seconds + " s (the window kept running)");
  }
  result.ok = true;
  return result;
}

// --- startLaunchClient ---
void startLaunchClient() {
  // Comes before the launching texts, so that they do not cover the error a refusal shows.
  if (!ensureInstallComplete()) return;
  uiSetPlayButton(PlayBusy, i18n::Tr("launcher.play.launching"), std::string());
  uiSetStatus(i18n::Tr("launcher.status.launching").c_str(), false);
  unsetHandedEnv("IVN_LAUNCHER_SELFUPDATED");

  // Built here, before the job starts: the job owns this list and does not read the login globals
  // from its thread.
  EnvList list = {{"IVN_LOGIN_TOKEN", loginToken},
                  {"IVN_HOST", loginHost},
                  {"IVN_GATEWAY_ID", loginGatewayId},
                  {"IVN_CLIENT_VERSION", clientVersion},
                  {"IVN_LAUNCHER_EXE", launcherPathForClient()}};
  appendMacLayoutEnv(list);
  launchKind = LaunchClient;
  const bool started = launchJob.start([list = std::move(list)](const std::atomic<bool>&) {
    return startClientProcess(list, {}, "the game");
  });
  if (!started) {
    // No thread for the start: nothing would ever end the waiting state.
    showError(i18n::Tr("launcher.error.client_start"));
    return;
  }
  // Entered only once the job has started; when it has not, showError has the last word.
  launcherState = Launching;
}

}  // namespace ivn
