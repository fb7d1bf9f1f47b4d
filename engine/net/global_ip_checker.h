// GlobalIPChecker: asks up to three services for this machine's public
// address and keeps the first reply that parses. Nothing in this system
// starts it; the application's shutdown stops it.
#pragma once
#include <cstdint>

#include "engine/misc/lock.h"
#include "engine/net/download.h"
#include "engine/net/sock_addr.h"

namespace OV {

// The main thread's queued calls, where the checker's update runs once a
// frame; the application frame binds them (it sits above the transport).
struct MainThreadCalls {
  void (*add)(void (*func)(void* user), void* user) = nullptr;
  void (*remove)(void (*func)(void* user), void* user) = nullptr;
};
extern MainThreadCalls IPCheckerCalls;

class GlobalIPChecker {
 public:
  enum : uint8_t { IDLE = 0, RUNNING = 1 };

  ~GlobalIPChecker() { stop(); }

  // Starts the three requests and queues the update; the first reply is read
  // after its first ':'. False, starting nothing, while no main-thread queue is
  // bound (no reply would ever be read).
  bool start(const Str& url0, const Str& url1, const Str& url2);
  // The body of the queued call: true when it wants to run again next frame.
  bool update();
  void stop();

  uint8_t state() const { return state_; }
  const SockAddr& result() const { return result_; }

 private:
  static void queuedUpdate(void* user);
  bool accept(int i);
  uint8_t state_ = IDLE;
  SockAddr result_;
  Download downloads_[3];
  RecursiveLock lock_;
};
extern GlobalIPChecker IPChecker;

}  // namespace OV
