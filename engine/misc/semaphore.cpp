/*
 * Counts units in count_ under a mutex, with a condition variable that waiters sleep on. An
 * increase changes the count and wakes waiters while holding the mutex, so no waiter can miss it
 * between its test and its sleep.
 */
#include "engine/misc/semaphore.h"

#include <limits>

#include "engine/base/alloc.h"
#include "engine/misc/thread_failure.h"

namespace OV {

Semaphore::Semaphore() {
  cond_ = static_cast<pthread_cond_t*>(Alloc(sizeof(pthread_cond_t)));
  if (pthread_cond_init(cond_, nullptr) != 0) ThreadObjectFailure(ThreadFailure::SemaphoreCond);
  mutex_ = static_cast<pthread_mutex_t*>(Alloc(sizeof(pthread_mutex_t)));
  if (pthread_mutex_init(mutex_, nullptr) != 0) ThreadObjectFailure(ThreadFailure::SemaphoreMutex);
}

Semaphore::~Semaphore() {
  if (!cond_) return;
  pthread_mutex_lock(mutex_);
  count_ = 0;
  pthread_cond_destroy(cond_);
  Free(cond_);
  pthread_mutex_unlock(mutex_);
  pthread_mutex_destroy(mutex_);
  Free(mutex_);
}

void Semaphore::increase(int32_t n) {
  if (!cond_) return;
  pthread_mutex_lock(mutex_);
  // Summed in 64 bits so it can't overflow before clamping: 2147483647 plus 1 stays 2147483647. A
  // negative n may push the count below 0; from -2, three units are needed before a wait succeeds.
  int64_t sum = int64_t(count_) + n;
  constexpr int64_t hi = std::numeric_limits<int32_t>::max(), lo = std::numeric_limits<int32_t>::min();
  count_ = int32_t(sum > hi ? hi : sum < lo ? lo : sum);
  if (n < 2) pthread_cond_signal(cond_);
  else pthread_cond_broadcast(cond_);
  pthread_mutex_unlock(mutex_);
}

bool Semaphore::wait() {
  if (!cond_) return true;
  pthread_mutex_lock(mutex_);
  // Tested again after each wakeup, which may be spurious or come after another thread took the
  // unit.
  while (count_ <= 0) {
    if (pthread_cond_wait(cond_, mutex_) != 0) break;
  }
  bool took = count_ > 0;
  if (took) --count_;
  pthread_mutex_unlock(mutex_);
  return took;
}

int32_t Semaphore::count() const {
  if (!cond_) return 0;
  pthread_mutex_lock(mutex_);
  int32_t n = count_;
  pthread_mutex_unlock(mutex_);
  return n;
}

}  // namespace OV
