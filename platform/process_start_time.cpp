#include "platform/process_start_time.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// btime of /proc/stat: the boot time in seconds since the epoch.
bool BootTimeSeconds(long long& seconds) {
  FILE* file = std::fopen("/proc/stat", "r");
  if (!file) return false;
  char line[256];
  bool found = false;
  while (std::fgets(line, sizeof line, file)) {
    if (std::sscanf(line, "btime %lld", &seconds) == 1) {
      found = true;
      break;
    }
  }
  std::fclose(file);
  return found;
}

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

double ProcessStartTimeMs() {
  long long boot = 0;
  unsigned long long ticks = 0;
  long perSecond = sysconf(_SC_CLK_TCK);
  if (perSecond <= 0 || !BootTimeSeconds(boot) || !StartTicks(ticks)) return -1;
  return double(boot) * 1000.0 + double(ticks) * 1000.0 / double(perSecond);
}

}  // namespace platform
