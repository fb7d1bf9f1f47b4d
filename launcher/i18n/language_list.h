// languages.json: the offered languages, how each writes numbers and falls
// back, and the default (source) language.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "launcher/i18n/language.h"

namespace ivn::i18n {

// Fills languages in document order and sets defaultCode ("en" when the file
// names none). On failure (bad JSON, no "languages" object) both are left as
// they were and error receives the reason.
bool ReadLanguageList(std::string_view text, std::vector<Language>& languages, std::string& defaultCode,
                      std::string* error);

}  // namespace ivn::i18n
