#include "launcher/core/patch_cli.h"

#include <cstdio>
#include <cstdlib>

#include "engine/base/env.h"
#include "launcher/common/log_stamped.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_start.h"
#include "launcher/core/patch_origin.h"
#include "launcher/install/install_selection.h"
#include "launcher/install/install_state.h"
#include "launcher/install/patch_run.h"

namespace ivn {

namespace {

int exitStatus = kPatchCliOk;

void log(const std::string& line) { logStamped(line); }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The mode's lines, the patcher's and the bundle installer's also go to the
// terminal: failures to standard error, the rest to standard output. Other
// lines stay in the log.
void echoToTerminal(const std::string& line) {
  const bool failure = startsWith(line, "[patcher] ERROR: ") || line == "PATCH FAILED" || startsWith(line, "usage: ") ||
                       startsWith(line, "launcher: ");
  const bool progress = startsWith(line, "[patcher] ") || startsWith(line, "[macapps] ") || startsWith(line, "  [") ||
                        line == "PATCH OK";
  if (!failure && !progress) return;
  std::FILE* to = failure ? stderr : stdout;
  std::fputs((line + "\n").c_str(), to);
  std::fflush(to);
}

// Echoes for as long as the mode runs.
struct TerminalEcho {
  TerminalEcho() { setStampedEcho(echoToTerminal); }
  ~TerminalEcho() { setStampedEcho(nullptr); }
  TerminalEcho(const TerminalEcho&) = delete;
  TerminalEcho& operator=(const TerminalEcho&) = delete;
};

std::string tierForRun(const std::string& installDir) {
  const char* forced = OV::EnvGet("IVN_PATCH_TIER");
  if (forced && *forced) return forced;
  std::string stored = readInstallOptions(installDir).tier;
  return stored.empty() ? "high" : stored;
}

}  // namespace

PatchCliArguments parsePatchCliArguments(const std::vector<std::string>& args) {
  PatchCliArguments out;
  for (const std::string& a : args) {
    if (a == "--repair") {
      out.repair = true;
      continue;
    }
    if (a.rfind("--", 0) == 0) continue;
    out.positional.push_back(a);
  }
  return out;
}

void logPatchCliProgress(const PatchStatus& s, std::string& lastFile) {
  if (s.state == kPatchChecking) {
    log("[patcher] checking...");
    return;
  }
  if (s.state == kPatchDownloading) {
    if (s.currentFile.empty() || s.currentFile == lastFile) return;
    lastFile = s.currentFile;
    log("  [" + std::to_string(s.filesFetched) + "/" + std::to_string(s.filesToFetch) + "] " + s.currentFile);
    return;
  }
  if (s.state == kPatchDone) {
    log("[patcher] up to date (" + std::to_string(s.filesFetched) + " files fetched).");
    return;
  }
  if (s.state == kPatchError) log("[patcher] ERROR: " + s.errorKey);
}

int runPatchCli(const std::vector<std::string>& args) {
  const TerminalEcho echo;
  const PatchCliArguments parsed = parsePatchCliArguments(args);
  if (parsed.positional.size() < 3) {
    log("launcher: patch needs an origin and an install folder");
    log("usage: launcher patch <originBase> <installDir> [--repair]");
    return kPatchCliUsage;
  }
  // Folders are the caller's, relative to where they started the program.
  std::string origin = absoluteFromStart(parsed.positional[1]);
  if (!origin.empty() && origin.back() != '/') origin += '/';
  const std::string dir = absoluteFromStart(parsed.positional[2]);
  const PatchChoice choice{tierForRun(dir), {}, false, false};

  // The pass holds the main thread for as long as it downloads: that is the
  // mode's work, not a hang.
  crashReporting().suspendHangWatch();
  std::string lastFile;
  const PatchProgress progress = [&](const PatchStatus& s) { logPatchCliProgress(s, lastFile); };
  if (PatcherRun(origin, dir, manifestPublicKey(), parsed.repair, progress, nullptr, &choice)) {
    log("PATCH OK");
    return kPatchCliOk;
  }
  log("PATCH FAILED");  // the key is on the "[patcher] ERROR: " line before
  return kPatchCliFailed;
}

void runPatchCli() { exitStatus = runPatchCli(programArgumentsUtf8()); }

int patchCliExitStatus() { return exitStatus; }

}  // namespace ivn
