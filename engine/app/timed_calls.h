// Timed calls: functions due at a time on the frame clock's running time. The
// frame steps the list once per frame; each call clears its caller-owned
// handle before it runs, so the caller can tell that it has fired.
#pragma once
#include <cstdint>

#include "engine/memory/memc.h"

namespace OV {

struct TimedCall {
  int32_t* handle = nullptr;
  void (*func)(int32_t* handle) = nullptr;
  float due = 0;  // running-time seconds
};

struct TimedCallList {
  Memc<TimedCall> calls;
  float next_check = 0;
  float period = 0;
};
extern TimedCallList TimedCalls;

void UpdateTimedCalls();

}  // namespace OV
