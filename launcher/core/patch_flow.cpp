/*
 * Defines the Play flow's shared values; offlineMode begins as the training grounds' switch.
 */
#include "launcher/core/patch_flow.h"

namespace ivn {

PatchStatus lastCheck;
bool lastCheckValid = false;
bool reopenDownloads = false;
PatchChoice appliedChoice;
bool choicePending = false;
bool downloadOnlyRun = false;
bool offlineRequested = false;
std::string offlineMode = "--tutorial";

}  // namespace ivn
