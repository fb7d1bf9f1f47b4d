/*
 * Finds a help request among a program's arguments and writes usage texts, handing back a status
 * instead of ending the process.
 */
#include "engine/base/usage.h"

#include <cstdio>
#include <cstring>

namespace OV {

bool HelpAsked(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    // Stops the scan, so "prog -- -h" gives false while "prog -h --" gives true.
    if (!std::strcmp(argv[i], "--")) return false;
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
  }
  return false;
}

int PrintHelp(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}

int RefuseArguments(const char* program, const char* reason, const char* usage) {
  std::fprintf(stderr, "%s: %s\n", program, reason);
  std::fputs(usage, stderr);
  return UsageStatus;
}

}  // namespace OV
