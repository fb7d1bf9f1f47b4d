// Dictionary word breaking for Thai: the word list shipped with the Thai
// catalog (wordbreak.txt) and a segmenter that finds word starts inside runs
// of Thai letters. Line breaking reaches it through the word-break hook.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ivn {

class WordBreakDictionary {
 public:
  // Replaces the words with those of a wordbreak.txt text; the number kept.
  size_t parse(const char* text, size_t length);
  // Appends the byte offsets at which a new word begins inside a Thai run;
  // never the edge of a run. Does not clear offsets.
  void segment(const char* text, size_t length, std::vector<int32_t>& offsets) const;

  const std::vector<std::string>& words() const { return words_; }
  size_t longestWord() const { return longest_; }

 private:

  std::vector<std::string> words_;  // ascending by bytes, no duplicates
  size_t longest_ = 0;              // bytes
};

WordBreakDictionary& sharedWordBreakDictionary();
// segment with the shared dictionary.
void wordBreakCallback(const char* text, size_t length, std::vector<int32_t>& offsets);

}  // namespace ivn
