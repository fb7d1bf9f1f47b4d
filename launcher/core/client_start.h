// Starting the game client: finding its executable, refusing an incomplete
// install, the environment that hands the game login and the launcher's
// whereabouts to the client, and the launch job, whose body the offline
// modes share. The frame takes the job's LaunchResult (launcher_state.h).
#pragma once
#include <string>
#include <vector>

#include "launcher/core/job_results.h"
#include "launcher/core/spawn_checked.h"

namespace ivn {

// --- Main thread ---
// After a successful sign-in: checks the install, shows the launching texts,
// starts the launch job and enters Launching.
void startLaunchClient();
// False (the error shown, state Stopped) when the install is marked incomplete.
bool ensureInstallComplete();

// --- Any thread ---
// IVN_CLIENT_EXE (when executable), the macOS layout's client, "./client",
// "../client/client"; empty when none is found.
std::string findClientExecutable();
std::string launcherPathForClient();
void appendMacLayoutEnv(EnvList& list);

// A client path split for the start: the folder to enter and the file to
// execute there. Without a separator the folder is ".".
struct ClientPathParts {
  std::string directory;
  std::string program;
};
ClientPathParts splitClientPath(const std::string& path);

// --- Job thread ---
// The launch job's body, shared with the offline modes; label names the
// program in the log ("the game", "the arena", ...).
LaunchResult startClientProcess(const EnvList& list, const std::vector<std::string>& extraArgs,
                                const std::string& label);

}  // namespace ivn
