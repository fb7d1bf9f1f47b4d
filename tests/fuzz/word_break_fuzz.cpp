// The Thai word list (wordbreak.txt) and the segmenter over it: the input up
// to its first NUL is the list, the rest the text to segment (the list itself
// when there is no NUL). The list keeps sorted, distinct Thai words; every
// word start found lies strictly inside a run of Thai letters, on a code
// point's first byte, in ascending order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "launcher/ui/text/word_break_dictionary.h"
#include "text_checks.h"

using ov_fuzz::Require;

namespace {

bool ThaiAt(const std::string& s, size_t at) {
  // U+0E00..U+0E7F: E0 B8 80..E0 B9 BF
  return at + 3 <= s.size() && uint8_t(s[at]) == 0xE0 && (uint8_t(s[at + 1]) == 0xB8 || uint8_t(s[at + 1]) == 0xB9) &&
         (uint8_t(s[at + 2]) & 0xC0) == 0x80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string input = ov_fuzz::AsText(data, size);
  const size_t nul = input.find('\0');
  const std::string list = input.substr(0, nul);
  const std::string text = nul == std::string::npos ? input : input.substr(nul + 1);

  ivn::WordBreakDictionary dictionary;
  const size_t kept = dictionary.parse(list.data(), list.size());
  const std::vector<std::string>& words = dictionary.words();
  Require(kept == words.size());
  size_t longest = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    Require(!words[i].empty() && ThaiAt(words[i], 0));
    Require(i == 0 || words[i - 1] < words[i]);
    longest = std::max(longest, words[i].size());
  }
  Require(longest == dictionary.longestWord());

  std::vector<int32_t> offsets;
  dictionary.segment(text.data(), text.size(), offsets);
  for (size_t i = 0; i < offsets.size(); ++i) {
    const size_t at = size_t(offsets[i]);
    Require(offsets[i] > 0 && at < text.size() && (i == 0 || offsets[i - 1] < offsets[i]));
    Require(ThaiAt(text, at));
    // Inside a run: a Thai letter ends just before the start.
    Require(at >= 3 && ThaiAt(text, at - 3));
  }
  // The same list a second time gives the same words (parse replaces them).
  Require(dictionary.parse(list.data(), list.size()) == kept);
  return 0;
}
