// Deferred calls run once per frame on the main thread. Callbacks is the plain
// list (main thread only); ThreadSafeCallbacks adds a lock, so any thread may
// queue work for the main thread's next frame. Each kind of call has a queued
// list and a list being processed; an update swaps them, so calls queued while
// the processed ones run wait for the next update. removeUser drops every call
// that would reach a pointer about to be freed, also from a list being run.
#pragma once
#include <atomic>

#include "engine/memory/memc.h"
#include "engine/misc/lock.h"

namespace OV {

using Callback = void (*)();
struct CallbackUser {
  void (*func)(void* user) = nullptr;
  void* user = nullptr;
};

class Callbacks {
 public:
  Callbacks() = default;
  void add(Callback func);
  void add(void (*func)(void* user), void* user);  // a null function is ignored
  void update();
  // Drops every user call with this user pointer, queued or not yet run.
  void removeUser(const void* user);
  void del();  // every call dropped
  bool empty() const { return pending_.load(std::memory_order_acquire) == 0; }
  int queued() const { return pending_.load(std::memory_order_acquire); }

 protected:
  Memc<Callback>& queuedPlain() { return plain_[queued_]; }
  Memc<CallbackUser>& queuedUser() { return user_[queued_]; }
  void swapLists();      // the queued lists become the processed ones
  void runProcessing();  // calls them in order, plain calls first, and empties them
  void recount();

  Memc<Callback> plain_[2];
  Memc<CallbackUser> user_[2];
  int queued_ = 0;
  std::atomic<int> pending_{0};  // calls in the queued lists, read without the lock
};

class ThreadSafeCallbacks : public Callbacks {
 public:
  void add(Callback func);
  void add(void (*func)(void* user), void* user);
  // Removes every queued user call with this function and pointer.
  void remove(void (*func)(void* user), void* user);
  void update();

 private:
  RecursiveLock lock_;
};

}  // namespace OV
