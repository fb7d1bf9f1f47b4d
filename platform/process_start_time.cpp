#include "platform/process_start_time.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Field 22 of /proc/self/stat: the start in clock ticks after boot. The
// command name (field 2) may hold spaces, so count from its closing ')'.
bool StartTicks(unsigned long long& ticks) {
  FILE* file = std::fopen("/proc/self/stat", "r");
  if (!file) return false;
  char buffer[1024];
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  buffer[n] = 0;
  const char* p = std::strrchr(buffer, ')');
  if (!p) return false;
  p += 2;  // past ") ": field 3 starts here
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return false;
    ++p;
  }
  char* end = nullptr;
  ticks = std::strtoull(p, &end, 10);
  return end != p;
}

}  // namespace

double ProcessAgeMs() {
  // The start ticks count from boot on the clock CLOCK_BOOTTIME reads, so
  // both ends of the difference share one base and one resolution.
  unsigned long long ticks = 0;
  const long perSecond = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (perSecond <= 0 || !StartTicks(ticks) || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
  return nowMs - double(ticks) * 1000.0 / double(perSecond);
}

}  // namespace platform
