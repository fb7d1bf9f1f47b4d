// Loading: the catalog folder, the language list, the language choice, the
// chain of catalogs (chosen language, fallbacks, default) and each language's
// catalog files from its bundle and loose JSON files. Every problem is one
// "[i18n] " log line; the load never fails as a whole.
#pragma once
#include <optional>
#include <string>

#include "launcher/i18n/language.h"
#include "launcher/i18n/state.h"

namespace ivn::i18n {

// requested: the language stored in the settings, may be empty.
void Load(const std::string& requested);

// The code of an offered language for a language or locale text, or empty.
std::string MatchLanguage(const std::string& text);
std::optional<Language> FindLanguage(const std::string& code);
bool ReadWholeFile(const std::string& path, std::string& out);
void ReportMissingKey(const std::string& key);

// One language's catalog as the load reads it (folder empty: an empty catalog).
Catalog LoadCatalog(const std::string& code);

}  // namespace ivn::i18n
