// RecursiveLock: a mutex its owner may take several times, which knows its
// owner and level; RecursiveLockGuard holds one for a scope.
#pragma once
#include <pthread.h>
#include <atomic>
#include <cstdint>

namespace OV {

class RecursiveLock {
 public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void lock();
  bool tryLock();  // true when taken: free, or already held by the caller
  void unlock();   // only by the owner
  bool heldByCaller() const;
  bool isInitialised() const { return created_.load(std::memory_order_acquire) != 0; }
  int32_t count() const { return count_.load(std::memory_order_relaxed); }

 private:
  pthread_mutex_t mutex_;
  // Written only by the holder of mutex_; heldByCaller reads them without it,
  // which is sound because only the owner can find itself recorded as owner.
  std::atomic<int32_t> count_{0};
  std::atomic<uint64_t> owner_{0};
  std::atomic<uint32_t> created_{0};
};

struct AdoptLock {};  // the guard takes over a hold the caller already has

class RecursiveLockGuard {
 public:
  explicit RecursiveLockGuard(RecursiveLock& lock) : lock_(&lock) { lock_->lock(); }
  RecursiveLockGuard(RecursiveLock& lock, AdoptLock) : lock_(&lock) {}
  ~RecursiveLockGuard() { unlock(); }
  RecursiveLockGuard(const RecursiveLockGuard&) = delete;
  RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;
  // Ends the hold early; the destructor then does nothing.
  void unlock() {
    if (!lock_) return;
    lock_->unlock();
    lock_ = nullptr;
  }

 private:
  RecursiveLock* lock_;
};

// The caller's thread as the locks record it (never 0).
uint64_t CurrentThreadId();

}  // namespace OV
