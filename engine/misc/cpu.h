// CPU: the processor figures that size the worker pools.
#pragma once
#include <cstdint>

#include "engine/base/str.h"

namespace OV {

class Thread;

struct CPUClass {
  int32_t cores = 0;
  int32_t threads = 0;
  Str8 name;  // stays empty on this platform

  CPUClass();  // runs create without logging: the global is set before main
  void create(bool log = true);
};
extern CPUClass CPU;

// The per-thread processor step every thread runs when it starts; nothing here.
inline void InitThreadProcessor(Thread&) {}

}  // namespace OV
