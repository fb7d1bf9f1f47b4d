// UTF-8 at the OS boundary: DecodeUTF8 keeps what precedes the first invalid
// sequence (overlong forms, encoded surrogates and values past U+10FFFF included),
// EncodeUTF8 writes pairs as four bytes and lone surrogates as three.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/str.h"
#include "tests/engine/base/str_test_support.h"

namespace OV {
namespace {

using ov_test::S8;
using ov_test::U;

struct DecodeCase {
  const char* name;
  const char* bytes;
  std::u16string expected;
};

TEST(Utf8Decode, ValidSequences) {
  const DecodeCase kCases[] = {
      {"ascii", "plain", u"plain"},
      {"controls", "\x01\x7F", u"\x01\x7F"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"smallest two bytes", "\xC2\x80", u"\u0080"},
      {"largest two bytes", "\xDF\xBF", u"\u07FF"},
      {"smallest three bytes", "\xE0\xA0\x80", u"\u0800"},
      {"euro", "\xE2\x82\xAC", u"\u20AC"},
      {"below the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"above the surrogates", "\xEE\x80\x80", u"\uE000"},
      {"byte-order mark", "\xEF\xBB\xBF", u"\uFEFF"},
      {"largest three bytes", "\xEF\xBF\xBF", u"\uFFFF"},
      {"emoji", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"smallest four bytes", "\xF0\x90\x80\x80", u"\U00010000"},
      {"largest scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", u"a\u00E9\u20AC\U0001F600z"},
  };
  for (const DecodeCase& c : kCases) EXPECT_EQ(U(DecodeUTF8(c.bytes)), c.expected) << c.name;
}

TEST(Utf8Decode, MalformedInputStopsAndKeepsThePrefix) {
  const DecodeCase kCases[] = {
      {"lone lead", "\xE9", u""},
      {"missing continuation", "a\xC3" "b", u"a"},
      {"stray continuation", "ab\x80" "cd", u"ab"},
      {"continuation as lead", "\xBF", u""},
      {"cut three-byte", "a\xE2\x82", u"a"},
      {"cut four-byte", "a\xF0\x9F\x98", u"a"},
  };
  for (const DecodeCase& c : kCases) EXPECT_EQ(U(DecodeUTF8(c.bytes)), c.expected) << c.name;
}

// Each of these decodes, under a lenient reader, to a character that path and
// name checks look for ('/', '.', a terminator, a surrogate): none may get through.
TEST(Utf8Decode, RejectsOverlongSurrogateAndOutOfRangeForms) {
  const DecodeCase kCases[] = {
      {"overlong zero", "x\xC0\x80y", u"x"},
      {"overlong slash, two bytes", "a\xC0\xAF" "b", u"a"},
      {"overlong dot, two bytes", "a\xC0\xAE" "b", u"a"},
      {"overlong 0x7F", "a\xC1\xBF", u"a"},
      {"overlong U+0001, three bytes", "a\xE0\x80\x81", u"a"},
      {"overlong slash, three bytes", "a\xE0\x80\xAF", u"a"},
      {"overlong U+07FF", "a\xE0\x9F\xBF", u"a"},
      {"overlong zero, four bytes", "a\xF0\x80\x80\x80", u"a"},
      {"overlong slash, four bytes", "a\xF0\x80\x80\xAF", u"a"},
      {"overlong U+FFFF", "a\xF0\x8F\xBF\xBF", u"a"},
      {"high surrogate", "a\xED\xA0\x80", u"a"},
      {"high surrogate of a pair", "a\xED\xA0\xBD\xED\xB8\x80", u"a"},
      {"low surrogate", "a\xED\xBF\xBF", u"a"},
      {"past U+10FFFF", "a\xF4\x90\x80\x80" "b", u"a"},
      {"largest four-byte value", "a\xF7\xBF\xBF\xBF", u"a"},
      {"lead F8", "a\xF8\x88\x80\x80\x80", u"a"},
      {"lead FC", "a\xFC\x84\x80\x80\x80\x80", u"a"},
      {"lead FE", "a\xFE", u"a"},
      {"lead FF", "a\xFF\x80\x80\x80", u"a"},
  };
  for (const DecodeCase& c : kCases) EXPECT_EQ(U(DecodeUTF8(c.bytes)), c.expected) << c.name;
}

TEST(Utf8Decode, ByteLimit) {
  EXPECT_EQ(U(DecodeUTF8("abc", 2)), u"ab");
  EXPECT_EQ(U(DecodeUTF8("a\xC3\xA9", 2)), u"a");  // the limit cuts the sequence
  EXPECT_EQ(U(DecodeUTF8("a\0b", 3)), u"a");       // a terminator still stops
  EXPECT_EQ(U(DecodeUTF8("abc", 0)), u"");
  EXPECT_EQ(U(DecodeUTF8("abc", -1)), u"");
  EXPECT_EQ(DecodeUTF8(nullptr).data(), nullptr);
  EXPECT_EQ(DecodeUTF8(nullptr, 5).data(), nullptr);
  EXPECT_EQ(DecodeUTF8("").data(), nullptr);
}

TEST(Utf8Decode, ResultGrowsByTheAppendRule) {
  EXPECT_EQ(DecodeUTF8("a").capacity(), 16);
  EXPECT_EQ(DecodeUTF8("0123456789abcdefg").capacity(), 24);
}

TEST(Utf8Encode, UnitsAndSurrogates) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string expected;
  };
  const Case kCases[] = {
      {"ascii", u"ab", "ab"},
      {"two bytes", u"\u00E9", "\xC3\xA9"},
      {"largest two bytes", u"\u07FF", "\xDF\xBF"},
      {"smallest three bytes", u"\u0800", "\xE0\xA0\x80"},
      {"largest unit", u"\uFFFF", "\xEF\xBF\xBF"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"largest pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lone low surrogate", u"\xDC00", "\xED\xB0\x80"},
      {"lone high surrogate at the end", u"a\xD83D", "a\xED\xA0\xBD"},
      {"high surrogate before a letter", u"\xD83D" "A", "\xED\xA0\xBD" "A"},  // the letter survives
      {"two high surrogates", u"\xD83D\xD83D\xDE00", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : kCases) {
    Str s;
    for (char16_t u : c.units) s += u;
    EXPECT_EQ(S8(EncodeUTF8(s)), c.expected) << c.name;
  }
  EXPECT_EQ(EncodeUTF8(Str(u"abc")).capacity(), 4);  // reserved for the length
  EXPECT_EQ(EncodeUTF8(EmptyStr).data(), nullptr);
}

// Everything the encoder writes for scalar values, the decoder must read back.
TEST(Utf8RoundTrip, EveryBmpUnitAndSamplePairs) {
  Str all;
  for (uint32_t u = 1; u <= 0xFFFF; ++u)
    if (u < 0xD800 || u > 0xDFFF) all += char16_t(u);
  for (uint32_t cp : {0x10000u, 0x1F600u, 0x2A6D6u, 0xE0001u, 0x10FFFFu}) {
    all += char16_t(0xD800 + ((cp - 0x10000) >> 10));
    all += char16_t(0xDC00 + (cp & 0x3FF));
  }
  const Str8 bytes = EncodeUTF8(all);
  const Str back = DecodeUTF8(bytes.text(), bytes.length());
  ASSERT_EQ(back.length(), all.length());
  EXPECT_TRUE(U(back) == U(all));
}

// --- OS names ---

// Bytes that are no part of a character become lone units U+DC80-U+DCFF and
// go back to the same bytes, so every name the OS gives round-trips exactly.
TEST(OSName, InvalidBytesAreKeptAndGoBackWhole) {
  const DecodeCase kCases[] = {
      {"UTF-8 as it is", "caf\xC3\xA9/\xF0\x9F\x98\x80", u"caf\u00E9/\U0001F600"},
      {"a Latin-1 byte", "caf\xE9/x", u"caf\xDCE9/x"},
      {"stray continuation", "a\x80" "b", u"a\xDC80" u"b"},
      {"cut sequence", "\xE2\x82", u"\xDCE2\xDC82"},
      {"overlong slash stays bytes", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"encoded surrogate", "\xED\xB3\xA9", u"\xDCED\xDCB3\xDCA9"},
      {"F8 and FF", "\xF8\xFF", u"\xDCF8\xDCFF"},
  };
  for (const DecodeCase& c : kCases) {
    Str name = DecodeOSName(c.bytes);
    EXPECT_EQ(U(name), c.expected) << c.name;
    EXPECT_EQ(S8(EncodeOSName(name)), std::string(c.bytes)) << c.name;
    EXPECT_EQ(S8(PosixPathUTF8(name)), std::string(c.bytes)) << c.name;
  }
  EXPECT_EQ(DecodeOSName(nullptr).length(), 0);
}

// Only lone units of the escape range become bytes; pairs and other lone
// surrogates encode as UTF-8 does.
TEST(OSName, EncodingLeavesPairsAndOtherSurrogatesAlone) {
  EXPECT_EQ(S8(EncodeOSName(Str(u"\U0001F600"))), "\xF0\x9F\x98\x80");
  EXPECT_EQ(S8(EncodeOSName(Str(u"\xD800x"))), "\xED\xA0\x80x");
  EXPECT_EQ(S8(EncodeOSName(Str(u"\xDC7F"))), "\xED\xB1\xBF");
  EXPECT_EQ(S8(EncodeUTF8(Str(u"\xDCE9"))), "\xED\xB3\xA9") << "EncodeUTF8 keeps the unit";
}

}  // namespace
}  // namespace OV
