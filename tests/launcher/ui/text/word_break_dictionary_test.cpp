// Dictionary word breaking: the word list's file format, the segmentation
// rules on small dictionaries, the build's Thai word list, and hostile input.
#include "launcher/ui/text/word_break_dictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace ivn {
namespace {

WordBreakDictionary Dictionary(const std::string& text) {
  WordBreakDictionary d;
  d.parse(text.data(), text.size());
  return d;
}

std::vector<int32_t> Segment(const WordBreakDictionary& d, const std::string& text) {
  std::vector<int32_t> offsets;
  d.segment(text.data(), text.size(), offsets);
  return offsets;
}

// Byte offset of the n-th code point of a text of three-byte Thai letters
// preceded by prefix bytes.
int32_t Thai(int n, int prefix = 0) { return int32_t(prefix + 3 * n); }

TEST(WordBreakFile, FormattingDoesNotChangeTheWords) {
  const std::string plain = "ไป\nที่\nภาษา\n";
  const std::string dressed = "\xEF\xBB\xBF# Thai words\r\n  ไป\t\r\n\n\tที่ \r\n\xEF\xBB\xBFภาษา\r\n#ไทย\n   \n";
  const WordBreakDictionary a = Dictionary(plain), b = Dictionary(dressed);
  EXPECT_EQ(a.words().size(), 3u);
  EXPECT_EQ(a.words(), b.words());
  EXPECT_EQ(a.longestWord(), b.longestWord());
  EXPECT_EQ(a.longestWord(), std::string("ภาษา").size());
}

TEST(WordBreakFile, EntriesOutsideTheThaiBlockAreSkipped) {
  struct Case {
    const char* text;
    size_t words;
  };
  const Case cases[] = {
      {"ไป ที่\n", 0},           // a space inside
      {"ไป\nที่\n", 2},          // the same words on their own lines
      {"ไปA\n", 0},              // a Latin letter
      {"ສະບາຍດີ\n", 0},          // Lao
      {"ไป\xFF\n", 0},           // bad UTF-8
      {"\xE0\xB8\n", 0},         // a truncated letter
      {"ไป\nไป\nไป", 1},         // duplicates, no final line end
      {"", 0},
      {"#\n#ไป\n", 0},
  };
  for (const Case& c : cases) {
    WordBreakDictionary d;
    EXPECT_EQ(d.parse(c.text, std::strlen(c.text)), c.words) << c.text;
  }
}

TEST(WordBreakFile, ParseReplacesTheWords) {
  WordBreakDictionary d = Dictionary("ไป\nที่\n");
  EXPECT_EQ(d.parse("ภาษา", std::strlen("ภาษา")), 1u);
  EXPECT_EQ(d.words(), std::vector<std::string>{"ภาษา"});
  EXPECT_EQ(d.parse("x", 1), 0u);
  EXPECT_TRUE(d.words().empty());
  EXPECT_EQ(d.longestWord(), 0u);
}

TEST(WordBreakSegment, DivisionsAndBoundaries) {
  struct Case {
    const char* name;
    const char* words;
    std::string text;
    std::vector<int32_t> offsets;
  };
  const Case cases[] = {
      {"fewest tokens win", "ไป\nที่\nไปที่\n", "ไปที่", {}},
      {"two words without the long one", "ไป\nที่\n", "ไปที่", {Thai(2)}},
      // ก ข are covered by nothing: one token between the words.
      {"uncovered letters form one token", "ไป\nที่\n", "ไปกขที่", {Thai(2), Thai(4)}},
      // ก ่ ข: the tone mark stays with its base, the piece with the leading vowel ends at ข.
      {"no boundary before a tone mark or after a leading vowel", "ไป\nที่\n", "ไปก่เขที่",
       {Thai(2), Thai(6)}},
      {"a single Thai letter between Latin words", "ไป\n", "abc ก def", {}},
      {"no break at the edge of a run", "ไป\nที่\n", "xไปที่y", {Thai(2, 1)}},
      {"runs between Latin text keep their own offsets", "ไป\nที่\n", "ab ไปที่ cd ที่ไป",
       {Thai(2, 3), Thai(3, 22)}},
      {"Lao gets no breaks", "ไป\n", "ສະບາຍດີ", {}},
      {"Khmer gets no breaks", "ไป\n", "សួស្តី", {}},
      {"a word that ends before a following vowel is not taken", "กร\nกระ\n", "กระ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Segment(Dictionary(c.words), c.text), c.offsets) << c.name;
  }
}

TEST(WordBreakSegment, LongUncoveredTokensAreCutAtTwentyLetters) {
  std::string text;
  for (int i = 0; i < 45; ++i) text += "ก";
  EXPECT_EQ(Segment(Dictionary("ไป\n"), text), (std::vector<int32_t>{Thai(20), Thai(40)}));

  // Where the twentieth letter cannot end a piece, the cut moves back to the
  // largest valid boundary.
  std::string marks;
  for (int i = 0; i < 19; ++i) marks += "ก";
  marks += "ก่";  // letter 20 is a tone mark: no boundary before it
  for (int i = 0; i < 10; ++i) marks += "ก";
  EXPECT_EQ(Segment(Dictionary("ไป\n"), marks), (std::vector<int32_t>{Thai(19)}));
}

TEST(WordBreakSegment, AppendsWithoutClearingAndEmptyDictionaryDoesNothing) {
  std::vector<int32_t> offsets = {-7};
  Dictionary("ไป\nที่\n").segment("ไปที่", std::strlen("ไปที่"), offsets);
  EXPECT_EQ(offsets, (std::vector<int32_t>{-7, Thai(2)}));
  EXPECT_EQ(Segment(WordBreakDictionary{}, "ไปที่"), std::vector<int32_t>{});
}

TEST(WordBreakSegment, SharedDictionaryServesTheCallback) {
  const std::string words = "ไป\nที่\n";
  sharedWordBreakDictionary().parse(words.data(), words.size());
  std::vector<int32_t> offsets;
  wordBreakCallback("ไปที่", std::strlen("ไปที่"), offsets);
  EXPECT_EQ(offsets, std::vector<int32_t>{Thai(2)});
  sharedWordBreakDictionary().parse("", 0);
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WordBreakSegment, TheBuildsThaiWordListSegmentsGreetings) {
  const std::string file = ReadFile(IVN_THAI_WORDBREAK);
  WordBreakDictionary d;
  ASSERT_GT(d.parse(file.data(), file.size()), 20000u) << IVN_THAI_WORDBREAK;
  // สวัสดี | ครับ and ภาษา | ไทย
  EXPECT_EQ(Segment(d, "สวัสดีครับ"), std::vector<int32_t>{Thai(6)});
  EXPECT_EQ(Segment(d, "ภาษาไทย"), std::vector<int32_t>{Thai(4)});
}

// Damaged word lists and hostile text load or segment in bounded time, and
// every offset lies strictly inside the text on a character start.
TEST(WordBreakSegment, HostileInputStaysInBounds) {
  std::mt19937 rng(118);
  const std::string pieces[] = {"ไป", "ที่", "ก", "่", "เ", "ะ", "ๆ", "\n", "\r", " ", "#", "\xEF\xBB\xBF",
                                "\xFF", "\xE0\xB8", "a", "ສ", "\t"};
  for (int round = 0; round < 300; ++round) {
    std::string file, text;
    for (int i = int(rng() % 60); i > 0; --i) file += pieces[rng() % std::size(pieces)];
    for (int i = int(rng() % 80); i > 0; --i) text += pieces[rng() % std::size(pieces)];
    WordBreakDictionary d;
    d.parse(file.data(), file.size());
    for (const std::string& w : d.words()) ASSERT_FALSE(w.empty());
    for (int32_t offset : Segment(d, text)) {
      ASSERT_GT(offset, 0);
      ASSERT_LT(offset, int32_t(text.size()));
      ASSERT_NE(static_cast<unsigned char>(text[size_t(offset)]) & 0xC0, 0x80) << "inside a character";
    }
  }
}

}  // namespace
}  // namespace ivn
