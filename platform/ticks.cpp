/*
 * Reads CLOCK_MONOTONIC as a single 64-bit count of nanoseconds.
 */
#include "platform/ticks.h"

#include <time.h>

namespace platform {

uint64_t MonotonicTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 5 ns give 2000000005.
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

double TickLength() { return 1e-9; }

}  // namespace platform
