// The launcher's crash reporter: its folders under the crash data root, the
// player's consent (followed while the launcher runs), crash capture in
// process (stored by the signal handler, made into a report at the next
// start), fatal engine exits and hangs of the main thread as events, test
// switches that crash, abort, exit or hang at a chosen frame, and uploads of
// held reports while consent is "send".
#pragma once
#include <functional>
#include <string>

namespace ivn {

struct CrashReporterOptions {
  std::string app;      // folder name and "app" tag
  std::string release;
  bool installed = false;  // chooses the default environment
  int hangMs = 5000;
  std::string dataRoot;  // the per-user data root; crash data lives in <dataRoot>/config/ivn
  std::function<bool()> displayCreated;       // null: headless, no GPU tags
  std::function<std::string()> gpuDeviceName;  // empty: "unknown"
};

std::string crashDataRoot(const std::string& dataRoot);  // dataRoot + "/config/ivn"

void initCrashReporter(const CrashReporterOptions& options);  // main thread, once
void closeCrashReporter();                                    // any thread
void crashFrameTick();                                        // main thread, every frame
void crashSuspendHangWatch();  // no hang is reported until the next frame's heartbeat

}  // namespace ivn
