// OneShotJob<R>: one background thread that computes one R and ends. The main
// thread starts it, polls isDone() once per frame, and take()s the result,
// which joins the thread and empties the holder for the next start. Shutdown
// calls stop(): it raises the job's cancel flag and gives up on it at the
// deadline, detaching the thread and leaving the shared state to it.
//
// Only the main thread calls start, isDone, take and stop; only the job's
// thread writes the result and done. The result is read after done is seen
// (sequentially consistent) and after the join, so it needs no lock.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace ivn {

template <class R>
class OneShotJob {
 public:
  using Body = std::function<R(const std::atomic<bool>& cancel)>;
  using Clock = std::chrono::steady_clock;

  OneShotJob() = default;
  OneShotJob(const OneShotJob&) = delete;
  OneShotJob& operator=(const OneShotJob&) = delete;

  // At process exit a still-running thread is detached so that destruction
  // never aborts on a joinable thread; its state stays allocated for it.
  ~OneShotJob() {
    if (thread_.joinable()) {
      thread_.detach();
      return;
    }
    delete state_;
  }

  // False (and the body dropped) while a job runs or its result waits to be taken.
  bool start(Body&& body) {
    if (state_) return false;
    state_ = new Shared();
    try {
      thread_ = std::thread(run, state_, std::move(body));
    } catch (const std::system_error&) {
      // No thread will ever finish this state: leave the holder empty.
      delete state_;
      state_ = nullptr;
      return false;
    }
    return true;
  }

  bool isDone() const { return state_ && state_->done.load(); }
  bool running() const { return state_ != nullptr; }

  // The result when done (joining the thread), else R's default without blocking.
  R take() {
    if (!isDone()) return R();
    if (thread_.joinable()) thread_.join();
    R result = std::move(state_->result);
    delete state_;
    state_ = nullptr;
    return result;
  }

  // Cancels and waits until the deadline; false when the job was given up.
  bool stop(Clock::time_point deadline) {
    if (!state_) return true;
    state_->cancel.store(true);
    while (!state_->done.load() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!state_->done.load()) {
      if (thread_.joinable()) thread_.detach();
      state_ = nullptr;  // the thread may still write to it: never freed
      return false;
    }
    take();
    return true;
  }

  // For tests of a body's cancellation: the flag the running job sees.
  bool cancelRequested() const { return state_ && state_->cancel.load(); }

 private:
  struct Shared {
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    R result{};
  };

  static void run(Shared* state, Body body) {
    R value = body(state->cancel);
    state->result = std::move(value);
    state->done.store(true);  // the last touch of the state
  }

  Shared* state_ = nullptr;
  std::thread thread_;
};

}  // namespace ivn
