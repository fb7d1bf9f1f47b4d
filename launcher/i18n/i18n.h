// The localisation's public interface: every text the launcher shows is a
// catalog key with named arguments.
//   Load once at start-up (main thread), then Tr / Format / FormatNumber /
//   FormatDate / TranslateMarkup / Languages from the main thread. Other
//   threads read only Loaded() and then Current().code.
#pragma once
#include <string>
#include <vector>

#include "launcher/i18n/format.h"
#include "launcher/i18n/language.h"
#include "launcher/i18n/message.h"

namespace ivn::i18n {

void Load(const std::string& requested);
bool Loaded();
const Language& Current();
// Hidden (pseudo or partial) languages only when asked for; the others when
// they have a catalog or are the default language.
std::vector<Language> Languages(bool includeHidden);
std::string Tr(const char* key);
std::string Format(const Message& message);
std::string FormatNumber(int32_t decimals, double value);
std::string FormatDate(const DateParts& date, const char* patternKey);
// Replaces every "#{key}" whose key the catalogs hold; true (and output
// replaced) only when something was replaced.
bool TranslateMarkup(const std::string& input, std::string& output);
std::string CatalogFile(const char* sub, const char* name);

}  // namespace ivn::i18n
