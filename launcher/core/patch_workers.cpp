/*
 * Runs the update pre-check and the patch pass on two background threads and turns their reports
 * into texts, progress and launcher states on the main thread. Each start function resets its
 * worker's flags and launches the thread; the thread writes status under statusLock, then stores
 * succeeded, then clears running. The matching poll function draws progress while running is set,
 * and afterwards joins the thread and acts on the result. Starting a pass cancels the pre-check. A
 * finished pass leads to the sign-in, an offline start, a launcher restart, Idle or an error.
 */
#include "launcher/core/patch_workers.h"

#include "engine/base/env.h"
#include "launcher/install/version_compare.h"

#include <cstdlib>
#include <system_error>

#include "launcher/common/log_stamped.h"
#include "launcher/core/downloads_panel.h"
#include "launcher/core/flow_seams.h"
#include "launcher/core/handed_environment.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_texts.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/launcher_version.h"
#include "launcher/core/patch_cli.h"
#include "launcher/core/patch_flow.h"
#include "launcher/core/patch_origin.h"
#include "launcher/core/player_actions.h"
#include "launcher/i18n/i18n.h"
#include "launcher/install/install_state.h"
#include "launcher/install/patch_check.h"
#include "launcher/install/patch_run.h"

namespace ivn {

using i18n::Format;
using i18n::Message;
using i18n::Tr;

namespace {

PatchWorker thePatchWorker;
PreCheckWorker thePreCheckWorker;

// Download-speed sampling for the progress texts (frame only).
struct SpeedSample {
  double time = 0;  // seconds; 0: no sample yet
  int64_t bytes = 0;
  double speed = -1.0;  // bytes per second; negative: unknown
  double lastLog = 0;
};
SpeedSample sample;

// Resampled no faster than this, whatever the frame rate, so the estimate
// does not jump with every report.
constexpr double kSpeedSampleSeconds = 0.5;
constexpr double kSpeedSmoothing = 0.3;  // weight of the newest rate
constexpr double kProgressLogSeconds = 1.0;
// A pass younger than this shows no percentage: it would only flicker.
constexpr auto kPercentAfter = std::chrono::seconds(1);

// Tests presence only; the value is not looked at.
bool envSet(const char* name) { return OV::EnvGet(name) != nullptr; }

double nowSeconds() {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(WorkerClock::now().time_since_epoch()).count()) *
         1e-9;
}

// Returns a copy so that the lock is held just for the copying: the frame then formats texts and
// calls the UI without holding up the worker's next report.
template <class Worker>
PatchStatus copyStatus(Worker& w) {
  std::lock_guard<std::mutex> hold(w.statusLock);
  return w.status;
}

// The callback keeps a reference to the worker, which holds because both workers are file-level
// objects. Each report replaces the whole status, so the frame sees the newest one and may miss
// some in between.
template <class Worker>
PatchProgress progressInto(Worker& w) {
  return [&w](const PatchStatus& s) {
    std::lock_guard<std::mutex> hold(w.statusLock);
    w.status = s;
  };
}

// The examined share of the file tree, or -1 when there is none to show.
int checkedPercent(const PatchStatus& s) {
  if (s.treeBytes < 1) return -1;
  // Capped at the tree's size so that the result stays within 100, and rounded down: 199 of 200
  // bytes gives 99.
  return int(std::min(s.bytesChecked, s.treeBytes) * 100 / s.treeBytes);
}

std::string key(const char* k) { return Tr(k); }

const char* offlineModeName() {
  if (offlineMode == "--arena") return "arena";
  if (offlineMode == "--citybuild") return "city builder";
  return "training grounds";
}

// Encodes offlineMode for the restarted launcher; "1" stands for the training grounds and for any
// switch not listed here.
const char* autoTutorialValue() {
  if (offlineMode == "--arena") return "arena";
  if (offlineMode == "--citybuild") return "citybuild";
  return "1";
}

// Decides whether a failed pass may fall back to what is on disk: the install must count as
// complete and its executable must be found.
bool installedClientPlayable() {
  return IsInstallComplete(installDir()) && !playActions().findClientExecutable().empty();
}

}  // namespace

PatchWorker& patchWorker() { return thePatchWorker; }
PreCheckWorker& preCheckWorker() { return thePreCheckWorker; }

void resetPatchProgressSampling() { sample = SpeedSample(); }

// --- Starting ---
void startPreCheck() {
  PreCheckWorker& w = thePreCheckWorker;
  if (envSet("IVN_NO_PATCH") || envSet("IVN_LAUNCHER_UI_DEMO") || w.running.load()) return;
  // A pass that ended but was not taken yet: its thread has nothing left to do.
  if (w.thread.joinable()) w.thread.join();
  // Raised before the thread exists, because the thread clears it. Raised afterwards, it could
  // overwrite a quick finish, and pollPreCheck would wait forever.
  w.running.store(true);
  // Marks a result that pollPreCheck still has to take; running alone cannot tell a finished check
  // from one that was never started.
  w.started = true;
  w.cancel.store(false);
  uiSetPlaySub(Format(Message("launcher.sub.checking").text("version", clientVersion)));
  std::string origin = patchOrigin();
  std::string dir = installDir();
  logStamped("[launcher] update pre-check: " + origin + " vs " + dir);
  w.startedAt = WorkerClock::now();
  // With -1 as the last value, even 0 percent counts as a change and is shown.
  w.lastPercent = -1;
  try {
    w.thread = std::thread([&w, origin = std::move(origin), dir = std::move(dir)] {
      PatchStatus local;
      const bool ok = PatcherCheck(origin, dir, manifestPublicKey(), local, &w.cancel, progressInto(w));
      {
        // The full result replaces the last progress report before running is cleared, so the
        // frame that sees the end also finds the result.
        std::lock_guard<std::mutex> hold(w.statusLock);
        w.status = local;
      }
      // The outcome is stored before running: the release store below pairs with the acquire load
      // in pollPreCheck, so a frame that sees running false also sees this value.
      w.succeeded.store(ok, std::memory_order_release);
      w.running.store(false, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    logStamped(std::string("[launcher] update pre-check: no thread could be started"));
    w.succeeded.store(false);
    w.running.store(false);  // the frame takes it as a failed check
  }
}

void startPatch(bool repair) {
  PatchWorker& w = thePatchWorker;
  if (w.running.load()) return;
  if (w.thread.joinable()) w.thread.join();
  {
    // Without the reset, the first frames would show the previous pass's progress or judge its
    // error key. It also means that a pass whose thread never starts has an empty errorKey and
    // zero counts.
    std::lock_guard<std::mutex> hold(w.statusLock);
    w.status = PatchStatus();
    w.status.state = kPatchChecking;
  }
  w.running.store(true);
  w.succeeded.store(false);
  w.cancel.store(false);
  // The pass does its own check. The pre-check is only told to stop, not waited for, so the frame
  // does not block; pollPreCheck joins it later.
  thePreCheckWorker.cancel.store(true);
  w.repair = repair;
  w.startedAt = WorkerClock::now();
  // A sample left by an earlier pass would turn this pass's first bytes into
  // a negative rate.
  resetPatchProgressSampling();

  uiSetNotice("", "");
  uiSetPlayButton(PlayBusy, key(repair ? "launcher.play.repairing" : "launcher.play.checking"), "");
  uiSetProgress(key(repair ? "launcher.status.verifying_all" : "launcher.status.checking_updates").c_str(), -1);

  std::string origin = patchOrigin();
  std::string dir = installDir();
  const bool withChoice = choicePending;
  PatchChoice choice = appliedChoice;
  // A pending choice is good for one pass: it was copied above for the thread, and a later pass
  // runs without it unless the panel applies one again.
  choicePending = false;
  try {
    w.thread = std::thread([&w, origin = std::move(origin), dir = std::move(dir), repair, withChoice,
                            choice = std::move(choice)] {
      // The choice belongs to the closure, so the pointer stays valid for the whole pass even if
      // appliedChoice changes meanwhile.
      const bool ok = PatcherRun(origin, dir, manifestPublicKey(), repair, progressInto(w), &w.cancel,
                                 withChoice ? &choice : nullptr);
      w.succeeded.store(ok, std::memory_order_release);
      w.running.store(false, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    logStamped(std::string("[launcher] patch worker: no thread could be started"));
    w.running.store(false);  // pollPatch turns it into the update error
  }
  // Set even when no thread could be started, so that this failure goes through pollPatch like any
  // other.
  launcherState = Patching;
}

// --- Frame side: pre-check ---
void pollPreCheck() {
  PreCheckWorker& w = thePreCheckWorker;
  if (!w.started) return;
  if (w.running.load(std::memory_order_acquire)) {
    if (launcherState != Idle || WorkerClock::now() - w.startedAt < kPercentAfter) return;
    const PatchStatus s = copyStatus(w);
    if (s.state != kPatchChecking) return;
    const int percent = checkedPercent(s);
    // An unchanged percentage is skipped, so the text is not rebuilt on every frame.
    if (percent < 0 || percent == w.lastPercent) return;
    w.lastPercent = percent;
    uiSetPlaySub(Format(Message("launcher.sub.checking_files").text("version", clientVersion).integer("percent", percent)));
    return;
  }
  // Cleared before any of the returns below, so each result is taken once, whether it is used,
  // failed or ignored.
  w.started = false;
  w.finishedOnce = true;
  if (w.thread.joinable()) w.thread.join();
  const bool ok = w.succeeded.load(std::memory_order_acquire);
  const PatchStatus s = copyStatus(w);

  // An error screen keeps a check that a pass cancelled (the pass showed its
  // own outcome) but takes one the player asked for there (the menu's Downloads).
  const bool askedWhileStopped = launcherState == Stopped && !w.cancel.load();
  if (launcherState != Idle && !askedWhileStopped) {
    logStamped(std::string("[launcher] update pre-check finished after Play was pressed - ignored"));
    return;
  }
  // A failed check does not block the player: Play stays available, and lastCheck keeps whatever
  // an earlier check left there.
  if (!ok) {
    logStamped("[launcher] update pre-check failed (" + s.errorKey + ") - Play runs the full check");
    uiSetDefaultPlaySub(Format(Message("launcher.sub.check_failed").text("version", clientVersion)));
    uiSetPlayButton(PlayReady, key("launcher.play.play"), "");
    return;
  }
  lastCheck = s;
  lastCheckValid = true;
  // Tested before the fetch counts, so that an install without a chosen download is not announced
  // as up to date, whatever the counts say.
  if (s.tierNotChosen) {
    uiSetDefaultPlaySub(key("launcher.sub.choose_download"));
    uiSetPlayButton(PlayUpdate, key("launcher.play.download"), key("launcher.sub.choose_download"));
    logStamped(std::string("[launcher] update pre-check: no download chosen yet - opening the Downloads panel"));
    // The panel is opened here in any case, which also settles a request from the menu; left set,
    // it would open the panel again after the next check.
    reopenDownloads = false;
    openDownloadsPanel();
    return;
  }
  if (reopenDownloads) {
    reopenDownloads = false;
    openDownloadsPanel();
  }
  if (s.filesToFetch == 0 && s.bytesToFetch == 0) {
    if (!s.offeredVersion.empty()) clientVersion = s.offeredVersion;
    uiSetDefaultPlaySub(upToDateText());
    uiSetPlayButton(PlayReady, key("launcher.play.play"), "");
    logStamped("[launcher] update pre-check: up to date (v" + clientVersion + ")");
    return;
  }
  const std::string size = byteSizeText(double(s.bytesToFetch));
  const std::string label = Format(Message("launcher.play.update").text("size", size));
  const std::string sub = Format(Message("launcher.sub.update")
                                     .text("from", clientVersion)
                                     .text("to", s.offeredVersion.empty() ? "?" : s.offeredVersion)
                                     .text("size", size));
  uiSetDefaultPlaySub(Format(Message("launcher.sub.pending").text("version", clientVersion)));
  uiSetPlayButton(PlayUpdate, label, sub);
  logStamped("[launcher] update pre-check: " + std::to_string(s.filesToFetch) + " files, " + size + " to fetch (v" +
             clientVersion + " -> v" + s.offeredVersion + ")");
}

// --- Frame side: patch pass ---
namespace {

void showDownloadProgress(const PatchWorker& w, const PatchStatus& s) {
  // With nothing to fetch the fraction is 0, which avoids a division by zero.
  const float fraction = s.bytesToFetch >= 1 ? float(double(s.bytesFetched) / double(s.bytesToFetch)) : 0.0f;
  const double now = nowSeconds();
  // The first report only sets the baseline, so bytes fetched before it do not count as speed. The
  // text without a speed is shown until the next sample, at least half a second later.
  if (sample.time == 0) {
    sample.time = now;
    sample.bytes = s.bytesFetched;
  } else if (now - sample.time >= kSpeedSampleSeconds) {
    const double rate = double(s.bytesFetched - sample.bytes) / (now - sample.time);
    // The first rate is taken as it is, since blending it with the -1 mark would distort it. Later
    // ones are smoothed: 1,000,000 bytes in 0.5 s is a rate of 2,000,000, and with an estimate of
    // 1,000,000 the new one is 0.3 * 2,000,000 + 0.7 * 1,000,000 = 1,300,000 bytes per second.
    sample.speed = sample.speed < 0 ? rate : kSpeedSmoothing * rate + (1 - kSpeedSmoothing) * sample.speed;
    sample.time = now;
    sample.bytes = s.bytesFetched;
  }
  const std::string done = byteSizeText(double(s.bytesFetched));
  const std::string total = byteSizeText(double(s.bytesToFetch));
  const std::string sub =
      sample.speed >= 0
          ? Format(Message("launcher.sub.progress_speed")
                       .text("done", done)
                       .text("total", total)
                       .text("speed", byteSizeText(sample.speed)))
          : Format(Message("launcher.sub.progress").text("done", done).text("total", total));
  // Cut off, not rounded: a fraction of 0.996 shows as 99.
  const int percent = int(fraction * 100);
  const std::string label = Format(
      Message(w.repair ? "launcher.play.repairing_pct" : "launcher.play.updating_pct").integer("percent", percent));
  uiSetPlayButton(PlayBusy, label, sub);
  if (now - sample.lastLog >= kProgressLogSeconds) {
    sample.lastLog = now;
    logStamped("[patcher] ui: " + label + " " + sub + " files=" + std::to_string(s.filesFetched) + "/" +
               std::to_string(s.filesToFetch));
  }
  const std::string status =
      w.repair ? key("launcher.status.repairing")
               : Format(Message("launcher.status.downloading")
                            .integer("done", s.filesFetched)
                            .integer("count", s.filesToFetch));
  uiSetProgress(status.c_str(), fraction);
}

void showCheckProgress(const PatchWorker& w, const PatchStatus& s) {
  // Both a young pass and a tree of unknown size give -1 and end at the progress call without a
  // share below.
  const int percent = WorkerClock::now() - w.startedAt >= kPercentAfter ? checkedPercent(s) : -1;
  if (percent >= 0) {
    const std::string text =
        w.repair ? key("launcher.status.verifying_all")
                 : Format(Message("launcher.status.checking_files").integer("percent", percent));
    uiSetProgress(text.c_str(), float(percent) * 0.01f);
    return;
  }
  uiSetProgress(key(w.repair ? "launcher.status.verifying_all" : "launcher.status.checking_updates").c_str(), -1);
}

void leaveForTheGame() {
  if (offlineRequested) {
    playActions().startLaunchOffline();
    return;
  }
  startPreflight();
}

void takeSuccess(const PatchStatus& s) {
  if (!s.offeredVersion.empty()) clientVersion = s.offeredVersion;
  uiSetDefaultPlaySub(upToDateText());
  uiSetPlayButton(PlayBusy, key("launcher.play.signing_in"), "");
  // This comes before both the download-only end and the game start, so a launcher older than the
  // release demands does not go on to either.
  if (!s.minLauncherVersion.empty() && ivninstall::IsNewerVersion(s.minLauncherVersion, LauncherVersion)) {
    // The mark was set before an earlier restart. Finding it here means that restart did not bring
    // a new enough launcher, and restarting again could loop without end.
    if (handedEnv("IVN_LAUNCHER_SELFUPDATED")) {
      showError(key("launcher.error.launcher_outdated"));
      return;
    }
    uiSetPlayButton(PlayBusy, key("launcher.play.updating_launcher"), "");
    uiSetStatus(key("launcher.status.updating_launcher").c_str(), false);
    // For the restarted launcher only: handed to it through exec's environment.
    setHandedEnv("IVN_LAUNCHER_SELFUPDATED", "1");
    // Carries the chosen offline mode across the restart, which would otherwise lose it along with
    // the process's memory.
    if (offlineRequested) setHandedEnv("IVN_LAUNCHER_AUTOTUTORIAL", autoTutorialValue());
    flowSeams().startRestart("");
    return;
  }
  if (downloadOnlyRun) {
    downloadOnlyRun = false;
    // Idle must be set before the new pre-check is polled, since pollPreCheck ignores results that
    // arrive while a flow is under way.
    launcherState = Idle;
    uiSetPlayButton(PlayReady, key("launcher.play.play"), "");
    uiSetStatus(key("launcher.status.download_done").c_str(), false);
    // The stored result describes the files as they were before this pass; the check started below
    // supplies a new one.
    lastCheckValid = false;
    startPreCheck();
    return;
  }
  leaveForTheGame();
}

}  // namespace

void pollPatch() {
  PatchWorker& w = thePatchWorker;
  // Read once, before the status: when it is false, the acquire load guarantees that the copy
  // below holds the worker's last report.
  const bool running = w.running.load(std::memory_order_acquire);
  PatchStatus s = copyStatus(w);
  if (s.state == kPatchDownloading) {
    showDownloadProgress(w, s);
  } else if (s.state == kPatchChecking) {
    showCheckProgress(w, s);
  }
  if (running) return;

  if (w.thread.joinable()) w.thread.join();
  const bool ok = w.succeeded.load(std::memory_order_acquire);
  s = copyStatus(w);
  uiSetProgress("", -1);

  // An offline mode can do without the update server, so a failed pass that fetched nothing falls
  // back to the installed client. Once a byte or file has been fetched, the failure is shown
  // unless a case below applies.
  if (!ok && offlineRequested && s.bytesFetched == 0 && s.filesFetched == 0 && installedClientPlayable()) {
    logStamped("[launcher] update check failed (" + s.errorKey + ") - starting the installed " + offlineModeName());
    playActions().startLaunchOffline();
    return;
  }
  // The installed release is newer than the offered one, so the player gets a notice and the flow
  // goes on. An offline start that fetched nothing has already left through the branch above,
  // without this notice.
  if (!ok && s.errorKey == kPatchRollback && installedClientPlayable()) {
    logStamped("[launcher] ROLLBACK REFUSED: the update server offers an older release than the installed " +
               s.installedVersion + " - playing the installed release");
    if (!s.installedVersion.empty()) clientVersion = s.installedVersion;
    uiSetNotice("maintenance", key(kPatchRollback));
    leaveForTheGame();
    return;
  }
  // This is a question to the player, not an error: the status becomes lastCheck because the panel
  // builds its rows from it, and both flow flags are dropped so that the next pass starts without
  // them.
  if (!ok && s.errorKey == kPatchChooseDownload) {
    downloadOnlyRun = false;
    lastCheck = s;
    lastCheckValid = true;
    launcherState = Idle;
    offlineRequested = false;
    uiSetPlayButton(PlayUpdate, key("launcher.play.download"), key("launcher.sub.choose_download"));
    openDownloadsPanel();
    return;
  }
  if (ok) {
    takeSuccess(s);
    return;
  }
  // Left set after a failure, it would make a later successful Play stop at Idle instead of going
  // on to the game.
  downloadOnlyRun = false;
  if (s.errorKey.empty()) {
    showError(key("launcher.error.update_failed"));
    return;
  }
  showError(Format(Message("launcher.error.update_failed_reason").key("reason", s.errorKey.c_str())));
}

// --- The registry's view ---
void PatchWorkerService::runPatchCli() { ivn::runPatchCli(); }
void PatchWorkerService::startPatch(bool repair) { ivn::startPatch(repair); }
void PatchWorkerService::pollPatch() { ivn::pollPatch(); }
void PatchWorkerService::startPreCheck() { ivn::startPreCheck(); }
void PatchWorkerService::pollPreCheck() { ivn::pollPreCheck(); }
// Both flags are needed: between the thread's end and the next pollPreCheck, running is already
// false while the result still waits to be taken.
bool PatchWorkerService::preCheckIdle() const { return !thePreCheckWorker.running.load() && !thePreCheckWorker.started; }
bool PatchWorkerService::finishedOnce() const { return thePreCheckWorker.finishedOnce; }
// Without a valid check the answer is false, meaning not known rather than chosen.
bool PatchWorkerService::tierNotChosen() const { return lastCheckValid && lastCheck.tierNotChosen; }
// The handle points into the file-level worker and owns nothing; whoever joins through it acts on
// the same thread object as startPatch and pollPatch.
WorkerHandle PatchWorkerService::patchWorker() {
  return {&thePatchWorker.thread, &thePatchWorker.running, &thePatchWorker.cancel};
}
WorkerHandle PatchWorkerService::preCheckWorker() {
  return {&thePreCheckWorker.thread, &thePreCheckWorker.running, &thePreCheckWorker.cancel};
}

}  // namespace ivn
