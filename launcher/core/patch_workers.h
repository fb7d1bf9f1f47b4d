// The patcher's two background workers and their frame side. The update
// pre-check runs the check-only pass once the window is up and tells the
// player whether an update is pending; the patch worker runs a full pass for
// Play, the offline modes, a repair or a Downloads choice. Each pass is one
// thread; it copies every status the patcher reports into its worker's
// record under the worker's lock, and the frame reads that copy once per
// frame, draws the progress and, when the pass has ended, joins the thread
// and acts on the result.
//
// Map: records | starting | frame side | shutdown
#pragma once
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/launcher_services.h"
#include "launcher/install/patch_status.h"

namespace ivn {

using WorkerClock = std::chrono::steady_clock;

// --- Records ---
struct PatchWorker {
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};
  std::atomic<bool> succeeded{false};
  bool repair = false;
  WorkerClock::time_point startedAt{};
  std::mutex statusLock;
  PatchStatus status;
};

struct PreCheckWorker {
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};
  std::atomic<bool> succeeded{false};
  bool started = false;       // frame only
  bool finishedOnce = false;  // frame only: a pre-check result has been taken
  WorkerClock::time_point startedAt{};
  int lastPercent = -1;
  std::mutex statusLock;
  PatchStatus status;
};

PatchWorker& patchWorker();
PreCheckWorker& preCheckWorker();

// --- Starting (main thread) ---
void startPreCheck();
void startPatch(bool repair);  // repair: verify every file, not only the changed ones

// --- Frame side ---
void pollPreCheck();  // every frame
void pollPatch();     // every frame in Patching


// The workers as the core's service registry sees them.
class PatchWorkerService : public PatchWorkers {
 public:
  void runPatchCli() override;
  void startPatch(bool repair) override;
  void pollPatch() override;
  void startPreCheck() override;
  void pollPreCheck() override;
  bool preCheckIdle() const override;
  bool finishedOnce() const override;
  bool tierNotChosen() const override;
  WorkerHandle patchWorker() override;
  WorkerHandle preCheckWorker() override;
};

// For tests: forget the speed sample and the last progress log time.
void resetPatchProgressSampling();

}  // namespace ivn
