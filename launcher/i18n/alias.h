// The name rules of a translated chat-command alias: 1 to 24 code points of
// well-formed UTF-8, already in Normalization Form C and lower case, not
// starting with a digit, and written only with ASCII letters and digits or
// characters of the script repertoire.
#pragma once
#include <string_view>

namespace ivn::i18n {

bool IsValidAlias(std::string_view text);

}  // namespace ivn::i18n
