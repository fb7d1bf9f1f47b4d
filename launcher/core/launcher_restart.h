// Replacing the launcher process by a fresh one: to apply a new interface
// language (written to tweaks.ini first) or after the launcher updated
// itself. The job waits until every pending settings write is on disk and
// the log is flushed, and stands back when the launcher is quitting;
// restartPhase decides between its exec and Shut.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/job_results.h"

namespace ivn {

namespace settings {
class SettingsWriter;
}

// How often a restart held up by the disk says so.
inline constexpr int kRestartProgressPeriodMs = 5000;
// Time the log gets to reach its file before the exec.
inline constexpr int kRestartLogFlushMs = 2000;
// A pre-check asked to stop gets up to 300 x 10 ms to end.
inline constexpr int kPreCheckStopPolls = 300;
inline constexpr int kPreCheckStopPollMs = 10;

struct RestartJob {
  std::vector<std::string> args;  // args[0]: the program to execute
  std::string language;           // empty: a relaunch
};

// What a relaunch runs: the managed launcher when there is one and its bundle
// passes its check, else the running launcher's own path.
std::string relaunchProgram();

// Main thread: language empty relaunches (a managed launcher bundle takes
// precedence), else writes the language and restarts the running launcher.
void startRestart(const std::string& language);

// The job's body. Returns only when the restart did not happen.
LaunchResult runRestartJob(const RestartJob& job, const std::atomic<bool>& cancel);

// Waits until every job posted to writer before the call has finished; false
// when cancel stopped the wait. There is no time limit: progress (when
// given) hears the whole seconds waited every periodMs.
bool waitSettingsDrained(settings::SettingsWriter& writer, const std::atomic<bool>& cancel,
                         const std::function<void(int seconds)>& progress, int periodMs);

}  // namespace ivn
