// When this process started, in milliseconds since the Unix epoch, from
// /proc (the boot time plus the process's start in clock ticks since boot).
#pragma once

namespace platform {

double ProcessStartTimeMs();  // -1 when it cannot be read

}  // namespace platform
