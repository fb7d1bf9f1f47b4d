// Map: waiting for the settings writer | the restart job | startRestart
#include "launcher/core/launcher_restart.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "launcher/apps/app_bundle.h"
#include "launcher/apps/bundle_ids.h"
#include "launcher/apps/bundle_seal.h"
#include "launcher/common/log_stamped.h"
#include "launcher/core/handed_environment.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/mac_layout.h"
#include "launcher/core/patch_workers.h"
#include "launcher/core/settings_writer.h"
#include "launcher/core/tweaks_ini.h"
#include "launcher/i18n/i18n.h"

namespace ivn {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kDrainSlice{50};

void log(const std::string& line) { logStamped(line); }

bool writeLanguage(const std::string& language) {
  const std::string path = tweaksIniPath();
  if (!writeTweaksLanguage(path, language)) {
    log("[launcher] could not write " + path);
    return false;
  }
  log("[launcher] language -> " + language + " (" + path + "); restarting");
  return true;
}

// The language action asked a running pre-check to stop; give it time to end.
void letPreCheckEnd(const std::atomic<bool>& cancel) {
  // Waits about 3 s at most, then goes on even if the pre-check still runs. A cancel ends the wait
  // early, and runRestartJob tests the flag again right afterwards.
  for (int i = 0; i < kPreCheckStopPolls; ++i) {
    if (!preCheckWorker().running.load() || cancel.load()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPreCheckStopPollMs));
  }
}

}  // namespace

// --- Waiting for the settings writer ---
bool waitSettingsDrained(settings::SettingsWriter& writer, const std::atomic<bool>& cancel,
                         const std::function<void(int seconds)>& progress, int periodMs) {
  const Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + std::chrono::milliseconds(periodMs);
  return writer.waitDrained(kDrainSlice, [&] {
    // Answering false ends the wait, which is how a cancel makes the whole call return false.
    if (cancel.load()) return false;
    if (progress && Clock::now() >= deadline) {
      progress(int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()));
      // The next report is due one period after the last due time, not after the current time, so
      // delays do not add up: with 5000 ms, a report made at 5.04 s is followed by one due at 10
      // s.
      deadline += std::chrono::milliseconds(periodMs);
    }
    return true;
  });
}

// --- The restart job ---
LaunchResult runRestartJob(const RestartJob& job, const std::atomic<bool>& cancel) {
  LaunchResult result;
  if (!job.language.empty()) {
    // A failed write ends the job before anything else is touched. Once written, the language
    // stays in the file even if a later step calls the restart off.
    if (!writeLanguage(job.language)) {
      result.languageSaved = false;
      return result;
    }
    letPreCheckEnd(cancel);
  }
  if (cancel.load() || job.args.empty() || job.args[0].empty()) return result;

  const auto progress = [](int seconds) {
    log("[launcher] restart waiting " + std::to_string(seconds) + " s for a settings write held up by the disk");
  };
  // A successful exec ends every other thread of this process, so queued settings writes must
  // finish first. The flush result is ignored: a slow log delays the restart but does not stop it.
  if (!waitSettingsDrained(settings::processWriter(), cancel, progress, kRestartProgressPeriodMs)) return result;
  logWriter().flush(kRestartLogFlushMs);

  // One atomic step decides between this exec and a quit: if the phase has left RestartRequested,
  // the exchange fails and nothing is executed. After it succeeds, cancel is no longer read.
  int expected = RestartRequested;
  if (cancel.load() || !restartPhase.compare_exchange_strong(expected, RestartCommitted)) {
    log("[launcher] restart called off: the launcher is quitting");
    return result;
  }
  // execve takes arrays of writable strings ending in a null pointer, hence the copy of the const
  // job's arguments. The pointers aim into args and env, which must not change once they are
  // collected.
  std::vector<std::string> args = job.args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = handedEnvironment({});
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  ::execve(argv[0], argv.data(), envp.data());
  // Reached when execve failed, as it does not return on success; ok is still false.
  log("[launcher] could not start " + job.args[0]);
  return result;
}

// --- startRestart ---
std::string relaunchProgram() {
  if (!macLayoutReady()) return launcherExePath;
  const std::string managed = macManagedAppExecutable("IVN.app");
  if (managed.empty()) return launcherExePath;
  // The managed copy runs only when its bundle passes its check.
  std::string reason;
  if (macCheckAppBundle(macManagedBundle("IVN.app"), launcherBundleId(), &reason)) return managed;
  log("[launcher] restart: the managed launcher is refused (" + reason + "); restarting " + launcherExePath);
  return launcherExePath;
}

void startRestart(const std::string& language) {
  RestartJob job;
  job.language = language;
  job.args.push_back(language.empty() ? relaunchProgram() : launcherExePath);
  for (const std::string& a : programArgumentsUtf8()) job.args.push_back(a);

  launchKind = language.empty() ? LaunchRelaunch : LaunchLanguageRestart;
  stateBeforeRestart = launcherState;
  int expected = RestartNone;
  // The phase must be set before the job starts, because the job commits only from
  // RestartRequested.
  restartPhase.compare_exchange_strong(expected, RestartRequested);
  const bool started =
      launchJob.start([job = std::move(job)](const std::atomic<bool>& cancel) { return runRestartJob(job, cancel); });
  if (!started) {
    // No thread for the job: the restart is off and nothing was written.
    expected = RestartRequested;
    restartPhase.compare_exchange_strong(expected, RestartNone);
    showError(i18n::Tr("launcher.error.relaunch_failed"));
    return;
  }
  launcherState = Launching;
}

}  // namespace ivn
