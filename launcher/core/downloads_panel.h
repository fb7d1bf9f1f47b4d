// The Downloads panel's state and actions: it opens from the last pre-check,
// keeps the player's picks (tier, voice languages), rebuilds its model on
// every pick and, on "apply", stores the choice and starts a pass for it.
// Main thread only.
#pragma once
#include <string>
#include <vector>

#include "launcher/core/downloads_panel_model.h"

namespace ivn {

extern std::string panelTier;
extern std::vector<std::string> panelVoices;
extern bool panelFirstChoice;

// Nothing while lastCheckValid is false.
void openDownloadsPanel();
void refreshDownloadsPanel();
// "tier:" + name, "voice:" + code, "cancel", "apply"; anything else does nothing.
void downloadsAction(const std::string& action);

// The model for the current picks (what refreshDownloadsPanel hands over).
DownloadsPanelModel currentDownloadsModel();

}  // namespace ivn
