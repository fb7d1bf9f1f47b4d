// Character tables: the counts the tables are built to, the case pairs and the
// control-code fix, the order values and the flag bits.
#include "engine/base/char_table.h"

#include <gtest/gtest.h>

#include <set>

namespace OV {
namespace {

int CountFlag(uint16_t flag) {
  int n = 0;
  for (unsigned u = 0; u < 65536; ++u) n += (CharFlagTable[u] & flag) != 0;
  return n;
}

// --- Building ---

TEST(CharTablesBuild, ReadyBeforeMainAndStableOnRerun) {
  // Built by the start-up initialiser, before any test ran InitCharTables.
  EXPECT_TRUE(CharTablesReady);
  EXPECT_EQ(CharFlagTable[u'a'] & CF_LETTER, CF_LETTER);
  uint16_t order_a = CharOrder[u'a'];
  InitCharTables();
  EXPECT_EQ(CharOrder[u'a'], order_a);
  EXPECT_EQ(CaseUp(u'a'), u'A');
}

TEST(CharTablesBuild, CountsMatchTheSourceLists) {
  int letter_units = 0;
  for (int i = 0; i < LetterRangeCount; ++i) {
    const CharRange& r = LetterRanges[i];
    ASSERT_LE(r.first, r.last) << i;
    if (i > 0) {
      ASSERT_LT(LetterRanges[i - 1].last, r.first) << "ranges ascend without overlap at " << i;
    }
    letter_units += r.last - r.first + 1;
  }
  EXPECT_EQ(LetterRangeCount, 328);
  EXPECT_EQ(letter_units, 47717);
  EXPECT_EQ(CountFlag(CF_LETTER), 47717);
  EXPECT_EQ(CountFlag(CF_NOT_LETTER), 65536 - 47717);

  // 973 one-to-one pairs; with ẞ → ß that makes 974 upper-case units.
  EXPECT_EQ(CasePairCount, 973);
  EXPECT_EQ(CountFlag(CF_UPPER), 974);
}

TEST(CharTablesBuild, FlagUpperMeansLowersToSomethingElse) {
  for (unsigned u = 0; u < 65536; ++u) {
    bool lowers = CaseDownTable[u] != u;
    ASSERT_EQ((CharFlagTable[u] & CF_UPPER) != 0, lowers) << std::hex << u;
  }
}

// --- Case pairs ---

TEST(CasePairs, StartWithBasicLatinAndKeepLatin1Order) {
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(CasePairs[i].lower, char16_t(u'a' + i));
    EXPECT_EQ(CasePairs[i].upper, char16_t(u'A' + i));
  }
  // Pair 57 is ÿ with its real partner Ÿ.
  EXPECT_EQ(CasePairs[56].lower, 0x00FF);
  EXPECT_EQ(CasePairs[56].upper, 0x0178);
}

TEST(CasePairs, LeaveOutCharactersThatShareAPartner) {
  constexpr char16_t kShared[] = {0x00B5, 0x0131, 0x0130, 0x017F, 0x03C2, 0x03D0, 0x03D1, 0x03D5,
                                  0x03D6, 0x03F0, 0x03F1, 0x03F5, 0x03F4, 0x0345, 0x1E9B, 0x1FBE,
                                  0x01C5, 0x01C8, 0x01CB, 0x01F2, 0x212A, 0x212B, 0x2126, 0x009F};
  std::set<char16_t> used;
  for (const CasePair& p : CasePairs) {
    EXPECT_TRUE(used.insert(p.lower).second) << std::hex << unsigned(p.lower);
    EXPECT_TRUE(used.insert(p.upper).second) << std::hex << unsigned(p.upper);
  }
  for (char16_t c : kShared) {
    EXPECT_EQ(used.count(c), 0u) << std::hex << unsigned(c);
    EXPECT_EQ(CaseDown(c), c) << std::hex << unsigned(c);  // none of them is an upper case
  }
}

TEST(CaseMapping, KnownCharacters) {
  struct Case {
    char16_t c, down, up;
  };
  constexpr Case kCases[] = {
      {u'a', u'a', u'A'},
      {u'Z', u'z', u'Z'},
      {u'1', u'1', u'1'},
      {0x00FF, 0x00FF, 0x0178},  // ÿ rises to Ÿ, not to a control code
      {0x0178, 0x00FF, 0x0178},
      {0x009F, 0x009F, 0x009F},  // a control code has no case
      {0x00DF, 0x00DF, 0x1E9E},  // ß and capital sharp s
      {0x1E9E, 0x00DF, 0x1E9E},
      {0x00B5, 0x00B5, 0x00B5},  // micro sign shares Μ with μ: unmapped
      {0x03BC, 0x03BC, 0x039C},
      {0x0131, 0x0131, 0x0131},  // dotless i
      {0x0130, 0x0130, 0x0130},  // dotted capital I
      {0x212A, 0x212A, 0x212A},  // Kelvin sign
      {0x01C5, 0x01C5, 0x01C5},  // title-case digraph ǅ
      {0x01C4, 0x01C6, 0x01C4},
      {0x0430, 0x0430, 0x0410},  // Cyrillic а
      {0x10A0, 0x2D00, 0x10A0},  // Georgian capital and its small letter
      {0x2D00, 0x2D00, 0x10A0},
      {0x10D0, 0x10D0, 0x10D0},  // its capital came after 5.1
      {0x13A0, 0x13A0, 0x13A0},  // Cherokee small letters came after 5.1
      {0x1F80, 0x1F80, 0x1F88},  // Greek title-case forms
      {0x1F88, 0x1F80, 0x1F88},
      {0x0250, 0x0250, 0x2C6F},  // Latin Extended-C, new in 5.1
      {0x023F, 0x023F, 0x023F},  // its capital came in 5.2
      {0x2160, 0x2170, 0x2160},  // Roman numeral
      {0x24D0, 0x24D0, 0x24B6},  // circled letter
      {0xFF41, 0xFF41, 0xFF21},  // fullwidth Latin
      {0xA640, 0xA641, 0xA640},  // Cyrillic Extended-B
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CaseDown(c.c), c.down) << std::hex << unsigned(c.c);
    EXPECT_EQ(CaseUp(c.c), c.up) << std::hex << unsigned(c.c);
  }
}

TEST(CaseMapping, PairsRoundTrip) {
  for (unsigned u = 0; u < 65536; ++u) {
    char16_t down = CaseDownTable[u];
    if (down != u) {
      ASSERT_EQ(CaseUpTable[down], u) << std::hex << u;
    }
    char16_t up = CaseUpTable[u];
    if (up != u) {
      ASSERT_EQ(CaseDownTable[up], u) << std::hex << u;
    }
  }
}

// --- Order values ---

TEST(CharOrderTable, ExplicitSequenceComesFirst) {
  const char16_t kSequence[] = u"\r\n/\\|.,!@#$%^&*()[]{}<>~-+=;:`'\"? \t_0123456789Aa";
  EXPECT_EQ(CharOrder[0], 0);
  uint16_t expected = 1;
  for (int i = 0; kSequence[i]; ++i, ++expected) {
    if (kSequence[i] == u'a') --expected;  // shares A's value
    EXPECT_EQ(CharOrder[kSequence[i]], expected) << "unit " << i;
  }
  EXPECT_EQ(CharOrder[u'A'], 47);
  EXPECT_EQ(CharOrder[0x1E94], 210);  // Ẕ, the last explicit group
  EXPECT_EQ(CharOrder[0x1E95], 210);
}

TEST(CharOrderTable, RestFollowsInCodePointOrder) {
  EXPECT_EQ(CharOrder[0x0001], 211);
  EXPECT_EQ(CharOrder[0x0002], 212);
  EXPECT_EQ(CharOrder[0xFFFF], 65374);
  std::set<uint16_t> values(std::begin(CharOrder), std::end(CharOrder));
  // 161 letter pairs share a value; every other unit has its own.
  EXPECT_EQ(values.size(), 65536u - 161u);
  EXPECT_EQ(*values.rbegin(), 65374);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(CharOrder8[i], CharOrder[i]) << i;
}

TEST(CharOrderTable, AccentedLettersFollowTheirBase) {
  struct Case {
    char16_t before, after;
  };
  constexpr Case kCases[] = {
      {u'a', 0x0105},    // a < ą
      {0x0105, u'b'},    // ą < b
      {0x0259, u'b'},    // ə closes A
      {u'h', 0x1E96},    // ẖ stands alone after ḥ
      {0x1E96, u'i'},
      {0x1EC9, 0x0131},  // ỉ < ı < İ < ị
      {0x0131, 0x0130},
      {0x0130, 0x1ECB},
      {u's', 0x00DF},    // ß in S
      {0x00DF, u't'},
      {0x00FF, u'z'},    // ÿ in Y
      {u'9', u'A'},
      {0x1E95, 0x0001},  // the explicit values precede every other unit
  };
  for (const Case& c : kCases)
    EXPECT_LT(CharOrder[c.before], CharOrder[c.after]) << std::hex << unsigned(c.before) << " " << unsigned(c.after);

  constexpr char16_t kSharedPairs[][2] = {{u'Q', u'q'}, {0x00C0, 0x00E0}, {0x1E9E, 0x00DF},
                                          {0x0178, 0x00FF}, {0x0152, 0x0153}};
  for (const auto& p : kSharedPairs) EXPECT_EQ(CharOrder[p[0]], CharOrder[p[1]]) << std::hex << unsigned(p[0]);
  EXPECT_NE(CharOrder[0x0410], CharOrder[0x0430]);  // Cyrillic keeps its cases apart
  EXPECT_NE(CharOrder[0x0131], CharOrder[u'i']);
}

// --- Flags ---

TEST(CharFlagTable, ExactFlagsOfKnownUnits) {
  struct Case {
    char16_t c;
    uint16_t flags;
  };
  constexpr uint16_t NL = CF_NOT_LETTER, BA = CF_BREAK_ANY;
  constexpr Case kCases[] = {
      {0x0000, NL},
      {u'0', CF_BIN | CF_DIGIT | CF_HEX | NL},
      {u'1', CF_BIN | CF_DIGIT | CF_HEX | NL},
      {u'2', CF_DIGIT | CF_HEX | NL},
      {u'a', CF_HEX | CF_LETTER},
      {u'F', CF_HEX | CF_LETTER | CF_UPPER},
      {u'g', CF_LETTER},
      {u'G', CF_LETTER | CF_UPPER},
      {u'_', CF_SIGN | CF_UNDERSCORE | NL},
      {u'!', CF_SIGN | NL},
      {u'@', CF_SIGN | NL},
      {u'~', CF_SIGN | NL},
      {u' ', CF_SPACE | NL},
      {u'\t', CF_SPACE | NL},
      {u'\n', NL},
      {u'\r', NL},
      {0x00A0, CF_SPACE | CF_NBSP | NL},
      {0x3000, CF_SPACE | NL | BA},
      {0x00A7, CF_SIGN | NL},
      {0x00D7, CF_SIGN | NL},
      {0x201C, CF_SIGN | NL | BA},
      {0x2026, CF_SIGN | NL | BA},
      {0x00A9, CF_SYMBOL | NL},
      {0x00B2, CF_SYMBOL | NL},
      {0x2122, CF_SYMBOL | NL | BA},
      {0x2195, CF_SYMBOL | NL | BA},
      {0x2642, CF_SYMBOL | NL | BA},
      {0x2641, NL | BA},
      {0x00AA, CF_LETTER},
      {0x00DF, CF_LETTER},
      {0x009F, NL},  // no longer an upper case of ÿ
      {0x0178, CF_LETTER | CF_UPPER},
      {0x06FF, CF_LETTER},
      {0x0700, NL | BA},
      {0x1E00, CF_LETTER | CF_UPPER},
      {0x1E9E, CF_LETTER | CF_UPPER},
      {0x1FFF, NL},
      {0x2000, NL | BA},
      {0x0E01, CF_LETTER | BA},
      {0x0E31, CF_LETTER | CF_COMBINING | CF_COMBINING_ABOVE | BA},
      {0x0E38, CF_LETTER | CF_COMBINING | BA},
      {0x0E47, CF_LETTER | CF_COMBINING | CF_COMBINING_ABOVE | BA},
      {0x0E4F, NL | BA},
      {0x4E00, CF_LETTER | BA},
      {0x9FC4, NL | BA},
      {0xD800, CF_HIGH_SURROGATE | NL | BA},
      {0xDBFF, CF_HIGH_SURROGATE | NL | BA},
      {0xDC00, CF_LOW_SURROGATE | NL | BA},
      {0xDFFF, CF_LOW_SURROGATE | NL | BA},
      {0xFFDC, CF_LETTER | BA},
      {0xFFFF, NL | BA},
  };
  for (const Case& c : kCases) EXPECT_EQ(CharFlags(c.c), c.flags) << std::hex << unsigned(c.c);
  EXPECT_EQ(CharFlagsBoth(u'_', u'7'), CF_SIGN | CF_UNDERSCORE | CF_DIGIT | CF_HEX | NL);
  EXPECT_EQ(CF_WORD, 0x32);
}

// --- Predicates ---

TEST(CharPredicates, WhiteAndTextCharacters) {
  struct Case {
    char16_t c;
    bool white, text;
  };
  constexpr Case kCases[] = {
      {u'\t', true, true},  {u'\n', true, true},    {u'\r', true, false},   {u' ', true, true},
      {0x3000, true, true}, {0x00A0, false, true},  {0x0000, false, false}, {0x001F, false, false},
      {u'a', false, true},  {0xFDFF, false, true},  {0xFE00, false, false}, {0xFE0F, false, false},
      {0xFE10, false, true}, {0x007F, false, true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsWhite(c.c), c.white) << std::hex << unsigned(c.c);
    EXPECT_EQ(IsTextChar(c.c), c.text) << std::hex << unsigned(c.c);
  }
}

TEST(CharPredicates, HexValue) {
  struct Case {
    char c;
    int value;
  };
  constexpr Case kCases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                             {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'\0', -1},
                             {char(0xE1), -1}};
  for (const Case& c : kCases) EXPECT_EQ(HexValue(c.c), c.value) << int(c.c);
}

}  // namespace
}  // namespace OV
