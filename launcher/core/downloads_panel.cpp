/*
 * Keeps the picks of the open panel in three globals and turns them into a patch pass. Opening
 * seeds them from lastCheck. Each pick edits them and rebuilds the whole model, which goes to the
 * overlay through flowSeams(). Apply works the tier rows out again, tests the space, stores the
 * choice and its flags, and calls startPatch last.
 */
#include "launcher/core/downloads_panel.h"

#include <algorithm>
#include <string_view>

#include "launcher/common/log_stamped.h"
#include "launcher/core/flow_seams.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_state.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/core/patch_flow.h"
#include "launcher/core/patch_workers.h"
#include "launcher/install/install_selection.h"

namespace ivn {

// May name no row, because downloadsAction stores whatever follows "tier:". Apply is then disabled
// in the model, and applyChoice only redraws.
std::string panelTier;
std::vector<std::string> panelVoices;
bool panelFirstChoice = false;

namespace {

// Free space assumed for a first choice when the volume could not be measured.
constexpr int64_t kUnknownFreeForPick = int64_t(1) << 50;

// The result points into rows, so it is valid only while that vector lives unchanged; null when no
// name matches.
const PatchTier* findRow(const std::vector<PatchTier>& rows, const std::string& name) {
  for (const PatchTier& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string joinComma(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

}  // namespace

void openDownloadsPanel() {
  if (!lastCheckValid) return;
  panelFirstChoice = lastCheck.tierNotChosen;
  panelTier = lastCheck.tier;
  if (panelFirstChoice && !lastCheck.tiers.empty()) {
    const int64_t free = lastCheck.freeBytes < 0 ? kUnknownFreeForPick : lastCheck.freeBytes;
    panelTier = pickFittingTier(lastCheck.tiers, "high", free);
    // With no fitting tier the last one is picked, so the panel still opens with a selected row
    // and can explain the shortage.
    if (panelTier.empty()) panelTier = lastCheck.tiers.back().name;
  }
  panelVoices.clear();
  for (const PatchVoice& v : lastCheck.voices)
    if (v.selected || v.locked) panelVoices.push_back(v.code);
  logStamped("[launcher] Downloads panel: tier " + panelTier + (panelFirstChoice ? " (first choice)" : "") +
             ", free " + std::to_string(lastCheck.freeBytes) + " B");
  refreshDownloadsPanel();
}

DownloadsPanelModel currentDownloadsModel() {
  // The rows depend on the picked voices, so a voice toggle can change a tier's sizes and whether
  // it fits.
  return buildDownloadsPanelModel(lastCheck, PatchStatusTiers(lastCheck, panelVoices),
                                  {panelTier, panelVoices, panelFirstChoice});
}

void refreshDownloadsPanel() { flowSeams().buildDownloads(currentDownloadsModel()); }

namespace {

void applyChoice() {
  if (launcherState != Idle && launcherState != Stopped) return;
  const std::vector<PatchTier> rows = PatchStatusTiers(lastCheck, panelVoices);
  const PatchTier* row = findRow(rows, panelTier);
  const int64_t free = lastCheck.freeBytes;
  // The same test as the model's apply button. With 2 GiB free, 3 GiB to write and 1 GiB
  // reclaimable, 0 GiB would remain, below kMinFreeAfter, so the panel is redrawn and no pass
  // starts.
  if (!row || (row->writeBytes >= 1 && free >= 0 && tierFit(*row, free) == TierFit::NoRoom)) {
    refreshDownloadsPanel();
    return;
  }
  flowSeams().closeDownloads();

  std::vector<std::string> chosen, installed;
  for (const PatchVoice& v : lastCheck.voices) {
    if (v.locked || contains(panelVoices, v.code)) chosen.push_back(v.code);
    if (v.selected || v.locked) installed.push_back(v.code);
  }
  // Both lists follow lastCheck.voices, so == compares them as sets. Bytes still to fetch let an
  // unchanged choice start a pass.
  if (!lastCheck.tierNotChosen && panelTier == lastCheck.tier && chosen == installed && lastCheck.bytesToFetch == 0) {
    logStamped(std::string("[launcher] Downloads: nothing changed"));
    return;
  }
  // With 5 GiB free and 4.5 GiB to write, 0.5 GiB would remain, less than kMinFreeAfter, so old
  // files go first. Unknown free space leaves this false.
  const bool removeOldFirst = row->writeBytes > 0 && free >= 0 && free - row->writeBytes < kMinFreeAfter;
  appliedChoice = PatchChoice{panelTier, chosen, true, removeOldFirst};
  choicePending = true;
  downloadOnlyRun = true;
  logStamped("[launcher] Downloads: tier " + panelTier + ", voice languages " + joinComma(chosen) +
             (removeOldFirst ? ", old files removed first" : ""));
  uiSetStatus("", false);
  webServices().stopFeedPolling();
  startPatch(false);
}

}  // namespace

void downloadsAction(const std::string& action) {
  constexpr std::string_view kTier = "tier:", kVoice = "voice:";
  if (action.rfind(kTier, 0) == 0) {
    panelTier = action.substr(kTier.size());
    refreshDownloadsPanel();
    return;
  }
  if (action.rfind(kVoice, 0) == 0) {
    const std::string code = action.substr(kVoice.size());
    // A locked voice stays checked and chosen even when its code leaves this list, because the
    // model and applyChoice both test v.locked.
    auto at = std::find(panelVoices.begin(), panelVoices.end(), code);
    if (at != panelVoices.end()) {
      panelVoices.erase(at);
    } else {
      panelVoices.push_back(code);
    }
    refreshDownloadsPanel();
    return;
  }
  if (action == "cancel") {
    flowSeams().closeDownloads();
    return;
  }
  if (action == "apply") applyChoice();
}

}  // namespace ivn
