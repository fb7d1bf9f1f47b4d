/*
 * Brings the launcher down in a fixed order and collects whatever was late as bits. shutDownParts
 * announces the quit, cancels the workers, waits for them and the jobs, then for the settings
 * writer, and closes the UI before the crash reporter. Shut returns normally when no bit is set
 * and otherwise ends the process itself. Threads are waited for by polling an atomic flag every 10
 * ms, as std::thread has no join with a time limit.
 */
#include "launcher/core/shutdown.h"

#include <unistd.h>

#include <utility>

#include "launcher/core/app_host.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/common/log_stamped.h"

namespace ivn {
namespace {

using Clock = std::chrono::steady_clock;

void logLine(const std::string& text) { logStamped(text); }

// Announces quitting to the restart job, unless it already committed to exec.
void announceQuitting() {
  // A failed exchange reloads phase, so a commit that lands after the first load is seen on the
  // next pass and is not overwritten.
  int phase = restartPhase.load();
  for (;;) {
    if (phase == RestartCommitted) {
      logLine("[launcher] quit: a restart was already committed");
      return;
    }
    if (restartPhase.compare_exchange_weak(phase, RestartQuitting)) return;
  }
}

bool stopHandle(const WorkerHandle& worker, Clock::time_point deadline, const char* name) {
  // A handle without a thread or a flag has nothing to wait for and counts as stopped.
  if (!worker.thread || !worker.running) return true;
  return stopWorker(*worker.thread, *worker.running, deadline, name);
}

// True when the crash reporter closed within its deadline.
bool closeCrashReporter() {
  // The flag lives on the heap: when the close outlasts the wait, the thread
  // still sets it after Shut has moved on, and the byte is left to it.
  auto* closed = new std::atomic<bool>(false);
  std::thread([closed] {
    crashReporting().close();
    closed->store(true);
  }).detach();
  Clock::time_point deadline = Clock::now() + CrashCloseDeadline;
  while (!closed->load() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!closed->load()) return false;
  delete closed;
  return true;
}

}  // namespace

bool Draw() {
  display().clear(LauncherClearColor);
  uiRender();
  return true;
}

bool stopWorker(std::thread& thread, const std::atomic<bool>& running, Clock::time_point deadline, const char* name) {
  if (!thread.joinable()) return true;
  while (running.load() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Read again, as the worker may finish just as the deadline passes. Detaching matters:
  // destroying a std::thread that is still joinable calls std::terminate.
  if (running.load()) {
    logLine(std::string("[launcher] ") + name + " did not stop in time - detaching");
    thread.detach();
    return false;
  }
  thread.join();
  return true;
}

int shutDownParts() {
  int busy = 0;
  announceQuitting();
  crashReporting().suspendHangWatch();
  appHost().hide();

  // One point in time for both workers and the three jobs: a slow one uses up the others' time
  // instead of adding to it.
  Clock::time_point deadline = Clock::now() + WorkerStopDeadline;
  WorkerHandle patch = patchWorkers().patchWorker();
  WorkerHandle preCheck = patchWorkers().preCheckWorker();
  // Both flags are set before the first wait, so the two workers wind down side by side.
  if (patch.cancel) patch.cancel->store(true);
  if (preCheck.cancel) preCheck.cancel->store(true);
  // Each result gets its own variable; chained with &&, one late worker would keep the later stops
  // from being called.
  bool ok1 = stopHandle(patch, deadline, "patch worker");
  bool ok2 = stopHandle(preCheck, deadline, "update pre-check");
  bool ok3 = preflightJob.stop(deadline);
  bool ok4 = signInJob.stop(deadline);
  if (!launchJob.stop(deadline)) {
    logLine("[launcher] a program start was still in progress at quit");
    busy |= ShutBusyProgramStart;
  }
  if (!(ok1 && ok2 && ok3 && ok4)) busy |= ShutBusyWorker;

  if (!settingsWriter().stop(Clock::now() + SettingsStopDeadline)) {
    logLine("[launcher] a settings write was still waiting on the disk 30 s after quit - abandoned");
    busy |= ShutBusySettings;
  }
  if (!webServices().cancelFeedDownloads()) {
    logLine("[launcher] quit: a feed download was still closing");
    busy |= ShutBusyFeed;
  }
  uiShut();
  webServices().closeLoopbackListener();

  if (!closeCrashReporter()) {
    logLine("[launcher] quit: the crash reporter is still closing (held up by the disk)");
    busy |= ShutBusyCrashReporter;
  }
  return busy;
}

std::string shutBusyText(int busy) {
  static constexpr std::pair<int, const char*> Names[] = {
      {ShutBusyWorker, "a patcher worker or job"}, {ShutBusyProgramStart, "a program start"},
      {ShutBusySettings, "a settings write"},      {ShutBusyCrashReporter, "the crash reporter"},
      {ShutBusyFeed, "a feed download"},
  };
  std::string text;
  // Names follow the table's order, not the order of shutdown: busy 24 (8 + 16) gives "the crash
  // reporter, a feed download", and 0 gives an empty text.
  for (const auto& [bit, name] : Names)
    if (busy & bit) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

void Shut() {
  int busy = shutDownParts();
  if (busy == 0) return;
  // What was late is left behind, not a failure of the launcher: the process
  // ends as a clean quit does.
  logLine("[launcher] quit: still busy: " + shutBusyText(busy) + " - ending the process now (status 0)");
  // _exit runs no destructors and no atexit handlers, so lines still queued would be lost without
  // this flush.
  logWriter().flush(LogFlushDeadlineMs);
  _exit(0);
}

}  // namespace ivn
