// The command-line patch mode: `launcher patch <originBase> <installDir>
// [--repair]` runs one patch pass without the interface, logs its progress
// and outcome and ends. The pass blocks the first frame; the hang watch is
// suspended for it, since a long download is not a hang. The outcome is the
// process's exit status, so scripts can rely on it.
#pragma once
#include <string>
#include <vector>

#include "launcher/install/patch_status.h"

namespace ivn {

// Exit statuses of the mode.
inline constexpr int kPatchCliOk = 0;
inline constexpr int kPatchCliFailed = 1;
inline constexpr int kPatchCliUsage = 2;

struct PatchCliArguments {
  std::vector<std::string> positional;  // without "--repair" and every other "--" option
  bool repair = false;
};
PatchCliArguments parsePatchCliArguments(const std::vector<std::string>& args);

// Logs one report's line, remembering the last file it printed in lastFile.
void logPatchCliProgress(const PatchStatus& status, std::string& lastFile);

// Runs the mode with the given program arguments (without the program path);
// returns the exit status above.
int runPatchCli(const std::vector<std::string>& args);

// Runs the mode with the program's arguments and keeps the exit status.
void runPatchCli();
// The status the program ends with after the mode ran (kPatchCliOk before).
int patchCliExitStatus();

}  // namespace ivn
