#include "engine/misc/read_write_lock.h"

namespace OV {

int ReadWriteLock::findCaller(uint64_t self) const {
  for (int i = readers_.elms() - 1; i >= 0; --i)
    if (readers_[i].thread == self) return i;
  return -1;
}

int ReadWriteLock::readers() const {
  RecursiveLockGuard guard(list_lock_);
  return readers_.elms();
}

void ReadWriteLock::enterRead() {
  const uint64_t self = CurrentThreadId();
  {
    // A thread that already reads never touches the write lock, so it can
    // nest reads while a writer waits.
    RecursiveLockGuard list(list_lock_);
    int i = findCaller(self);
    if (i >= 0) {
      ++readers_[i].count;
      return;
    }
  }
  RecursiveLockGuard write(write_lock_);  // blocks while a writer holds it
  RecursiveLockGuard list(list_lock_);
  readers_.add(Reader{self, 1});
}

void ReadWriteLock::leaveRead() {
  const uint64_t self = CurrentThreadId();
  RecursiveLockGuard list(list_lock_);
  int i = findCaller(self);
  if (i < 0) return;
  if (--readers_[i].count > 0) return;
  readers_.remove(i);
  list.unlock();
  readers_left_.signal();
}

void ReadWriteLock::enterWrite() {
  const uint64_t self = CurrentThreadId();
  write_lock_.lock();
  for (;;) {
    {
      RecursiveLockGuard list(list_lock_);
      bool others = false;
      for (const Reader& r : readers_)
        if (r.thread != self) others = true;
      if (!others) return;
    }
    readers_left_.wait();
  }
}

void ReadWriteLock::leaveWrite() { write_lock_.unlock(); }

}  // namespace OV
