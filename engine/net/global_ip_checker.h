// GlobalIPChecker: asks up to three services for this machine's public
// address and keeps the first reply that parses. Nothing in this system
// starts it; the application's shutdown stops it.
#pragma once
#include <cstdint>

#include "engine/misc/lock.h"
#include "engine/net/download.h"
#include "engine/net/sock_addr.h"

namespace OV {

class GlobalIPChecker {
 public:
  enum : uint8_t { IDLE = 0, RUNNING = 1 };

  ~GlobalIPChecker() { stop(); }

  // Starts the three requests; the first reply is read after its first ':'.
  void start(const Str& url0, const Str& url1, const Str& url2);
  // The frame's callback: true when it wants to run again next frame.
  bool update();
  void stop();

  uint8_t state() const { return state_; }
  const SockAddr& result() const { return result_; }

 private:
  bool accept(int i);
  uint8_t state_ = IDLE;
  SockAddr result_;
  Download downloads_[3];
  RecursiveLock lock_;
};
extern GlobalIPChecker IPChecker;

}  // namespace OV
