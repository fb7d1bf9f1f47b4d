// Map: creation and deletion | worker step | queue | waiting | parallel runs
#include "engine/misc/thread_pool.h"

#include <new>
#include <optional>

#include "engine/base/alloc.h"
#include "engine/misc/cpu.h"

namespace OV {

namespace {
// An ordered pool drops its taken prefix only once it is this long, so taking
// a call stays a position advance instead of a shift of the whole queue.
constexpr int TakenPrefixLimit = 1023;
}  // namespace

Threads::~Threads() { del(); }

// --- Creation and deletion ---

void Threads::create(bool ordered, int threads, int priority, const char* name) {
  // A count of 0 or less makes a pool without workers, on which enqueue runs each call at once in
  // the calling thread. The old pool is deleted before ordered_ is stored, because del resets it.
  if (threads > CPU.threads) threads = CPU.threads;
  if (threads < 0) threads = 0;
  del();

  RecursiveLockGuard pool(pool_lock_);
  ordered_ = ordered;
  if (threads > 0) {
    slots_ = static_cast<Slot*>(Alloc(int64_t(threads) * int64_t(sizeof(Slot))));
    // Every slot is constructed before the first thread starts, since scans for running calls read
    // all worker_count_ slots.
    for (int i = 0; i < threads; ++i) new (&slots_[i]) Slot;
    worker_count_ = threads;
  }
  for (int i = threads - 1; i >= 0; --i) {
    Slot& slot = slots_[i];
    slot.pool = this;
    Str8 thread_name;
    if (name && *name) thread_name = Str8(name) + int32_t(i);
    slot.thread.create(&Threads::workerStep, &slot, priority, false,
                       thread_name.is() ? thread_name.text() : nullptr);
  }
  created_.store(true, std::memory_order_release);
}

void Threads::createOnce(bool ordered, int threads, int priority, const char* name) {
  // The flag is set as the last step of create, so a caller that sees it finds the workers set up.
  // Callers that race past this test queue on the pool lock, and the second test keeps the later
  // ones from creating again. create can take the lock once more because it is recursive.
  if (created_.load(std::memory_order_acquire)) return;
  RecursiveLockGuard pool(pool_lock_);
  if (!created_.load(std::memory_order_acquire)) create(ordered, threads, priority, name);
}

void Threads::deleteSlots() {
  for (int i = worker_count_ - 1; i >= 0; --i) {
    // A thread must have ended before its slot is destroyed, because the worker uses the slot up
    // to its last step. The destructor is called by hand as the slots were built in a raw block.
    slots_[i].thread.del(-1);
    slots_[i].~Slot();
  }
  Free(slots_);
  worker_count_ = 0;
}

void Threads::del() {
  if (worker_count_ > 0) {
    {
      // Dropped calls must release their waiters too.
      RecursiveLockGuard queue(queue_lock_);
      queue_.clear();
      taken_ = 0;
      signalWaiters();
    }
    waitIdle();
  }
  {
    RecursiveLockGuard pool(pool_lock_);
    left_.store(0);
    // Stop requests go out first, then one unit per worker. In the other order a woken worker
    // could spend its unit, see no request and block again.
    for (int i = worker_count_ - 1; i >= 0; --i)
      if (slots_[i].thread.running()) slots_[i].thread.stop();
    if (worker_count_ > 0) wakeups_.increase(worker_count_);
    deleteSlots();
  }
  RecursiveLockGuard queue(queue_lock_);
  queue_.del();
  run_mode_ = RunIndexes;
  ordered_ = false;
  run_func_ = run_data_ = run_user_ = nullptr;
  // create passes through here too, so lockProcessing(false) has to come after create to last.
  processing_locked_ = true;
  left_.store(0);
  done_.store(0);
  total_.store(0);
  stride_ = taken_ = 0;
  waiters_.clear();
  created_.store(false, std::memory_order_release);
}

// --- Worker step ---

bool Threads::workerStep(Thread& thread) {
  Slot* slot = static_cast<Slot*>(thread.user());
  Threads& pool = *slot->pool;
  const int index = int(slot - pool.slots_);
  bool worked = false;

  // A step serves the parallel run first, then at most one queued call, and waits only if both
  // gave nothing. A wakeup unit is just a hint: a busy worker may do the work without taking the
  // unit, and a leftover unit costs one empty step.
  if (pool.left_.load() >= 1) {
    int n = pool.takeItems(index);
    // Only the worker that completes the run signals, and only with items of
    // its own: a late worker that took nothing must not signal a finished run.
    if (n > 0 && pool.done_.fetch_add(n) + n == pool.total_.load()) pool.finished_.signal();
    worked = n > 0;
  }

  Call call;
  if (pool.takeCall(call, slot)) {
    call.func(call.data, call.user, index);
    pool.finishCall(slot);
    worked = true;
  }

  if (!worked) pool.wakeups_.wait();
  return true;  // a worker runs until stopped
}

int Threads::takeItems(int thread_index) {
  int n = 0;
  while (left_.load() >= 1) {
    // The value before the subtraction picks the item: in a run of 5, v = 5 gives index 0 and v =
    // 1 gives index 4. Several threads may pass the loop test for the last item; those that then
    // get v below 1 have taken nothing.
    int32_t v = left_.fetch_sub(1);
    if (v < 1) break;
    runItem(total_ - v, thread_index);
    ++n;
  }
  return n;
}

void Threads::runItem(int i, int thread_index) {
  switch (run_mode_) {
    case RunIndexes:
      reinterpret_cast<IndexFunc>(run_func_)(i, run_user_, thread_index);
      return;
    case RunElements:
      // The stride is in bytes, so item 3 with stride 16 starts at byte 48. The 64-bit product
      // keeps large ranges from overflowing int.
      reinterpret_cast<DataFunc>(run_func_)(static_cast<char*>(run_data_) + int64_t(i) * stride_, run_user_,
                                            thread_index);
      return;
    case RunPointers: {
      // The element is itself a pointer here, and the function gets the stored pointer, not the
      // element's address.
      void* elm = static_cast<char*>(run_data_) + int64_t(i) * stride_;
      reinterpret_cast<DataFunc>(run_func_)(*static_cast<void**>(elm), run_user_, thread_index);
      return;
    }
  }
}

// --- Queue ---

bool Threads::takeCall(Call& out, Slot* slot) {
  RecursiveLockGuard queue(queue_lock_);
  if (taken_ >= queue_.elms()) return false;
  if (ordered_) {
    out = queue_[taken_++];
    // Once the last call is handed out, the whole taken prefix goes at once and the position
    // starts over.
    if (taken_ >= queue_.elms()) {
      queue_.clear();
      taken_ = 0;
    }
  } else {
    out = queue_.last();
    queue_.removeLast();
  }
  // Set under the same lock that took the call off the queue, so a waiter's scan finds it in one
  // place or the other, with no gap between.
  if (slot) slot->current = out;
  return true;
}

void Threads::finishCall(Slot* slot) {
  RecursiveLockGuard queue(queue_lock_);
  if (slot) slot->current = Call{};
  signalWaiters();
}

void Threads::signalWaiters() {
  // Waiters aren't told what changed: each wakes, scans again under the queue lock and sleeps
  // again if a match remains.
  for (ThreadEvent* e : waiters_) e->signal();
}

void Threads::enqueue(void* data, CallFunc func, void* user) {
  if (worker_count_ <= 0) {
    func(data, user, 0);
    return;
  }
  {
    RecursiveLockGuard queue(queue_lock_);
    if (ordered_ && taken_ > TakenPrefixLimit) {
      queue_.removeRange(0, taken_, true);
      taken_ = 0;
    }
    queue_.add(Call{data, user, func});
  }
  wakeups_.increase(1);
}

int Threads::cancelQueued(void* data, CallFunc func, void* user) {
  RecursiveLockGuard queue(queue_lock_);
  int removed = 0;
  // Removes every equal entry still queued and leaves running calls alone. Going down from the end
  // keeps the indexes still to visit valid after a removal.
  for (int i = queue_.elms() - 1; i >= taken_; --i) {
    if (!queue_[i].matches(data, func, user)) continue;
    queue_.remove(i, ordered_);
    ++removed;
  }
  if (!removed) return 0;
  if (taken_ >= queue_.elms()) {
    queue_.clear();
    taken_ = 0;
  }
  signalWaiters();
  return removed;
}

int Threads::queued() const {
  if (worker_count_ <= 0) return 0;
  RecursiveLockGuard queue(queue_lock_);
  // Running calls count as well: 10 entries with 4 taken and 2 busy workers give 8.
  int n = queue_.elms() - taken_;
  for (int i = 0; i < worker_count_; ++i)
    if (slots_[i].current.func) ++n;
  return n;
}

// --- Waiting ---

bool Threads::hasMatch(bool any, void* data, CallFunc func, void* user) const {
  for (int i = queue_.elms() - 1; i >= taken_; --i)
    if (any || queue_[i].matches(data, func, user)) return true;
  for (int i = worker_count_ - 1; i >= 0; --i) {
    const Call& c = slots_[i].current;
    if (c.func && (any || c.matches(data, func, user))) return true;
  }
  return false;
}

void Threads::waitUntilNone(bool any, void* data, CallFunc func, void* user) {
  if (!queue_lock_.isInitialised()) return;
  // The event lives in this stack frame, so it must leave waiters_ before the return. A queued
  // call must not wait for itself on its worker: its slot matches until it returns.
  ThreadEvent event(true);
  RecursiveLockGuard queue(queue_lock_);
  waiters_.add(&event);
  while (hasMatch(any, data, func, user)) {
    // This one unlock has to free the lock for the workers, so the caller must not already hold
    // it.
    queue_lock_.unlock();
    event.wait();  // a signal between the unlock and here stays set
    queue_lock_.lock();
  }
  for (int i = waiters_.elms() - 1; i >= 0; --i)
    if (waiters_[i] == &event) {
      waiters_.remove(i);
      break;
    }
}

void Threads::waitFor(void* data, CallFunc func, void* user) { waitUntilNone(false, data, func, user); }
void Threads::waitIdle() { waitUntilNone(true, nullptr, nullptr, nullptr); }

void Threads::waitAll() {
  Call call;
  // The caller helps to empty the queue, using worker_count_ as its thread index, then waits for
  // the calls still on workers.
  while (takeCall(call, nullptr)) {
    call.func(call.data, call.user, worker_count_);
    finishCall(nullptr);
  }
  waitIdle();
}

// --- Parallel runs ---

void Threads::runInline(RunMode mode, void* data, int count, int stride, void* func, void* user) {
  // Works from its arguments alone and leaves the run fields untouched, so it can go on beside
  // another thread's shared run.
  for (int i = 0; i < count; ++i) {
    switch (mode) {
      case RunIndexes: reinterpret_cast<IndexFunc>(func)(i, user, 0); break;
      case RunElements:
        reinterpret_cast<DataFunc>(func)(static_cast<char*>(data) + int64_t(i) * stride, user, 0);
        break;
      case RunPointers:
        reinterpret_cast<DataFunc>(func)(*reinterpret_cast<void**>(static_cast<char*>(data) + int64_t(i) * stride),
                                         user, 0);
        break;
    }
  }
}

void Threads::process(RunMode mode, void* data, int count, int stride, void* func, void* user,
                      int max_threads, bool caller_helps) {
  if (count <= 0) return;
  // The smallest of item count, max_threads and available threads wins: 100 items, no limit, 7
  // workers plus the caller on 8 processor threads give 8 participants. Below 2, sharing gains
  // nothing and the run goes inline.
  uint32_t sharers = uint32_t(caller_helps ? worker_count_ + 1 : worker_count_);
  if (sharers > uint32_t(CPU.threads)) sharers = uint32_t(CPU.threads);
  uint32_t participants = uint32_t(count);
  if (uint32_t(max_threads) < participants) participants = uint32_t(max_threads);
  if (sharers < participants) participants = sharers;

  if (participants < 2) return runInline(mode, data, count, stride, func, user);

  // Held to the end of the run, released on every way out. Runs never overlap
  // on a locked pool: a caller that finds another thread's run in progress runs
  // its own whole run itself instead of queueing behind it. A thread that holds
  // the lock already (a run started inside its own) takes it again as before.
  std::optional<RecursiveLockGuard> run_lock;
  if (processing_locked_) {
    if (!pool_lock_.tryLock()) return runInline(mode, data, count, stride, func, user);
    run_lock.emplace(pool_lock_, AdoptLock{});
  }
  run_mode_ = mode;
  run_func_ = func;
  run_user_ = user;
  run_data_ = data;
  stride_ = stride;
  total_.store(count);
  done_.store(0);
  left_.store(count);  // publishes the run: everything above is written before

  // The caller needs no wakeup, so 8 participants including it take 7 units.
  wakeups_.increase(int32_t(caller_helps ? participants - 1 : participants));
  if (caller_helps) {
    int n = takeItems(worker_count_);
    // The caller doesn't signal: if its items complete the run, the loop below ends without
    // waiting. That loop also absorbs a signal left over from an earlier run, since it tests the
    // count again after each wait.
    if (n > 0) done_.fetch_add(n);
  }
  while (done_.load() < total_) finished_.wait();
  done_.store(0);
  total_.store(0);
}

void Threads::processIndexes(int count, IndexFunc func, void* user, int max_threads, bool caller_helps) {
  process(RunIndexes, nullptr, count, 0, reinterpret_cast<void*>(func), user, max_threads, caller_helps);
}

void Threads::processData(void* data, int count, int stride, DataFunc func, void* user, int max_threads,
                          bool caller_helps, bool pointers) {
  // The stride is the byte distance between elements in both modes, also when the elements are
  // pointers.
  process(pointers ? RunPointers : RunElements, data, count, stride, reinterpret_cast<void*>(func), user,
          max_threads, caller_helps);
}

}  // namespace OV
