// The boot timeline: start-up log lines that give the time since the process
// started (not since main), and the step since the previous line.
#pragma once
#include <string>

namespace ivn::boot {

std::string Line(const char* what);  // the caller logs it
double ProcessAgeMs();               // -1 when unknown

// "[boot] <what> at <elapsed> ms", with " (+<step>)" when a previous line
// exists (previous >= 0); cut to the 199 bytes the line buffer holds.
std::string FormatLine(const char* what, double elapsed, double previous);

}  // namespace ivn::boot
