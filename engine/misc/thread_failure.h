// The fatal exit of the threading primitives when a system object can't be
// made: the failed call's name and a fixed source location.
#pragma once

namespace OV {

enum class ThreadFailure {
  LockAttrInit,
  LockAttrType,
  LockInit,
  EventCond,
  EventMutex,
  SemaphoreCond,
  SemaphoreMutex,
};

[[noreturn]] void ThreadObjectFailure(ThreadFailure which);

}  // namespace OV
