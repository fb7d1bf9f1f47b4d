// Text direction as the formatter sees it: whether a text carries
// right-to-left content, strong characters or letters, and the directional
// isolates (LRI U+2066, RLI U+2067, FSI U+2068, PDI U+2069) around values,
// numbers and chat commands. Any bytes are accepted: the scans decode
// leniently, a byte that starts no well-formed sequence (or one cut off by the
// end of the text) counting as the code point of that byte value.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace ivn::i18n {

bool HasRtl(std::string_view text);
bool HasStrong(std::string_view text);
bool HasLetters(std::string_view text);
bool IsStrong(char32_t codePoint);

// FSI + text + PDI; an empty text stays empty.
std::string IsolateFirstStrong(const std::string& text);
// In a right-to-left language, RLI … PDI unless a strong character stands
// outside nested isolates; otherwise FSI … PDI.
std::string IsolateArg(const std::string& text, bool rtl);
// Signed numbers and slash commands at word starts of a right-to-left text
// wrapped in LRI … PDI. Markup tags are copied unchanged and end a command.
std::string IsolateLtrRuns(const std::string& text);
// Length of "&lt;name&gt;" at position, 0 when none starts there.
size_t EscapedTagLength(std::string_view text, size_t position);

}  // namespace ivn::i18n
