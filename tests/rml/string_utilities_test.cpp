// UTF-8 decoding, encoding, iteration and repair; ASCII case; rounding.
#include "rml/math.h"
#include "rml/string_utilities.h"

#include <gtest/gtest.h>

namespace {

using Rml::Character;
namespace SU = Rml::StringUtilities;

TEST(RmlUtf8, ToCharacterDecodesValidAndRejectsMalformed) {
  struct Case {
    const char* bytes;
    // Zero stands for Character::Null, which ToCharacter returns for each malformed input here, so
    // a rejected sequence reads the same as a decoded NUL.
    char32_t expected;
  };
  const Case cases[] = {
      {"A", 'A'},
      {"\xC3\xA9", 0xE9},
      {"\xE2\x80\xA6", 0x2026},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\x80", 0},              // continuation byte as lead
      {"\xC3", 0},              // truncated
      {"\xC3(", 0},             // bad continuation
      {"\xC0\xAF", 0},          // overlong
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xFF", 0},
  };
  for (const Case& c : cases) {
    const Rml::String s = c.bytes;
    EXPECT_EQ(char32_t(SU::ToCharacter(s.data(), s.data() + s.size())), c.expected) << s;
  }
}

TEST(RmlUtf8, ToUtf8EncodesEveryLength) {
  EXPECT_EQ(SU::ToUTF8(Character('a')), "a");
  EXPECT_EQ(SU::ToUTF8(Character(0xE9)), "\xC3\xA9");
  EXPECT_EQ(SU::ToUTF8(Character(0x2026)), "\xE2\x80\xA6");
  EXPECT_EQ(SU::ToUTF8(Character(0x1F600)), "\xF0\x9F\x98\x80");
  // One past the last code point, U+10FFFF, so the encoder gives the three bytes of U+FFFD, the
  // replacement character.
  EXPECT_EQ(SU::ToUTF8(Character(0x110000)), "\xEF\xBF\xBD");
  const Character word[] = {Character('o'), Character(0xEF), Character('k')};
  EXPECT_EQ(SU::ToUTF8(word, 3), "o\xC3\xAFk");
}

TEST(RmlUtf8, IteratorWalksCodePointsBothWays) {
  const Rml::String text = "a\xC3\xA9\xE2\x80\xA6z";
  Rml::StringIteratorU8 it(text);
  std::vector<std::pair<char32_t, size_t>> seen;
  for (; it; ++it) seen.emplace_back(char32_t(*it), it.offset());
  // Offsets count bytes, not code points: the letters take 1, 2 and 3 bytes, so they start at 0, 1
  // and 3, and 'z' at 6.
  EXPECT_EQ(seen, (std::vector<std::pair<char32_t, size_t>>{{'a', 0}, {0xE9, 1}, {0x2026, 3}, {'z', 6}}));
  // Starts at the end of the text, one past the last character, so it must step back before it is
  // read.
  Rml::StringIteratorU8 back(text.data(), text.data() + text.size(), text.data() + text.size());
  --back;
  EXPECT_EQ(char32_t(*back), U'z');
  --back;
  EXPECT_EQ(back.offset(), 3u);
  --back, --back;
  EXPECT_EQ(back.offset(), 0u);
  --back;
  EXPECT_FALSE(back);  // before the start
  EXPECT_EQ(*back, Character::Null);
}

TEST(RmlUtf8, RepairReplacesEachMalformedSequence) {
  // Starts true so that the check below proves the call clears the flag for well-formed text.
  bool repaired = true;
  EXPECT_EQ(SU::RepairUTF8("ok \xC3\xA9", &repaired), "ok \xC3\xA9");
  EXPECT_FALSE(repaired);
  // The cut-off E2 80 gives one replacement, the two stray continuation bytes give one between
  // them, and the lone F0 at the end gives one. The literal is split before "b" because "b" would
  // otherwise be read as another hex digit.
  EXPECT_EQ(SU::RepairUTF8("a\xE2\x80z\x80\x80" "b\xF0", &repaired), "a\xEF\xBF\xBDz\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_TRUE(repaired);
}

TEST(RmlStrings, LowerCaseTouchesAsciiOnly) {
  EXPECT_EQ(SU::ToLower("LatoLatin \xC3\x89"), "latolatin \xC3\x89");
  EXPECT_EQ(SU::LengthUTF8("h\xC3\xA9\xE2\x80\xA6"), 3u);
}

TEST(RmlMath, RoundIsFloorOfValuePlusHalf) {
  EXPECT_EQ(Rml::Math::Round(2.5f), 3.f);
  // floor(-2.5 + 0.5) is -2, so halves go up even below zero; -2.6 gives floor(-2.1), which is -3.
  EXPECT_EQ(Rml::Math::Round(-2.5f), -2.f);
  EXPECT_EQ(Rml::Math::Round(-2.6f), -3.f);
  EXPECT_EQ(Rml::Math::Round(0.49f), 0.f);
}

}  // namespace
