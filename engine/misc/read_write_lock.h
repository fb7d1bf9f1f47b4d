// ReadWriteLock: many readers or one writer. Reads nest per thread and a
// reading thread may take the write lock, waiting only for the other readers.
// A waiting writer keeps new readers out, so writers are not starved; two
// reading threads must not upgrade at the same time (each would wait for the other).
// Lock order: write lock before list lock.
#pragma once
#include <cstdint>

#include "engine/memory/memc.h"
#include "engine/misc/lock.h"
#include "engine/misc/thread_event.h"

namespace OV {

class ReadWriteLock {
 public:
  void enterRead();
  void leaveRead();  // a thread that is not reading changes nothing
  void enterWrite();
  void leaveWrite();

  bool isInitialised() const { return list_lock_.isInitialised(); }
  int readers() const;  // threads currently reading

 private:
  struct Reader {
    uint64_t thread;
    int32_t count;  // nested reads by that thread
  };
  int findCaller(uint64_t self) const;  // from the end; -1 when absent

  mutable RecursiveLock list_lock_;
  RecursiveLock write_lock_;
  ThreadEvent readers_left_{true};
  Memc<Reader> readers_;
};

}  // namespace OV
