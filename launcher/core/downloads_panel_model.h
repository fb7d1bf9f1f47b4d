// The Downloads panel's model: what the overlay shows for the last update
// pre-check and the player's current picks (texts, tier and voice rows,
// badges, the free-space warning, which rows and buttons are usable), and the
// space rules that decide whether a tier fits on the volume. Pure functions
// of their inputs; the panel's state and actions are in downloads_panel.h.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/install/patch_status.h"

namespace ivn {

struct DownloadsTierRow {
  std::string key;  // tier name, sent back as "tier:" + key
  std::string label, description, sizes, badge, reason;
  bool selected = false;
  bool enabled = false;
};

struct DownloadsVoiceRow {
  std::string code;  // sent back as "voice:" + code
  std::string name, size;
  bool checked = false;
  bool locked = false;
};

struct DownloadsPanelModel {
  std::string title;
  std::string freeText;
  std::string voicesHeading;
  std::string note;
  std::string applyLabel;
  std::string cancelLabel;
  std::string warning;
  std::string warningClass;  // "warn", "error" or empty
  bool showLanguage = false;
  std::string languageLabel;
  std::vector<std::pair<std::string, std::string>> languages;  // code, display name
  std::string currentLanguage;
  bool applyEnabled = false;
  bool cancelVisible = true;
  std::vector<DownloadsTierRow> tiers;
  std::vector<DownloadsVoiceRow> voices;
};

// --- Space rules (bytes) ---
inline constexpr int64_t kGiB = 1073741824;
// What must stay free after a pass, and what "comfortably" leaves.
inline constexpr int64_t kMinFreeAfter = kGiB;
inline constexpr int64_t kComfortFreeAfter = 10000000000;

enum class TierFit { Comfortable, Fits, FitsIfOldFirst, NoRoom };

int64_t reclaimBytes(const PatchTier& t);  // earlyFreedBytes unless negative, else freedBytes
// A tier writing nothing, and every tier while free is unknown (negative), fits comfortably.
TierFit tierFit(const PatchTier& t, int64_t freeBytes);

// The default tier of a first choice: from preferred (or the first tier)
// towards the smaller ones, the first that fits comfortably, else the first
// that fits, else the first that fits only if old files go first; else empty.
std::string pickFittingTier(const std::vector<PatchTier>& tiers, const std::string& preferred, int64_t freeBytes);

std::string tierLabel(const std::string& tierName);

// The picks of an open panel.
struct DownloadsPicks {
  std::string tier;
  std::vector<std::string> voices;
  bool firstChoice = false;
};

// rows: the tier list adjusted for picks.voices (PatchStatusTiers).
DownloadsPanelModel buildDownloadsPanelModel(const PatchStatus& lastCheck, const std::vector<PatchTier>& rows,
                                             const DownloadsPicks& picks);

}  // namespace ivn
