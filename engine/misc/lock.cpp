/*
 * Layers a hold count and an owner id over a recursive pthread mutex, so that a thread can ask
 * whether it holds the lock. The mutex does the actual exclusion; lock, tryLock and unlock touch
 * the count and owner only while holding it.
 */
#include "engine/misc/lock.h"

#include "engine/misc/thread_failure.h"

namespace OV {

uint64_t CurrentThreadId() { return uint64_t(pthread_self()); }

RecursiveLock::RecursiveLock() {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) ThreadObjectFailure(ThreadFailure::LockAttrInit);
  if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0)
    ThreadObjectFailure(ThreadFailure::LockAttrType);
  if (pthread_mutex_init(&mutex_, &attr) != 0) ThreadObjectFailure(ThreadFailure::LockInit);
  pthread_mutexattr_destroy(&attr);
  created_.store(1, std::memory_order_release);
}

RecursiveLock::~RecursiveLock() {
  // A lock destroyed by its holder is released first, so the mutex is free when destroyed.
  while (heldByCaller()) unlock();
  created_.store(0, std::memory_order_release);
  pthread_mutex_destroy(&mutex_);
  count_.store(0, std::memory_order_relaxed);
  owner_.store(0, std::memory_order_relaxed);
}

void RecursiveLock::lock() {
  pthread_mutex_lock(&mutex_);
  // Only the outermost hold records the owner; a nested one finds the count above zero and just
  // raises it.
  if (count_.fetch_add(1, std::memory_order_relaxed) == 0)
    owner_.store(CurrentThreadId(), std::memory_order_relaxed);
}

bool RecursiveLock::tryLock() {
  if (pthread_mutex_trylock(&mutex_) != 0) return false;
  if (count_.fetch_add(1, std::memory_order_relaxed) == 0)
    owner_.store(CurrentThreadId(), std::memory_order_relaxed);
  return true;
}

void RecursiveLock::unlock() {
  // The bookkeeping must precede the mutex release: clearing the owner afterwards could erase the
  // id the next holder has just stored.
  if (count_.fetch_sub(1, std::memory_order_relaxed) == 1) owner_.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&mutex_);
}

bool RecursiveLock::heldByCaller() const {
  return count_.load(std::memory_order_relaxed) > 0 &&
         owner_.load(std::memory_order_relaxed) == CurrentThreadId();
}

}  // namespace OV
