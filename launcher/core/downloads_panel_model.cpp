/*
 * Turns a pre-check, its tier rows and the picks into display-ready texts and flags, without
 * keeping state. tierFit is the central rule: it grades the space left after a pass, and the
 * default pick, the usable rows and the apply button all follow from that grade. The warning
 * repeats its thresholds to choose a message. A picked tier that has no row gives no warning and a
 * disabled apply button.
 */
#include "launcher/core/downloads_panel_model.h"

#include <algorithm>

#include "launcher/core/launcher_texts.h"
#include "launcher/i18n/i18n.h"

namespace ivn {

namespace {

using i18n::Format;
using i18n::Message;
using i18n::Tr;

// label and description are catalog keys, not texts; Tr resolves them whenever a model is built.
struct TierTexts {
  const char* name;
  const char* label;
  const char* description;
};
// The last entry stands for every other name.
constexpr TierTexts kTierTexts[] = {
    {"full", "launcher.downloads.tier.full", "launcher.downloads.desc.full"},
    {"high", "launcher.downloads.tier.high", "launcher.downloads.desc.high"},
    {"medium", "launcher.downloads.tier.medium", "launcher.downloads.desc.medium"},
    {nullptr, "launcher.downloads.tier.low", "launcher.downloads.desc.low"},
};

const TierTexts& textsFor(const std::string& name) {
  // The null name matches everything, so its entry must stay last; an earlier place would hide the
  // entries after it. It is tested first, which keeps name from being compared with a null
  // pointer.
  for (const TierTexts& t : kTierTexts)
    if (!t.name || name == t.name) return t;
  return kTierTexts[std::size(kTierTexts) - 1];
}

std::string sizeText(int64_t bytes) { return byteSizeText(double(bytes)); }

const PatchTier* findTier(const std::vector<PatchTier>& rows, const std::string& name) {
  for (const PatchTier& t : rows)
    if (t.name == name) return &t;
  return nullptr;
}

bool fitsAtAll(TierFit f) { return f != TierFit::NoRoom; }

}  // namespace

// Zero counts as a known amount: earlyFreedBytes 0 with freedBytes 5 GiB gives 0, and only a
// negative value falls back to freedBytes.
int64_t reclaimBytes(const PatchTier& t) { return t.earlyFreedBytes >= 0 ? t.earlyFreedBytes : t.freedBytes; }

// Example with 12e9 bytes to write: 20e9 free leaves 8e9, which is Comfortable if 3e9 are freed
// (11e9) and only Fits if 1e9 are (9e9). With 12.5e9 free, 0.5e9 is left: reclaiming 1e9 gives
// FitsIfOldFirst, while 0.2e9 gives NoRoom.
TierFit tierFit(const PatchTier& t, int64_t freeBytes) {
  if (t.writeBytes == 0 || freeBytes < 0) return TierFit::Comfortable;
  const int64_t left = freeBytes - t.writeBytes;
  if (left >= kMinFreeAfter) return left + t.freedBytes >= kComfortFreeAfter ? TierFit::Comfortable : TierFit::Fits;
  if (left + reclaimBytes(t) >= kMinFreeAfter) return TierFit::FitsIfOldFirst;
  return TierFit::NoRoom;
}

// Tiers ahead of preferred are not considered; an unknown preferred name starts the search at the
// first tier.
std::string pickFittingTier(const std::vector<PatchTier>& tiers, const std::string& preferred, int64_t freeBytes) {
  size_t start = 0;
  for (size_t i = 0; i < tiers.size(); ++i) {
    if (tiers[i].name != preferred) continue;
    start = i;
    break;
  }
  constexpr TierFit kPasses[] = {TierFit::Comfortable, TierFit::Fits, TierFit::FitsIfOldFirst};
  // The whole list is searched for one grade before a lower one is accepted. If "high" only Fits
  // and "medium" is Comfortable, "medium" wins in the first pass. The comparison of grades relies
  // on TierFit being declared from best to worst.
  for (TierFit wanted : kPasses) {
    for (size_t i = start; i < tiers.size(); ++i) {
      const TierFit f = tierFit(tiers[i], freeBytes);
      // A pass accepts its own grade and every better one.
      if (int(f) <= int(wanted)) return tiers[i].name;
    }
  }
  return {};
}

std::string tierLabel(const std::string& tierName) { return Tr(textsFor(tierName).label); }

DownloadsPanelModel buildDownloadsPanelModel(const PatchStatus& lastCheck, const std::vector<PatchTier>& rows,
                                             const DownloadsPicks& picks) {
  DownloadsPanelModel m;
  const bool first = picks.firstChoice;
  const int64_t freeBytes = lastCheck.freeBytes;

  // --- Texts ---
  if (first) {
    m.title = Tr(lastCheck.canRemoveOldFirst ? "launcher.downloads.title_reorganised" : "launcher.downloads.title_first");
  } else {
    m.title = Tr("launcher.downloads.title");
  }
  // Stays empty while the free space is unknown, so no negative size is shown.
  if (freeBytes >= 0) m.freeText = Format(Message("launcher.downloads.free").text("free", sizeText(freeBytes)));
  if (!lastCheck.voices.empty()) m.voicesHeading = Tr("launcher.downloads.voices");
  m.note = Tr(first ? "launcher.downloads.note_first" : "launcher.downloads.note");
  m.applyLabel = Tr(first ? "launcher.downloads.download" : "launcher.downloads.apply");
  m.cancelLabel = Tr("launcher.downloads.cancel");
  // Only the visibility depends on the first choice; the label and the list are filled each time.
  m.showLanguage = first;
  const i18n::Language current = i18n::Current();
  m.languageLabel = Format(Message("launcher.downloads.language").text("language", current.name));
  for (const i18n::Language& l : i18n::Languages(false)) m.languages.emplace_back(l.code, l.name);
  m.currentLanguage = current.code;

  // --- Tier rows ---
  const PatchTier* selected = findTier(rows, picks.tier);
  const PatchTier* high = findTier(rows, "high");
  for (const PatchTier& t : rows) {
    DownloadsTierRow row;
    row.key = t.name;
    row.label = tierLabel(t.name);
    row.description = Tr(textsFor(t.name).description);
    row.sizes = Format(Message("launcher.downloads.sizes")
                           .text("download", sizeText(t.downloadBytes))
                           .text("disk", sizeText(t.totalBytes)));
    // The installed badge takes precedence over the recommended one. A first choice has no
    // installed tier to mark, so "high" is then recommended whatever lastCheck.tier says.
    if (!first && t.name == lastCheck.tier) {
      row.badge = Tr("launcher.downloads.installed");
    } else if (t.name == "high") {
      row.badge = Tr("launcher.downloads.recommended");
    }
    row.enabled = fitsAtAll(tierFit(t, freeBytes));
    if (!row.enabled) row.reason = Tr("launcher.downloads.no_room");
    // Independent of enabled: a picked tier without room stays selected, and the warning gives the
    // reason.
    row.selected = t.name == picks.tier;
    m.tiers.push_back(std::move(row));
  }

  // --- Warning ---
  if (selected && freeBytes >= 0 && selected->writeBytes >= 1) {
    const int64_t left = freeBytes - selected->writeBytes;
    if (left < kMinFreeAfter && left + reclaimBytes(*selected) >= kMinFreeAfter) {
      m.warning = Tr("launcher.downloads.delete_first");
      m.warningClass = "warn";
    } else if (left < kMinFreeAfter) {
      m.warning = Format(Message("launcher.downloads.nothing_fits")
                             .text("need", sizeText(selected->writeBytes))
                             .text("free", sizeText(freeBytes)));
      m.warningClass = "error";
    } else if (first && high && high != selected && tierFit(*high, freeBytes) != TierFit::Comfortable) {
      // Reached when the picked tier itself has room: it tells a first-time player why "high" was
      // not the default, for example when "high" merely Fits and "medium" is picked.
      m.warning = Format(Message("launcher.downloads.lowered")
                             .text("free", sizeText(freeBytes))
                             .text("tier", tierLabel("high"))
                             .text("need", sizeText(high->totalBytes))
                             .text("picked", tierLabel(selected->name)));
      m.warningClass = "warn";
    }
  }

  // --- Voice rows ---
  if (!lastCheck.voices.empty()) {
    const std::vector<i18n::Language> all = i18n::Languages(true);
    for (const PatchVoice& v : lastCheck.voices) {
      DownloadsVoiceRow row;
      row.code = v.code;
      // The code serves as the name when no language matches it.
      row.name = v.code;
      for (const i18n::Language& l : all) {
        if (l.code != v.code) continue;
        row.name = l.name;
        break;
      }
      row.size = sizeText(v.totalBytes);
      row.locked = v.locked;
      row.checked = v.locked || std::find(picks.voices.begin(), picks.voices.end(), v.code) != picks.voices.end();
      m.voices.push_back(std::move(row));
    }
    // Sorting has to wait until the names are resolved; rows with equal names keep the order of
    // lastCheck.voices.
    std::stable_sort(m.voices.begin(), m.voices.end(),
                     [](const DownloadsVoiceRow& a, const DownloadsVoiceRow& b) { return a.name < b.name; });
  }

  // --- Buttons ---
  m.applyEnabled = selected && !(selected->writeBytes != 0 && freeBytes >= 0 &&
                                 tierFit(*selected, freeBytes) == TierFit::NoRoom);
  m.cancelVisible = true;
  return m;
}

}  // namespace ivn
