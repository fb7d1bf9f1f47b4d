// The user's preferred languages, read from the POSIX locale environment.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Most preferred first, each a locale text without its codeset or modifier
// ("pl_PL.UTF-8@euro" gives "pl_PL"):
//   1. the entries of LANGUAGE (a colon-separated list), as gettext does only
//      when the locale in effect is not "C"/"POSIX";
//   2. the non-empty values of LC_ALL, LC_MESSAGES and LANG, in that order,
//      up to the first that is "C" or "POSIX" (a C locale above a variable
//      masks it, as it does for every program).
// The locale in effect is the first non-empty one of LC_ALL, LC_MESSAGES and
// LANG; none at all is the C locale, which gives an empty list. `read` looks a
// variable up (null: the process environment).
using EnvReader = const char* (*)(const char* name);
std::vector<std::string> PreferredLanguages(EnvReader read = nullptr);

// Puts a fixed list in place of the environment's, as a user's system
// settings would give it (nullopt: the environment again). For tests.
void SetPreferredLanguagesOverride(std::optional<std::vector<std::string>> list);

}  // namespace platform
