// Preferred languages from LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
#include "platform/preferred_languages.h"

#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

// Locale variables by falling priority; the first non-empty one is in effect.
constexpr const char* LocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

// "language_TERRITORY.codeset@modifier" -> "language_TERRITORY".
std::string_view LocaleName(std::string_view value) {
  // Either mark may come first or stand alone: "de_DE@euro" and "de_DE.UTF-8@euro" both give
  // "de_DE", and ".UTF-8" gives an empty name.
  size_t end = value.find_first_of(".@");
  return end == std::string_view::npos ? value : value.substr(0, end);
}

bool IsCLocale(std::string_view name) { return name == "C" || name == "POSIX"; }

// An empty variable counts as unset, so an empty LC_ALL lets LC_MESSAGES or LANG decide.
const char* NonEmptyVariable(EnvReader read, const char* name) {
  const char* value = read ? read(name) : std::getenv(name);
  return value && *value ? value : nullptr;
}

const char* LocaleInEffect(EnvReader read) {
  for (const char* name : LocaleVariables) {
    if (const char* value = NonEmptyVariable(read, name)) return value;
  }
  return nullptr;
}

void AddLanguageList(std::vector<std::string>& out, std::string_view list) {
  while (!list.empty()) {
    size_t colon = list.find(':');
    // Without a colon, substr gets npos as its length and takes the whole rest. In
    // "pl_PL.UTF-8::C:de" the empty and the C entry drop out, leaving "pl_PL" and "de".
    std::string_view entry = LocaleName(list.substr(0, colon));
    if (!entry.empty() && !IsCLocale(entry)) out.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
}

std::optional<std::vector<std::string>>& Override() {
  static std::optional<std::vector<std::string>> list;
  return list;
}

}  // namespace

void SetPreferredLanguagesOverride(std::optional<std::vector<std::string>> list) { Override() = std::move(list); }

std::vector<std::string> PreferredLanguages(EnvReader read) {
  // An override that holds an empty list still counts: the optional is tested, not its contents.
  if (Override()) return *Override();
  std::vector<std::string> out;
  const char* in_effect = LocaleInEffect(read);
  // Tested before LANGUAGE is read, so LANG=C with LANGUAGE=de gives nothing.
  if (!in_effect || IsCLocale(LocaleName(in_effect))) return out;

  if (const char* list = NonEmptyVariable(read, "LANGUAGE")) AddLanguageList(out, list);
  for (const char* name : LocaleVariables) {
    const char* value = NonEmptyVariable(read, name);
    if (!value) continue;
    std::string_view locale = LocaleName(value);
    // With LC_ALL=de_DE.UTF-8, LC_MESSAGES=C and LANG=fr_FR only "de_DE" is added. Repeats stay:
    // LANGUAGE=pl_PL with LANG=pl_PL lists it twice.
    if (IsCLocale(locale)) break;
    if (!locale.empty()) out.emplace_back(locale);
  }
  return out;
}

}  // namespace platform
