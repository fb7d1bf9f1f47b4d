#include "launcher/core/settings_writer.h"

#include "engine/base/env.h"
#include "launcher/core/mac_layout.h"

#include <cstdlib>
#include <system_error>

namespace ivn {
namespace settings {

SettingsWriter::~SettingsWriter() {
  // Only a writer that was never stopped gets here with a live thread.
  if (thread_.joinable()) stop(Clock::now() + std::chrono::seconds(30));
}

void SettingsWriter::post(Job job) {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_) return;
  queue_.push_back(std::move(job));
  ++posted_;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&SettingsWriter::workerLoop, this);
    } catch (const std::system_error&) {
      // No thread now: the job waits in the queue and the next post tries again.
      return;
    }
  }
  workReady_.notify_one();
}

void SettingsWriter::workerLoop() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    while (queue_.empty()) {
      if (stopping_) return;
      workReady_.wait(hold);
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    hold.unlock();
    job();
    hold.lock();
    busy_ = false;
    ++finished_;
    jobDone_.notify_all();
    // The job's captures are released outside the lock: a destructor that
    // touches the disk must not hold up posters either.
    hold.unlock();
    job = nullptr;
    hold.lock();
  }
}

bool SettingsWriter::stop(Clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(lock_);
  stopping_ = true;
  workReady_.notify_one();
  const uint64_t target = posted_;
  bool allDone = true;
  while (finished_ < target || busy_) {
    if (jobDone_.wait_until(hold, deadline) == std::cv_status::timeout) {
      allDone = finished_ >= target && !busy_;
      break;
    }
  }
  hold.unlock();
  if (!thread_.joinable()) return allDone;
  if (allDone) {
    thread_.join();
  } else {
    thread_.detach();
  }
  return allDone;
}

bool SettingsWriter::waitDrained(std::chrono::milliseconds slice, const std::function<bool()>& onSlice) {
  std::unique_lock<std::mutex> hold(lock_);
  const uint64_t target = posted_;
  while (finished_ < target) {
    if (jobDone_.wait_for(hold, slice, [&] { return finished_ >= target; })) break;
    hold.unlock();
    const bool goOn = onSlice ? onSlice() : true;
    hold.lock();
    if (!goOn) return finished_ >= target;
  }
  return true;
}

bool SettingsWriter::threadStarted() const {
  std::lock_guard<std::mutex> hold(lock_);
  return thread_.joinable();
}

uint64_t SettingsWriter::postedCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return posted_;
}

uint64_t SettingsWriter::finishedCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return finished_;
}

// --- The process's writer ---
// Created before main runs; never destroyed, since a job abandoned at quit may
// still run on a detached thread.
SettingsWriter* const theWriter = new SettingsWriter();

SettingsWriter& processWriter() { return *theWriter; }

}  // namespace settings

void settingsWriterPost(std::function<void()> job) { settings::processWriter().post(std::move(job)); }

bool settingsWriterStop(std::chrono::steady_clock::time_point deadline) {
  return settings::processWriter().stop(deadline);
}

// --- Data root ---
std::string launcherDataRoot() {
  std::string root;
  const char* forced = OV::EnvGet("IVN_MAC_DATA_ROOT");
  if (forced && *forced) {
    root = forced;
  } else {
    // The same per-user folder the install layout uses (the XDG data home).
    root = macDefaultDataRoot();
    if (root.empty()) root = "./IVN";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace ivn
