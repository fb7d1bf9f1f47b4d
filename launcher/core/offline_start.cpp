/*
 * Starts the installed client in the mode held in offlineMode, without a sign-in. The main thread
 * checks the install, updates the button and status line, and gives launchJob everything the start
 * needs; the job's thread then runs startClientProcess. Launching is entered only after the job
 * has really started.
 */
#include "launcher/core/offline_start.h"

#include <cstdlib>

#include "launcher/core/client_start.h"
#include "launcher/core/handed_environment.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/launcher_version.h"
#include "launcher/core/patch_flow.h"
#include "launcher/i18n/i18n.h"

namespace ivn {

namespace {

struct OfflineMode {
  const char* mode;
  OfflineModeTexts texts;
};
constexpr OfflineMode kOfflineModes[] = {
    {"--arena", {"launcher.status.arena_launching", "the arena"}},
    {"--citybuild", {"launcher.status.citybuild_launching", "the city builder"}},
};
constexpr OfflineModeTexts kTrainingGrounds = {"launcher.status.tutorial_launching", "the training grounds"};

}  // namespace

OfflineModeTexts offlineModeTexts(const std::string& mode) {
  for (const OfflineMode& m : kOfflineModes)
    if (mode == m.mode) return m.texts;
  return kTrainingGrounds;
}

void startLaunchOffline() {
  if (!ensureInstallComplete()) return;
  // Both values are meant for a restarted launcher, so they are dropped before a client is
  // started.
  unsetHandedEnv("IVN_LAUNCHER_SELFUPDATED");
  unsetHandedEnv("IVN_LAUNCHER_AUTOTUTORIAL");
  const OfflineModeTexts texts = offlineModeTexts(offlineMode);
  uiSetPlayButton(PlayBusy, i18n::Tr("launcher.play.launching"), std::string());
  uiSetStatus(i18n::Tr(texts.statusKey).c_str(), false);

  EnvList list = {{"IVN_CLIENT_VERSION", clientVersion}, {"IVN_LAUNCHER_EXE", launcherPathForClient()}};
  appendMacLayoutEnv(list);
  std::vector<std::string> args = {offlineMode};
  std::string label = texts.label;
  launchKind = LaunchOffline;
  // The closure owns its list, arguments and label, so the job's thread never reads offlineMode or
  // clientVersion while the main thread may change them.
  const bool started = launchJob.start([list = std::move(list), args = std::move(args), label = std::move(label)](
                                           const std::atomic<bool>&) { return startClientProcess(list, args, label); });
  if (!started) {
    // No thread for the start: nothing would ever end the waiting state.
    showError(i18n::Tr("launcher.error.client_start"));
    return;
  }
  launcherState = Launching;
}

}  // namespace ivn
