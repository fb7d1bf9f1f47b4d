// Launcher start-up: the engine's pre-create and init callbacks, the values
// they set for the rest of the process, and the small start-up helpers other
// parts of the launcher call (install folder, arguments, marker paths).
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "engine/base/str.h"

namespace ivn {

extern std::string launcherExePath;
extern bool cliPatchPending;
extern bool quitRequested;
extern std::atomic<bool> staySignedIn;
extern std::string refreshToken;

void InitPre();
void InitPreCommon(const OV::Str& title, const OV::Str& logPath, bool vsync, bool headless, bool logToConsole);
bool Init();

std::string installDir();
std::vector<std::string> programArgumentsUtf8();
bool isPatchCommandLine();
std::string noRememberMarkerPath();
std::string refreshTokenPath();
void onOsCloseRequest();

// --- Pieces of InitPreCommon, exposed for their own tests ---
struct StartSwitches {
  bool headless = false;
  OV::Str logFileOverride;
};
// Walks the arguments from the last to the first, so the first switch on the command line wins.
StartSwitches parseStartSwitches(const std::vector<OV::Str>& args, bool headless);

// The log name with "_r" + stamp before its ".txt", where the stamp is what the
// run-stamp bytes keep of ASCII letters, digits, "_" and "-". Unchanged for a
// stamp of no or 64+ bytes, an empty kept stamp, or a name without ".txt".
OV::Str stampedLogName(const OV::Str& logName, const std::string& stampBytes);

// The stored token with trailing line feeds, carriage returns and spaces removed.
std::string trimStoredToken(const std::string& text);

}  // namespace ivn
