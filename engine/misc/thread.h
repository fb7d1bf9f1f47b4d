// Thread: a named system thread that calls its body until the body returns
// false or a stop is requested, and that can start paused. Deleting a thread
// never terminates it: it asks the body to stop and returns only after the
// thread has ended, its thread-local objects destroyed.
#pragma once
#include <pthread.h>
#include <atomic>
#include <cstdint>

#include "engine/base/str.h"
#include "engine/misc/thread_event.h"

namespace OV {

class Thread {
 public:
  using Body = bool (*)(Thread& thread);
  static constexpr int8_t PriorityUnset = 127;
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer keeps some 800 KiB of each thread's stack for itself.
  static constexpr int StackSize = 2 << 20;
#else
  static constexpr int StackSize = 1 << 20;  // every engine thread, pool workers too
#endif

  Thread();
  ~Thread() { del(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts body on a new thread; a null body starts nothing and succeeds.
  // A name longer than the system keeps (15 bytes) is cut there.
  bool create(Body body, void* user = nullptr, int priority = 0, bool paused = false,
              const char* name = nullptr);
  void stop();              // asks the body to stop; does not wait
  bool wait(int ms = -1);   // true when the body has ended (or never ran)
  void del(int wait_ms = -1);  // stops, waits for the thread's end, releases the handle

  bool stopRequested() const { return requests_.load(std::memory_order_acquire) & StopBit; }
  bool running() const { return running_.load(std::memory_order_acquire); }
  bool created() const { return has_handle_; }
  int8_t priority() const { return priority_; }
  void* user() const { return user_; }

 private:
  static constexpr uint8_t StopBit = 1, PauseBit = 2;
  static void* entry(void* self);
  void resume();
  void clear();

  void* user_ = nullptr;
  std::atomic<uint8_t> requests_{0};  // stop and pause read in one load, so stop wins
  std::atomic<bool> running_{false};
  int8_t priority_ = 0;
  bool has_handle_ = false;
  pthread_t handle_{};
  Body body_ = nullptr;
  ThreadEvent resume_{true};
  ThreadEvent finished_{false};
  Str8 name_;
};

}  // namespace OV
