// Threads: a pool of named worker threads with two kinds of work on one set
// of workers: a queue of single calls taken one at a time (unordered pools
// run the newest first, ordered pools first-in first-out), and parallel runs
// over a range in which every worker, and optionally the caller, takes items
// from a shared counter until the range is done.
//
// Every function the pool runs gets a thread index: a worker's slot index
// (0 .. workers - 1), the worker count for the calling thread, or 0 for work
// run inline. Per-thread scratch data is sized for workers + 1. Indexes are
// unique within one run only: a run made inline (too small to share, or met
// while another thread's run holds a locked pool) uses 0 beside worker 0, so
// scratch shared by concurrent callers belongs to the call, not the pool.
//
// Lock order: pool lock before queue lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/memc.h"
#include "engine/misc/lock.h"
#include "engine/misc/semaphore.h"
#include "engine/misc/thread.h"
#include "engine/misc/thread_event.h"

namespace OV {

class Threads {
 public:
  using CallFunc = void (*)(void* data, void* user, int thread_index);
  using IndexFunc = void (*)(int index, void* user, int thread_index);
  using DataFunc = void (*)(void* elm, void* user, int thread_index);

  struct Call {
    void* data;
    void* user;
    CallFunc func;
    bool matches(void* d, CallFunc f, void* u) const { return data == d && func == f && user == u; }
  };

  Threads() = default;
  ~Threads();
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  // Starts min(threads, processor threads) workers named name + slot index
  // ("OV.Image #0" ...); an empty name leaves them unnamed.
  void create(bool ordered, int threads, int priority = 0, const char* name = nullptr);
  void createOnce(bool ordered, int threads, int priority = 0, const char* name = nullptr);
  void del();  // drops queued calls, waits for running ones, ends the workers

  void enqueue(void* data, CallFunc func, void* user = nullptr);
  int cancelQueued(void* data, CallFunc func, void* user = nullptr);
  void waitFor(void* data, CallFunc func, void* user = nullptr);
  void waitIdle();
  void waitAll();
  int queued() const;

  // max_threads compares unsigned, so -1 means no limit.
  void processIndexes(int count, IndexFunc func, void* user = nullptr, int max_threads = -1,
                      bool caller_helps = true);
  void processData(void* data, int count, int stride, DataFunc func, void* user = nullptr,
                   int max_threads = -1, bool caller_helps = true, bool pointers = false);
  void lockProcessing(bool on) { processing_locked_ = on; }

  int workers() const { return worker_count_; }
  bool created() const { return created_; }
  bool ordered() const { return ordered_; }

 private:
  struct Slot {
    Thread thread;
    Call current{};  // func null while the worker runs no queued call
    Threads* pool = nullptr;
  };
  enum RunMode : uint8_t { RunIndexes, RunElements, RunPointers };

  static bool workerStep(Thread& thread);
  int takeItems(int thread_index);          // runs items of the current run; returns how many
  bool takeCall(Call& out, Slot* slot);     // under the queue lock; false when none
  void finishCall(Slot* slot);              // clears the slot's call and wakes the waiters
  void signalWaiters();                     // queue lock held
  bool hasMatch(bool any, void* data, CallFunc func, void* user) const;  // queue lock held
  void waitUntilNone(bool any, void* data, CallFunc func, void* user);
  void runItem(int index, int thread_index);
  static void runInline(RunMode mode, void* data, int count, int stride, void* func, void* user);
  void process(RunMode mode, void* data, int count, int stride, void* func, void* user,
               int max_threads, bool caller_helps);
  void deleteSlots();

  Slot* slots_ = nullptr;
  int32_t worker_count_ = 0;
  Memc<Call> queue_;
  Semaphore wakeups_;
  Memc<ThreadEvent*> waiters_;
  ThreadEvent finished_{true};
  mutable RecursiveLock queue_lock_;
  RecursiveLock pool_lock_;
  void* run_func_ = nullptr;
  void* run_data_ = nullptr;
  void* run_user_ = nullptr;
  RunMode run_mode_ = RunIndexes;
  bool ordered_ = false;
  std::atomic<bool> created_{false};
  bool processing_locked_ = true;
  std::atomic<int32_t> left_{0};
  std::atomic<int32_t> done_{0};
  std::atomic<int32_t> total_{0};
  int32_t stride_ = 0;
  int32_t taken_ = 0;  // ordered pools: index of the next queued call to hand out
};

}  // namespace OV
