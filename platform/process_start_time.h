// How long this process has run, from /proc: the time since boot now
// (CLOCK_BOOTTIME) less the process's start in clock ticks since boot, so the
// age is true to within one clock tick.
#pragma once

namespace platform {

double ProcessAgeMs();  // -1 when it cannot be read

}  // namespace platform
