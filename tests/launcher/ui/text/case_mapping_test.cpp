// Case mapping: the hand-kept tables against ICU on every code point of their
// rows, the one-to-many and Turkic cases of the append operations.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>

#include "launcher/ui/text/unicode_text.h"
#include "rml/string_utilities.h"

namespace Rml {
namespace {

// Compares the case mapping of the UI text code with ICU, which serves as the reference. The
// single code point functions are checked over the rows below, and the append operations on whole
// strings through the helpers Upper and Lower. The append operations follow the locale given to
// SetTextLocale, which is global, so each test that sets it ends by going back to "en".
struct Rows {
  char32_t first, last;
};

// The ranges the tables list (below U+0100 every code point is listed).
constexpr Rows UpperRows[] = {
    {0x0000, 0x00FF}, {0x0100, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177}, {0x0179, 0x017F},
    {0x01A1, 0x01A1}, {0x01B0, 0x01B0}, {0x01CD, 0x01DD}, {0x01DE, 0x01EF}, {0x01F9, 0x01FF},
    {0x0200, 0x021F}, {0x0222, 0x0233}, {0x03AC, 0x03CE}, {0x0430, 0x045F}, {0x0460, 0x0481},
    {0x048A, 0x04BF}, {0x04C1, 0x04CF}, {0x04D0, 0x052F}, {0x0561, 0x0586}, {0x1E00, 0x1E95},
    {0x1EA0, 0x1EFF}, {0xFF41, 0xFF5A},
};
// Both ends of a row are included. The rows differ from the upper ones where a pair lies apart:
// U+0178 lowers to U+00FF, so it belongs here, while the neighbouring upper row starts at U+0179.
constexpr Rows LowerRows[] = {
    {0x0000, 0x00FF}, {0x0100, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177}, {0x0178, 0x017E},
    {0x018E, 0x018E}, {0x01A0, 0x01A0}, {0x01AF, 0x01AF}, {0x01CD, 0x01DC}, {0x01DE, 0x01EF},
    {0x01F8, 0x01FF}, {0x0200, 0x021F}, {0x0222, 0x0233}, {0x0386, 0x0386}, {0x0388, 0x038A},
    {0x038C, 0x038C}, {0x038E, 0x038F}, {0x0391, 0x03A1}, {0x03A3, 0x03AB}, {0x0400, 0x042F},
    {0x0460, 0x0481}, {0x048A, 0x04BF}, {0x04C0, 0x04CE}, {0x04D0, 0x052F}, {0x0531, 0x0556},
    {0x1E00, 0x1E95}, {0x1E9E, 0x1E9E}, {0x1EA0, 0x1EFF}, {0xFF21, 0xFF3A},
};

// ICU's u_toupper and u_tolower are the simple mappings, one code point to one and without a
// locale, which is what the functions under test return. A caseless code point inside a row must
// come back unchanged.
TEST(CaseMapping, TablesAgreeWithIcuOnEveryListedRow) {
  for (Rows row : UpperRows)
    for (char32_t c = row.first; c <= row.last; ++c)
      EXPECT_EQ(char32_t(ToUpperCodepoint(Character(c))), char32_t(u_toupper(UChar32(c)))) << std::hex << uint32_t(c);
  for (Rows row : LowerRows)
    for (char32_t c = row.first; c <= row.last; ++c)
      EXPECT_EQ(char32_t(ToLowerCodepoint(Character(c))), char32_t(u_tolower(UChar32(c)))) << std::hex << uint32_t(c);
}

TEST(CaseMapping, UnlistedCodePointsMapToThemselves) {
  // U+0138 and U+0149 are the gaps between neighbouring rows, where a row one too long would show.
  // U+110000 lies past the last code point and must still come back as it is.
  for (char32_t c : {0x0138u, 0x0149u, 0x05D0u, 0x0E01u, 0x4E00u, 0x1F600u, 0x110000u}) {
    EXPECT_EQ(ToUpperCodepoint(Character(c)), Character(c)) << std::hex << uint32_t(c);
    EXPECT_EQ(ToLowerCodepoint(Character(c)), Character(c)) << std::hex << uint32_t(c);
  }
}

// Goes code point by code point and lets each append as many as it needs, so the result can be
// longer than the input.
std::string Upper(const std::string& text) {
  std::string out;
  for (StringIteratorU8 it(text); it; ++it) AppendUppercase(out, *it);
  return out;
}
std::string Lower(const std::string& text) {
  std::string out;
  for (StringIteratorU8 it(text); it; ++it) AppendLowercase(out, *it);
  return out;
}

// Maps the whole string with ICU's full rules for the given locale, whatever SetTextLocale says.
// ICU calls do nothing once the status holds an error, so the one check at the end covers all
// three. A text that needs more than 64 UTF-16 units ends in such an error.
std::string IcuUpper(const std::string& text, const char* locale) {
  UChar in[64], out[64];
  int32_t inLength = 0, outLength = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(in, 64, &inLength, text.c_str(), int32_t(text.size()), &status);
  outLength = u_strToUpper(out, 64, in, inLength, locale, &status);
  char utf8[256];
  int32_t utf8Length = 0;
  u_strToUTF8(utf8, 256, &utf8Length, out, outLength, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  return std::string(utf8, size_t(utf8Length));
}

TEST(CaseMapping, SharpSIsOneToManyOnlyWhenAppended) {
  EXPECT_EQ(Upper("straße"), "STRASSE");
  EXPECT_EQ(Upper("straße"), IcuUpper("straße", "en"));
  // A function that returns one code point cannot give "SS", so the letter stays itself here.
  EXPECT_EQ(ToUpperCodepoint(Character(0x00DF)), Character(0x00DF));
}

TEST(CaseMapping, SigmaAndDottedCapitalsInEveryLocale) {
  EXPECT_EQ(ToUpperCodepoint(Character(0x03C2)), Character(0x03A3));
  EXPECT_EQ(ToLowerCodepoint(Character(0x03A3)), Character(0x03C3));
  for (const char* tag : {"en", "tr"}) {
    SetTextLocale(tag);
    // One plain letter in both locales. Unicode's full mapping outside Turkic languages would add
    // a combining dot, U+0307, so ICU is not used as the reference here.
    EXPECT_EQ(Lower("\u0130"), "i") << tag;
    EXPECT_EQ(Upper("\u0131"), "I") << tag;
  }
  SetTextLocale("en");
}

TEST(CaseMapping, TextLocaleSwitchesTurkicCasing) {
  struct Case {
    const char* tag;
    bool turkic;
  };
  // Only the first part of the tag counts, up to "-" or "_" and in either case. So "trk" is
  // another language, "-tr" has an empty first part, and in "ru-TR" the TR is a region.
  const Case cases[] = {
      {"tr-TR", true}, {"AZ", true}, {"tr_CY", true}, {"Tr", true}, {"az-Latn-AZ", true},
      {"en", false},   {"trk", false}, {"", false},  {"-tr", false}, {"ru-TR", false},
  };
  for (const Case& c : cases) {
    SetTextLocale(c.tag);
    EXPECT_EQ(IsTurkicLocale(), c.turkic) << c.tag;
    EXPECT_EQ(Upper("i"), c.turkic ? "\u0130" : "I") << c.tag;
    EXPECT_EQ(Lower("I"), c.turkic ? "\u0131" : "i") << c.tag;
  }
  SetTextLocale("tr-TR");
  EXPECT_EQ(Upper("istanbul"), IcuUpper("istanbul", "tr"));
  SetTextLocale("en");
}

}  // namespace
}  // namespace Rml
