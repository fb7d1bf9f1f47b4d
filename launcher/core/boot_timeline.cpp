#include "launcher/core/boot_timeline.h"

#include <cstdio>

#include "platform/process_start_time.h"

namespace ivn::boot {
namespace {

// Start-up runs on the main thread only, so the previous line needs no lock.
double last = -1.0;

}  // namespace

double ProcessAgeMs() { return platform::ProcessAgeMs(); }

std::string FormatLine(const char* what, double elapsed, double previous) {
  char text[200];
  if (previous < 0)
    std::snprintf(text, sizeof text, "[boot] %s at %.0f ms", what, elapsed);
  else
    std::snprintf(text, sizeof text, "[boot] %s at %.0f ms (+%.0f)", what, elapsed, elapsed - previous);
  return text;
}

std::string Line(const char* what) {
  double elapsed = ProcessAgeMs();
  std::string text = FormatLine(what, elapsed, last);
  last = elapsed;
  return text;
}

}  // namespace ivn::boot
