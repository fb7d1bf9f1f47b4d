// The offline modes: the game client started without a sign-in, with one
// switch that picks the mode. Shares the launch job and its result with the
// client start.
#pragma once
#include <string>

namespace ivn {

struct OfflineModeTexts {
  const char* statusKey;  // the status line while it starts
  const char* label;      // the program's name in the log
};

// The texts of an offline-mode switch ("--arena", "--citybuild"; anything
// else, "--tutorial" included, is the training grounds). Exact match.
OfflineModeTexts offlineModeTexts(const std::string& mode);

// Main thread: starts the client in offlineMode and enters Launching.
void startLaunchOffline();

}  // namespace ivn
