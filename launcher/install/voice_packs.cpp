/*
 * Derives voice languages from pack file names and from the interface language. voicePackLanguages
 * runs each path through LanguagePakLanguage and collects the non-empty codes in a set, which
 * drops duplicates and sorts them. addUiVoiceLanguage maps the interface language to its voice
 * code before it looks for that code in the list. The only changing state is an atomic function
 * pointer, null until a source is registered.
 */
#include "launcher/install/voice_packs.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace clientpacks {

std::string LanguagePakLanguage(const std::string& path) {
  static const std::string kPrefix = "vlang_";
  static const std::string kSuffix = ".pak";
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The length test comes first: it keeps the size subtractions here and below from wrapping
  // around on short names.
  if (name.size() < kPrefix.size() + kSuffix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return {};
  const std::string stem = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // The last underscore parts code from number, so a code may contain underscores: "pt_BR_12"
  // gives "pt_BR", while "_3" and "de_" are refused.
  const size_t us = stem.rfind('_');
  if (us == std::string::npos || us == 0 || us + 1 == stem.size()) return {};
  for (size_t i = us + 1; i < stem.size(); ++i) {
    if (stem[i] < '0' || stem[i] > '9') return {};
  }
  return stem.substr(0, us);
}

}  // namespace clientpacks

namespace ivn {
namespace {

std::atomic<UiLanguageSource> gUiLanguage{nullptr};

bool isPlausibleCode(const std::string& code) {
  if (code.empty() || code.size() > 16) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

std::vector<std::string> voicePackLanguages(const std::vector<std::string>& paths) {
  std::set<std::string> codes;
  for (const std::string& p : paths) {
    std::string code = clientpacks::LanguagePakLanguage(p);
    if (!code.empty()) codes.insert(std::move(code));
  }
  return {codes.begin(), codes.end()};
}

std::string voiceLanguageForUi(const std::string& lang) {
  if (lang == "es-419") return "es";
  if (lang == "zh-Hant") return "zh-Hans";
  return lang;
}

std::vector<std::string> addUiVoiceLanguage(std::vector<std::string> langs, const std::string& uiLang) {
  const std::string code = voiceLanguageForUi(uiLang.empty() ? "en" : uiLang);
  if (isPlausibleCode(code) && std::find(langs.begin(), langs.end(), code) == langs.end()) langs.push_back(code);
  return langs;
}

// The release store pairs with the acquire load in defaultUiLanguage, so what was written before
// registering is visible when the source is called.
void setUiLanguageSource(UiLanguageSource source) { gUiLanguage.store(source, std::memory_order_release); }

std::string defaultUiLanguage() {
  UiLanguageSource source = gUiLanguage.load(std::memory_order_acquire);
  return source != nullptr ? source() : std::string();
}

}  // namespace ivn
