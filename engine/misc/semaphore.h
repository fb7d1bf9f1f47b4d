// Semaphore: a counting semaphore; waits take one unit, increases add units.
// Condition and mutex live in heap blocks, as in ThreadEvent.
#pragma once
#include <pthread.h>
#include <cstdint>

namespace OV {

class Semaphore {
 public:
  Semaphore();
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds n with saturation at the 32-bit limits; n < 2 wakes one waiter, more wake all.
  void increase(int32_t n = 1);
  bool wait();  // blocks while the count is 0 or less, then takes one
  int32_t count() const;

 private:
  pthread_cond_t* cond_ = nullptr;
  pthread_mutex_t* mutex_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace OV
