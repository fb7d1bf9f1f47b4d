// The monotonic tick counter behind the frame clock: nanosecond ticks that
// never go back and keep counting while the machine is awake.
#pragma once
#include <cstdint>

namespace platform {

uint64_t MonotonicTicks();
// Seconds per tick (ticks are nanoseconds here).
double TickLength();

}  // namespace platform
