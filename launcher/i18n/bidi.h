// Text direction and pseudo-localisation as the formatter applies them. The
// bidirectional tests, isolates and pseudo styles come with the second
// localisation step; until then text_direction_pending.cpp leaves every text
// as it is: no right-to-left content is seen, nothing is isolated, and a
// pseudo language shows its source texts.
#pragma once
#include <string>

#include "launcher/i18n/state.h"

namespace ivn::i18n {

std::string PseudoLocalise(const Formatter& formatter, const std::string& text);

bool HasRtl(const std::string& text);
bool HasStrong(const std::string& text);
bool HasLetters(const std::string& text);
std::string IsolateFirstStrong(const std::string& text);
std::string IsolateArg(const std::string& text, bool rtl);
std::string IsolateLtrRuns(const std::string& text);

}  // namespace ivn::i18n
