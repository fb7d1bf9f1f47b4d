// The values the Play flow shares between the player's actions, the
// Downloads panel and the patcher workers' frame side. Main thread only.
#pragma once
#include <string>

#include "launcher/install/install_selection.h"
#include "launcher/install/patch_status.h"

namespace ivn {

// The last successful pre-check (or a pass that ended asking for a download
// choice); the Downloads panel builds its rows from it.
extern PatchStatus lastCheck;
extern bool lastCheckValid;
// The menu asked for the Downloads panel before any pre-check result existed.
extern bool reopenDownloads;
// The choice the Downloads panel applied last, and whether a pass still has to take it.
extern PatchChoice appliedChoice;
extern bool choicePending;
// The pass was started by the panel's apply: on success return to Idle, never sign in.
extern bool downloadOnlyRun;
// The flow was started by an offline mode: after the pass start it, not the sign-in.
extern bool offlineRequested;
extern std::string offlineMode;  // "--tutorial" (start), "--arena" or "--citybuild"

}  // namespace ivn
