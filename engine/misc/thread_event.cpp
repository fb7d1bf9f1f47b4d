/*
 * Builds a waitable flag from a bool, a mutex and a condition variable. The flag is changed and
 * tested only under the mutex, so a signal sent before a wait begins is still seen. Signals don't
 * add up: two before a wait leave the flag set just once.
 */
#include "engine/misc/thread_event.h"

#include <time.h>

#include "engine/base/alloc.h"
#include "engine/misc/thread_failure.h"

namespace OV {

// Bounded waits run against the monotonic clock: a wall clock stepped back
// would stretch every wait by the step.
timespec DeadlineAfter(int ms) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += long(ms % 1000) * 1000000L;
  // With 400000000 ns on the clock, 2750 ms adds 2 s and 750000000 ns; the sum of 1150000000 ns
  // becomes one more second and 150000000 ns. One carry is enough, as both parts are below a
  // second.
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

ThreadEvent::ThreadEvent(bool auto_reset) : auto_reset_(auto_reset) {
  cond_ = static_cast<pthread_cond_t*>(Alloc(sizeof(pthread_cond_t)));
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) != 0) ThreadObjectFailure(ThreadFailure::EventCond);
  // Timed waits measure against the condition's clock, so it must be the one DeadlineAfter reads.
  bool made = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(cond_, &attr) == 0;
  pthread_condattr_destroy(&attr);
  if (!made) ThreadObjectFailure(ThreadFailure::EventCond);
  mutex_ = static_cast<pthread_mutex_t*>(Alloc(sizeof(pthread_mutex_t)));
  if (pthread_mutex_init(mutex_, nullptr) != 0) ThreadObjectFailure(ThreadFailure::EventMutex);
}

ThreadEvent::~ThreadEvent() {
  if (!cond_) return;
  // No thread may still be waiting here: destroying a condition with waiters is undefined.
  pthread_mutex_lock(mutex_);
  signalled_ = false;
  pthread_cond_destroy(cond_);
  Free(cond_);
  pthread_mutex_unlock(mutex_);
  pthread_mutex_destroy(mutex_);
  Free(mutex_);
}

void ThreadEvent::signal() {
  if (!cond_) return;
  pthread_mutex_lock(mutex_);
  signalled_ = true;
  if (auto_reset_) pthread_cond_signal(cond_);
  else pthread_cond_broadcast(cond_);
  pthread_mutex_unlock(mutex_);
}

void ThreadEvent::reset() {
  if (!cond_) return;
  pthread_mutex_lock(mutex_);
  signalled_ = false;
  pthread_mutex_unlock(mutex_);
}

bool ThreadEvent::wait() { return wait(-1); }

bool ThreadEvent::wait(int ms) {
  if (!cond_) return true;
  pthread_mutex_lock(mutex_);
  if (ms > 0) {
    timespec deadline = DeadlineAfter(ms);
    while (!signalled_) {
      if (pthread_cond_timedwait(cond_, mutex_, &deadline) != 0) break;  // timed out or failed
    }
  } else if (ms < 0) {
    while (!signalled_) {
      if (pthread_cond_wait(cond_, mutex_) != 0) break;
    }
  }
  // The flag decides, not the way the loop ended, so a signal that arrives just as the time runs
  // out still counts.
  bool seen = signalled_;
  if (seen && auto_reset_) signalled_ = false;
  pthread_mutex_unlock(mutex_);
  return seen;
}

}  // namespace OV
