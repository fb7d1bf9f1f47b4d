// ThreadEvent: a flag threads wait on. With auto reset a successful wait takes
// the signal and a signal wakes one waiter; without it the event stays
// signalled until reset and a signal wakes every waiter.
// The condition and mutex live in separate heap blocks so the event itself may
// be moved bytewise (the pool's worker array is).
#pragma once
#include <pthread.h>

namespace OV {

class ThreadEvent {
 public:
  explicit ThreadEvent(bool auto_reset = true);
  ~ThreadEvent();
  ThreadEvent(const ThreadEvent&) = delete;
  ThreadEvent& operator=(const ThreadEvent&) = delete;

  void signal();
  void reset();
  bool wait();        // true once signalled
  bool wait(int ms);  // ms < 0 without limit, 0 only tests; true when signalled
  bool autoReset() const { return auto_reset_; }

 private:
  pthread_cond_t* cond_ = nullptr;
  pthread_mutex_t* mutex_ = nullptr;
  bool signalled_ = false;
  bool auto_reset_;
};

// The absolute deadline ms milliseconds from now on the monotonic clock, for
// the events' timed condition waits.
timespec DeadlineAfter(int ms);

}  // namespace OV
