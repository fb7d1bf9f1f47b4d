// SettingsWriter: the serial background writer of the launcher's small files
// in the data root. Posters (the frame, the player's actions, the sign-in job)
// hand it closures; one thread, started by the first accepted post, runs them
// one at a time in posting order, so the last action a player takes is the
// one that ends up on disk and no frame ever waits on the disk.
// The type lives in ivn::settings: ivn::SettingsWriter names the core's seam
// (launcher_services.h) through which shutdown and the frame reach it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ivn {
namespace settings {

class SettingsWriter {
 public:
  using Job = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  SettingsWriter() = default;
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;
  // A writer abandoned at its deadline keeps a detached thread that still
  // uses this object; owners of such a writer never destroy it.
  ~SettingsWriter();

  // Queues job; dropped without a trace once stop() has run.
  void post(Job job);

  // Stops accepting jobs and waits until every accepted one has finished or
  // the deadline passes; true when all finished (the thread is then joined,
  // otherwise detached).
  bool stop(Clock::time_point deadline);

  // Waits without stopping until every job posted so far has finished, in
  // slices: onSlice runs after each slice that ended with work left and
  // returns false to give up. True when everything posted was finished.
  bool waitDrained(std::chrono::milliseconds slice, const std::function<bool()>& onSlice);

  bool threadStarted() const;
  uint64_t postedCount() const;
  uint64_t finishedCount() const;

 private:
  void workerLoop();

  mutable std::mutex lock_;
  std::condition_variable workReady_;
  std::condition_variable jobDone_;
  std::deque<Job> queue_;
  uint64_t posted_ = 0;
  uint64_t finished_ = 0;
  bool stopping_ = false;
  bool busy_ = false;
  std::thread thread_;
};

// The process's writer: created before main, never destroyed.
SettingsWriter& processWriter();

}  // namespace settings

void settingsWriterPost(std::function<void()> job);
bool settingsWriterStop(std::chrono::steady_clock::time_point deadline);

// The per-user data root: "IVN_MAC_DATA_ROOT" when set and not empty, else the
// install layout's default (macDefaultDataRoot, or "./IVN"), without trailing "/"
// (a root of "/" stays "/"). Computed on every call; creates nothing.
std::string launcherDataRoot();

}  // namespace ivn
