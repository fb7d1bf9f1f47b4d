/*
 * Checks the two text forms of UID, the lookup of an id in a file name, and random ids. The short
 * form writes each of the four 32-bit words as six base-41 digits, least significant first, while
 * the UUID form has its own byte order. Many parse tests start from a nonzero id, so that
 * leftovers of the old value would show.
 */
#include "engine/misc/uid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace OV;

namespace {
std::u16string Text(const UID& id) {
  // One unit more than the text, for the terminator. The result is copied into a string before the
  // buffer goes away.
  char16_t buffer[UID::TextLength + 1];
  return id.toText(buffer);
}
}  // namespace

TEST(UIDText, KnownTexts) {
  EXPECT_EQ(Text(UIDZero), std::u16string(24, u'!'));
  EXPECT_EQ(Text(UID(1, 0, 0, 0)), u"#" + std::u16string(23, u'!'));
  EXPECT_EQ(Text(UID(41, 0, 0, 0)), u"!#" + std::u16string(22, u'!'));  // least significant digit first
  // Each word takes six characters, so the fourth starts at character 18. Its value 40 is the
  // highest digit, "z".
  EXPECT_EQ(Text(UID(0, 0, 0, 40)), std::u16string(18, u'!') + u"z!!!!!");
}

TEST(UIDText, RoundTripsInBothCases) {
  // 0xFFFFFFFF is the largest word. Six digits can hold it, because 41 to the power of 6 is
  // 4750104241, just above 2 to the power of 32.
  const UID ids[] = {UID(0xFFFFFFFF, 0, 0x12345678, 0x9ABCDEF0), UID(1, 2, 3, 4), UIDZero};
  for (const UID& id : ids) {
    std::u16string t = Text(id);
    UID back;
    EXPECT_TRUE(back.parseText(t.c_str()));
    EXPECT_EQ(back, id);
    // Turns the letters into capitals: parsing must give the same id in either case.
    for (char16_t& c : t)
      if (c >= 'a' && c <= 'z') c = char16_t(c - 32);
    UID upper;
    EXPECT_TRUE(upper.parseText(t.c_str()));
    EXPECT_EQ(upper, id);
  }
}

TEST(UIDText, ParseFailures) {
  const std::u16string valid = Text(UID(5, 6, 7, 8));
  struct Case {
    std::u16string text;
    const char* why;
  };
  const Case cases[] = {
      {valid.substr(0, 23), "23 characters"},
      {valid + u"x", "a 25th character"},
      {valid.substr(0, 10) + u"." + valid.substr(11), "invalid character"},
      {valid.substr(0, 10) + u"\u0161" + valid.substr(11), "unit above 255"},
  };
  for (const Case& k : cases) {
    UID id(9, 9, 9, 9);
    EXPECT_FALSE(id.parseText(k.text.c_str())) << k.why;
  }
  UID id(9, 9, 9, 9);
  EXPECT_FALSE(id.parseText(nullptr));
  // A null text also clears the id instead of leaving the old value.
  EXPECT_EQ(id, UIDZero);
}

TEST(UIDText, FailedParseKeepsDigitsReadSoFar) {
  // w0 complete, w1 from its first two digits ("#" = 1, "^" = 2 -> 1 + 2 * 41), w2 and w3 zero.
  std::u16string t = Text(UID(77, 0, 0, 0)).substr(0, 6) + u"#^" + u"?";
  UID id(1, 1, 1, 1);
  EXPECT_FALSE(id.parseText(t.c_str()));
  // The "?" stops the parse in the second word, which keeps 1 + 2 * 41 = 83. The old ones in the
  // last two words are gone.
  EXPECT_EQ(id, UID(77, 1 + 2 * 41, 0, 0));
}

TEST(UIDText, OverlongDigitsWrapAt32Bits) {
  std::u16string t = u"zzzzzz" + std::u16string(18, u'!');
  UID id;
  EXPECT_TRUE(id.parseText(t.c_str()));
  // Six "z" digits mean 4750104240, and taking away 2 to the power of 32 leaves 455136944. The
  // parse still reports success.
  EXPECT_EQ(id.w[0], 455136944u);
}

TEST(UIDUuid, ReadsTheStandardText) {
  UID id;
  ASSERT_TRUE(id.fromUUIDText(Str("01234567-89ab-cdef-0123-456789abcdef")));
  // The first three groups are stored with their lowest byte first, so 01234567 becomes 67 45 23
  // 01. The last eight bytes keep the order of the text.
  const uint8_t expected[16] = {0x67, 0x45, 0x23, 0x01, 0xab, 0x89, 0xef, 0xcd,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(id.b[i], expected[i]) << i;
  UID upper;
  EXPECT_TRUE(upper.fromUUIDText(Str("01234567-89AB-CDEF-0123-456789ABCDEF")));
  EXPECT_EQ(upper, id);
}

TEST(UIDUuid, MalformedTextsGiveZero) {
  const char* cases[] = {
      "01234567-89ab-cdef-0123-456789abcde",    // 35
      "01234567-89ab-cdef-0123-456789abcdef0",  // 37
      "01234567-89abxcdef-0123-456789abcdef",   // '-' missing at 13
      "0123456g-89ab-cdef-0123-456789abcdef",   // not hexadecimal
      "",
  };
  for (const char* text : cases) {
    UID id(1, 2, 3, 4);
    EXPECT_FALSE(id.fromUUIDText(Str(text))) << text;
    // Unlike parseText, a failure keeps nothing that was read before the error.
    EXPECT_EQ(id, UIDZero) << text;
  }
}

TEST(UIDFileName, LastComponentAsId) {
  const UID id(123, 456, 789, 101112);
  const Str text = id.asText();
  EXPECT_EQ(UIDFromFileName(Str("Textures/") + text), id);
  // A trailing slash is skipped, so the id before it still counts as the last component.
  EXPECT_EQ(UIDFromFileName(Str("Textures/") + text + "/"), id);
  EXPECT_EQ(UIDFromFileName(text), id);
  // The extension makes the component longer than an id, so the whole name is rejected and gives
  // zero.
  EXPECT_EQ(UIDFromFileName(Str("Textures/") + text + ".img"), UIDZero);
  EXPECT_EQ(UIDFromFileName(Str("")), UIDZero);
  EXPECT_EQ(UIDFromFileName(Str("Textures/name")), UIDZero);
}

TEST(UIDRandom, RandomIdsAreDistinctVersion4Uuids) {
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (int i = 0; i < 1000; ++i) {
    UID id;
    id.randomize();
    EXPECT_TRUE(id.valid());
    EXPECT_EQ(id.b[6] >> 4, 4);
    EXPECT_EQ(id.b[8] >> 6, 2);
    // insert reports false for a pair that is already in the set, so a repeated id fails here.
    EXPECT_TRUE(seen.insert({id.h[0], id.h[1]}).second);
  }
}
