// The chat-alias name rules and the Unicode machinery under them: strict
// decoding, normalisation, lower case, the repertoire; and the CJK face choice.
#include "launcher/i18n/naming.h"

#include <gtest/gtest.h>

#include "launcher/i18n/alias.h"
#include "launcher/i18n/cjk.h"
#include "launcher/i18n/naming_tables.h"

namespace ivn::naming {
namespace {

TEST(IsValidAlias, NameRules) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {std::string(24, 'a'), true},
      {std::string(25, 'a'), false},
      {"", false},
      {std::string(24, 'a') + "\u00E9", false},  // 25 code points
      {std::string(23, 'a') + "\u00E9", true},
      {"\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57"
       "\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57",
       true},  // 24 code points in 72 bytes
      {"1abc", false},
      {"a1", true},
      {"w", true},
      {"caf\u00E9", true},
      {"cafe\u0301", false},  // not in Form C, and U+0301 is no repertoire character
      {"Abc", false},
      {"abC", false},
      {"\u0130", false},  // its lower case is two code points
      {"\u0131", true},
      {"\u03C3\u03BF\u03C6\u03CC\u03C2", true},  // σοφός, final sigma included
      {"\u03A3\u03BF\u03C6", false},
      {"\u043F\u0440\u0438\u0432\u0435\u0442", true},
      {"\u041F", false},
      {"\uD55C\uAE00", true},  // Hangul syllables
      {"\u6F22\u5B57", true},
      {"\u3072\u3089\u304C\u306A", true},
      {"\u30AB\u30BF\u30AB\u30FC", true},
      {"\u1100\u1161", false},  // conjoining jamo
      {"\u0E31\u0E01", true},   // a Thai vowel sign first
      {"\u093E\u0915", true},   // a Devanagari vowel sign first
      {"\u0645\u0631\u062D\u0628\u0627", true},
      {"\u0661", false},  // Arabic-Indic digit: not in the repertoire
      {"\U0001F600", false},
      {"a b", false},
      {"a-b", false},
      {"a_b", false},
      {"a.b", false},
      {"\xC0\x80", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\x80", false},
      {"ab\xC3", false},
      {std::string(200, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(i18n::IsValidAlias(c.text), c.valid) << testing::PrintToString(c.text);
}

// How many U+FFFD come out depends on where a sequence breaks. A correct start that is cut short
// becomes a single one: F0 9F 98 gives one. If the second byte can't follow the first, each byte
// is replaced separately: 80 is not allowed after E0, so E0 80 80 gives three. The byte that ended
// a sequence is decoded again by itself, which keeps the "(" after C3.
TEST(DecodeUtf8, StrictWithTheFlag) {
  struct Case {
    std::string bytes;
    std::u32string codePoints;
    bool illFormed;
  };
  const Case cases[] = {
      {"", U"", false},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600", false},
      {"\xF4\x8F\xBF\xBF\xEF\xBF\xBF\xC2\x80", U"\U0010FFFF\uFFFF\u0080", false},
      {std::string("\0", 1), std::u32string(1, U'\0'), false},
      {"\xC0\x80", U"\uFFFD\uFFFD", true},           // overlong two bytes
      {"\xC1\xBF", U"\uFFFD\uFFFD", true},
      {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD", true},  // overlong three bytes
      {"\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD", true},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", true},  // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", true},  // above U+10FFFF
      {"\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", true},
      {"\x80", U"\uFFFD", true},
      {"\xBF", U"\uFFFD", true},
      {"\xF8\x88\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", true},
      {"\xFF", U"\uFFFD", true},
      {"a\xE2\x82", U"a\uFFFD", true},  // cut off by the end
      {"\xF0\x9F\x98", U"\uFFFD", true},
      {"\xC3(", U"\uFFFD(", true},      // decoding goes on after the bad sequence
      {"\xE2\x82(b", U"\uFFFD(b", true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so the decoder has to write it for correct
    // input as well as for bad input.
    bool illFormed = !c.illFormed;
    EXPECT_EQ(DecodeUtf8(c.bytes.data(), c.bytes.size(), illFormed), c.codePoints) << testing::PrintToString(c.bytes);
    EXPECT_EQ(illFormed, c.illFormed) << testing::PrintToString(c.bytes);
  }
}

// Nfd decomposes as far as possible and sorts each run of marks by combining class; Nfc then
// composes from that order. For s, U+0307, U+0323 the dot below (class 220) moves before the dot
// above (230); s and U+0323 compose first, and adding U+0307 gives U+1E69. Hangul is computed:
// U+AC00 plus the first trailing consonant, U+11A8, is U+AC01.
TEST(Normalisation, DecomposesOrdersAndComposes) {
  struct Case {
    std::u32string text, nfd, nfc;
  };
  const Case cases[] = {
      {U"\u00E9", U"e\u0301", U"\u00E9"},
      {U"e\u0301", U"e\u0301", U"\u00E9"},
      {U"\u1E69", U"s\u0323\u0307", U"\u1E69"},  // two levels of decomposition
      {U"s\u0307\u0323", U"s\u0323\u0307", U"\u1E69"},  // reordered by class, then composed
      // Equal classes keep their order and block each other.
      {U"a\u0301\u0316\u0300", U"a\u0316\u0301\u0300", U"\u00E1\u0316\u0300"},
      {U"\uAC01", U"\u1100\u1161\u11A8", U"\uAC01"},  // Hangul by algorithm
      {U"\u1100\u1161", U"\u1100\u1161", U"\uAC00"},
      {U"\uAC00\u11A8", U"\u1100\u1161\u11A8", U"\uAC01"},
      {U"\u212B", U"A\u030A", U"\u00C5"},  // a singleton: decomposed, never composed back
      {U"\u0958", U"\u0915\u093C", U"\u0915\u093C"},  // a composition exclusion
      {U"\u0301e", U"\u0301e", U"\u0301e"},  // no starter before the mark
      {U"", U"", U""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Nfd(c.text), c.nfd) << testing::PrintToString(std::u32string(c.text));
    EXPECT_EQ(Nfc(c.text), c.nfc) << testing::PrintToString(std::u32string(c.text));
  }
}

TEST(Normalisation, ALongRunOfMarksStaysInOrder) {
  // 200,000 marks of two classes: a quadratic ordering would not finish.
  std::u32string text = U"a";
  // Acute (class 230) and grave below (220) alternate, so each U+0316 has to pass all the acutes
  // before it: 1 + 2 + ... + 100000, about five billion swaps if neighbours were exchanged one at
  // a time.
  for (int i = 0; i < 100000; ++i) text += U"\u0301\u0316";
  const std::u32string nfd = Nfd(text);
  ASSERT_EQ(nfd.size(), text.size());
  EXPECT_EQ(nfd.substr(0, 3), U"a\u0316\u0316");
  // Index 0 is the letter and 1 to 100000 are the U+0316 marks, so the acutes begin at 100001.
  EXPECT_EQ(nfd.substr(100001, 2), U"\u0301\u0301");
  const std::u32string nfc = Nfc(text);
  EXPECT_EQ(nfc.substr(0, 3), U"\u00E1\u0316\u0316");  // the first acute composes; the rest are blocked
  EXPECT_EQ(nfc.size(), text.size() - 1);
}

// Lower-casing can lengthen a text: U+0130 becomes i and U+0307, so the result need not have the
// size of the input. Different letters may share one target, as U+01C4 and U+01C5 do, and letters
// that are already lower case stay as they are.
TEST(Lowercase, FullMappings) {
  EXPECT_EQ(ToLower(U"ABC xyz \u00C0\u0130\u03A3\u0130"), U"abc xyz \u00E0i\u0307\u03C3i\u0307");
  EXPECT_EQ(ToLower(U"\u212A\u212B\u01C4\u01C5"), U"k\u00E5\u01C6\u01C6");  // shared targets
  EXPECT_EQ(ToLower(U"\u00DF\u03C2"), U"\u00DF\u03C2");
  EXPECT_EQ(ToLower(U"\U0001E900"), U"\U0001E922");
}

// Both ends of a range belong to it, and each range has to start after the previous one ends. The
// total catches what the order checks can't, such as a lost range or a shortened one, and has to
// change together with the table. Script numbers start at 1 because 0 is the answer for a code
// point outside the repertoire.
TEST(Repertoire, RangesAreSortedDisjointAndHold40740CodePoints) {
  uint64_t total = 0;
  for (size_t i = 0; i < gen::kRepertoireCount; ++i) {
    const gen::RepertoireRange& r = gen::kRepertoire[i];
    EXPECT_LE(r.first, r.last) << i;
    EXPECT_GE(r.script, 1) << i;
    EXPECT_LE(r.script, 13) << i;
    EXPECT_GE(r.cls, 1) << i;
    EXPECT_LE(r.cls, 5) << i;
    if (i > 0) {
      EXPECT_GT(r.first, gen::kRepertoire[i - 1].last) << i;
    }
    total += r.last - r.first + 1;
  }
  EXPECT_EQ(total, 40740u);
}

// Many cases are neighbours at the edge of a range: U+D7A3 is in and U+D7A4 is out, U+0BD7 is in
// and U+0BD8 is out. U+30FC has the number 7 to itself here, apart from 5 for U+3096 and 6 for
// U+31FF.
TEST(Repertoire, ScriptOfACodePoint) {
  struct Case {
    char32_t codePoint;
    uint8_t script;
  };
  const Case cases[] = {
      {0, 0},          {'A', 1},        {'z', 1},        {0x00D7, 0},     {0x0131, 1},     {0x0132, 0},
      {0x1EFF, 1},     {0x0386, 2},     {0x0387, 0},     {0x1FFA, 2},     {0x052F, 3},     {0x3005, 4},
      {0x9FFF, 4},     {0xFA10, 0},     {0x3096, 5},     {0x30FC, 7},     {0x30FB, 0},     {0x31FF, 6},
      {0xAC00, 8},     {0xD7A3, 8},     {0xD7A4, 0},     {0x0E31, 9},     {0x0E3A, 0},     {0x097F, 10},
      {0x0640, 0},     {0x08C8, 11},    {0x09F1, 12},    {0x0BD7, 13},    {0x0BD8, 0},     {0x10FFFF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RepertoireScript(c.codePoint), c.script) << std::hex << uint32_t(c.codePoint);
}

// The comparisons are strict, so they rule out duplicates as well as disorder: a search can meet
// at most one matching entry.
TEST(Tables, SortedForBinarySearch) {
  for (size_t i = 1; i < gen::kCccCount; ++i) EXPECT_GT(gen::kCcc[i].first, gen::kCcc[i - 1].last) << i;
  for (size_t i = 1; i < gen::kDecompCount; ++i) EXPECT_GT(gen::kDecomp[i].codePoint, gen::kDecomp[i - 1].codePoint);
  for (size_t i = 1; i < gen::kComposeCount; ++i) {
    // Compositions are ordered by the first code point and then by the second, so pairs that share
    // a first character lie next to each other.
    const gen::Composition &a = gen::kCompose[i - 1], &b = gen::kCompose[i];
    EXPECT_TRUE(a.first < b.first || (a.first == b.first && a.second < b.second)) << i;
  }
  for (size_t i = 1; i < gen::kLowerCount; ++i) EXPECT_GT(gen::kLower[i].codePoint, gen::kLower[i - 1].codePoint);
  // A mapping is a slice of the expansion array, given by start and count. Slices may overlap or
  // be shared, but none may reach past the end.
  for (const gen::LowerMapping& m : gen::kLower) EXPECT_LE(m.start + m.count, gen::kLowerExpansionCount);
}

}  // namespace
}  // namespace ivn::naming

namespace ivn::i18n {
namespace {

// The language and region parts ignore case and accept '_', but "Hant" and "qps-cjk" match only in
// exactly this spelling: "zh-hant" gets 3, not 4. A script subtag outranks the region, so
// "zh-Hans-TW" stays 3 and "zh-Hant-HK" is 4, not 5. "zhx" is no Chinese code, since the whole
// language part has to match.
TEST(Cjk, ScriptAndFaceByLanguageCode) {
  struct Case {
    const char* code;
    uint32_t kind, face;
  };
  const Case cases[] = {
      {"en", 0, 2},         {"", 0, 2},           {"ja", 1, 0},        {"JA-jp", 1, 0},    {"qps-cjk", 1, 0},
      {"qps-CJK", 0, 2},    {"ko", 2, 1},         {"ko_KR", 2, 1},     {"zh", 3, 2},       {"zh-CN", 3, 2},
      {"zh-Hans", 3, 2},    {"zh-hant", 3, 2},    {"zh-Hans-TW", 3, 2}, {"zh-TW", 4, 3},    {"zh_tw", 4, 3},
      {"zh-Hant", 4, 3},    {"zh-Hant-HK", 4, 3}, {"zh-HK", 5, 4},     {"zh_hk", 5, 4},    {"zh-MO", 5, 4},
      {"ZH-mo", 5, 4},      {"zhx", 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CjkScript(c.code), c.kind) << c.code;
    EXPECT_EQ(CjkFaceIndex(CjkScript(c.code)), c.face) << c.code;
  }
  // Kinds beyond 5 get face 2, the same as kind 0, so an unexpected number still leads to an
  // existing choice.
  const std::pair<uint32_t, uint32_t> faces[] = {{0, 2}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 2}, {UINT32_MAX, 2}};
  for (const auto& [kind, face] : faces) EXPECT_EQ(CjkFaceIndex(kind), face) << kind;
}

}  // namespace
}  // namespace ivn::i18n
