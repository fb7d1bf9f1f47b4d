// What every program answers about its arguments: asked for help ("--help"
// or "-h" before any "--"), its usage on standard output and status 0; given
// arguments it cannot take, the reason and then the usage on standard error
// and status 2.
#pragma once

namespace OV {

inline constexpr int UsageStatus = 2;

bool HelpAsked(int argc, const char* const* argv);
// Prints usage to standard output; returns 0.
int PrintHelp(const char* usage);
// Prints "<program>: <reason>" and usage to standard error; returns UsageStatus.
int RefuseArguments(const char* program, const char* reason, const char* usage);

}  // namespace OV
