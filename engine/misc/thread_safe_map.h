// ThreadSafeMap: a Map whose find, get, require and del run under its own
// recursive lock, so a creation callback running under it may use the same
// map. Owners that walk the map or combine several operations hold lock()
// themselves.
#pragma once

#include "engine/memory/map.h"
#include "engine/misc/lock.h"

namespace OV {

template <typename KEY, typename DATA>
class ThreadSafeMap : public Map<KEY, DATA> {
  using Base = Map<KEY, DATA>;

 public:
  using Base::Base;

  DATA* find(const KEY& key) const {
    RecursiveLockGuard hold(lock_);
    return Base::find(key);
  }
  DATA* get(const KEY& key) {
    RecursiveLockGuard hold(lock_);
    return Base::get(key);
  }
  DATA* require(const KEY& key) {
    RecursiveLockGuard hold(lock_);
    return Base::require(key);
  }
  void del() {
    RecursiveLockGuard hold(lock_);
    Base::del();
  }

  RecursiveLock& lock() const { return lock_; }

 private:
  mutable RecursiveLock lock_;
};

}  // namespace OV
