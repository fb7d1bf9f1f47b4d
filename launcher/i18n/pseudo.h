// The pseudo (test) languages' styles: every catalog text rewritten in a
// recognisable way, with entities, tags and placeholders kept as they are.
#pragma once
#include <string>
#include <string_view>

#include "launcher/i18n/state.h"

namespace ivn::i18n {

// The current language's style ("cjk", "rtl", otherwise accented); the text
// unchanged when the language is not pseudo.
std::string PseudoLocalise(const Formatter& formatter, const std::string& text);

// 【fullwidth letters and digits, ideographic spaces・漢字かな】
std::string PseudoCjk(std::string_view text);
// RLM, then each run of ASCII letters inside RLO … PDF.
std::string PseudoRtl(std::string_view text);
// [áççéñtéd létters ~~], 30 % of the letter count in tildes.
std::string PseudoAccented(std::string_view text);

}  // namespace ivn::i18n
