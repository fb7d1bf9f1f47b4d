#include "engine/misc/thread.h"

#include "engine/misc/cpu.h"
#include "platform/thread_name.h"

namespace OV {

Thread::Thread() = default;

void Thread::clear() {
  user_ = nullptr;
  requests_.store(0, std::memory_order_release);
  running_.store(false, std::memory_order_release);
  priority_ = 0;
  has_handle_ = false;
  handle_ = pthread_t{};
  body_ = nullptr;
}

bool Thread::create(Body body, void* user, int priority, bool paused, const char* name) {
  del();
  if (!body) return true;

  running_.store(true, std::memory_order_release);
  body_ = body;
  user_ = user;
  requests_.store(paused ? PauseBit : 0, std::memory_order_release);

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    clear();
    return false;
  }
  name_ = name ? name : "";
  if (pthread_attr_setstacksize(&attr, StackSize) != 0 ||
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE) != 0) {
    pthread_attr_destroy(&attr);
    clear();
    return false;
  }
  finished_.reset();
  int rc = pthread_create(&handle_, &attr, &Thread::entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    clear();
    return false;
  }
  has_handle_ = true;

  // Priority is recorded only; the system's scheduling is left alone.
  priority_ = PriorityUnset;
  if (running()) priority_ = int8_t(priority < -3 ? -3 : priority > 3 ? 3 : priority);
  return true;
}

void* Thread::entry(void* self) {
  Thread& t = *static_cast<Thread*>(self);
  InitThreadProcessor(t);
  if (t.name_.is()) platform::SetCurrentThreadName(t.name_.text());
  t.name_.del();

  for (;;) {
    uint8_t requests = t.requests_.load(std::memory_order_acquire);
    if (requests & StopBit) break;
    if (requests & PauseBit) {
      // An early resume isn't lost: the event stays signalled until this wait takes it, and the
      // bits are then read again.
      t.resume_.wait();
      continue;
    }
    if (!t.body_(t)) break;
  }
  // Once running is cleared the owner may reuse or free the object: touch nothing after it.
  t.finished_.signal();
  t.running_.store(false, std::memory_order_release);
  return nullptr;
}

void Thread::resume() {
  uint8_t old = requests_.fetch_and(uint8_t(~PauseBit), std::memory_order_acq_rel);
  if (old & PauseBit) resume_.signal();
}

void Thread::stop() {
  if (!running()) return;
  // The stop bit must be set before resume clears the pause bit; otherwise a paused thread could
  // run its body once more.
  requests_.fetch_or(StopBit, std::memory_order_acq_rel);
  resume();
}

bool Thread::wait(int ms) {
  if (!running()) return true;
  return finished_.wait(ms);
}

void Thread::del(int wait_ms) {
  if (!has_handle_) return;
  if (running()) {
    requests_.fetch_or(StopBit, std::memory_order_acq_rel);
    resume();
    finished_.wait(wait_ms);
  }
  // No forced termination: whatever wait_ms was, return only after the thread
  // has ended, its thread-local objects' destructors included (they run after
  // the body and may use what the owner frees next).
  pthread_join(handle_, nullptr);
  resume_.reset();
  clear();
}

}  // namespace OV
