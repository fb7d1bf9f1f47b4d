// ThreadSafeMemc: a Memc shared between threads together with the recursive
// lock its users take around their own operations. The container itself does
// not lock: a user that adds, walks or removes holds lock() for the whole
// operation, so several steps can form one.
#pragma once

#include "engine/memory/memc.h"
#include "engine/misc/lock.h"

namespace OV {

template <typename T>
class ThreadSafeMemc : public Memc<T> {
 public:
  RecursiveLock& lock() const { return lock_; }

 private:
  mutable RecursiveLock lock_;  // built after the Memc
};

}  // namespace OV
