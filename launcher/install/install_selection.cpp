/*
 * Decides which files a selection keeps, and adjusts a plan's tier totals to another set of voice
 * languages. The tier component is tested first, then the voice switch, then the language found in
 * the path; a file none of these rules touches is kept.
 */
#include "launcher/install/install_selection.h"

#include <algorithm>

#include "launcher/install/voice_packs.h"

namespace ivn {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

std::string tierOfComponent(const std::string& component) {
  // A bare "tex-" has four characters and names no tier.
  if (component.size() < 5 || component.compare(0, 4, "tex-") != 0) return {};
  return component.substr(4);
}

bool isWantedBySelection(const std::string& path, const std::string& component, const installsel::Selection& sel) {
  if (component.size() >= 5 && component.compare(0, 4, "tex-") == 0) return component.compare(4, std::string::npos, sel.tier) == 0;
  if (component == "voice" && !sel.voiceEnabled) return false;
  const std::string lang = clientpacks::LanguagePakLanguage(path);
  if (!lang.empty()) return contains(sel.voiceLangs, lang);
  return true;
}

std::vector<PatchTier> PatchStatusTiers(const PatchStatus& status, const std::vector<std::string>& voiceLangs) {
  std::vector<PatchTier> result = status.tiers;
  if (result.empty()) result.push_back(status.currentTier);
  for (const PatchVoice& v : status.voices) {
    const bool wanted = v.locked || contains(voiceLangs, v.code);
    // The totals already reflect this voice's state, so only a changed voice moves them.
    if (wanted == v.selected) continue;
    const int64_t s = wanted ? 1 : -1;
    // Dropping a selected voice with downloadBytes 300 and keptBytes 50 gives s = -1: a tier's
    // downloadBytes of 1000 becomes 700, while its freedBytes grows by 50.
    for (PatchTier& r : result) {
      r.downloadBytes += s * v.downloadBytes;
      r.totalBytes += s * v.totalBytes;
      r.writeBytes += s * v.writeBytes;
      r.freedBytes -= s * v.keptBytes;
      r.earlyFreedBytes -= s * v.occupiedBytes;
    }
  }
  return result;
}

}  // namespace ivn
