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

// The folder the program was started in, recorded before start-up changes
// the working folder (to the executable's, or the layout's); main calls it first.
void rememberStartingFolder();
// A path from the command line or the environment as the caller meant it:
// relative ones are taken from the starting folder (the current one when none
// was recorded); absolute paths and URLs ("scheme://...") are unchanged.
std::string absoluteFromStart(const std::string& path);

// IVN_INSTALL_DIR (from the starting folder), else the layout's data root,
// else the per-user data root: never the program's own folder.
std::string installDir();
// The program's arguments as the OS gave them: UTF-8, and any other bytes kept as they were.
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
