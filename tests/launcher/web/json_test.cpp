/*
 * Drives the JSON parser through its public calls and pins the result down to the exact fault
 * text, byte offset, line and column. Two parameterised tables hold the malformed documents and
 * the raw UTF-8 sequences; the tests after them cover escapes, size, depth and count limits,
 * numbers, the forgiving accessors, moves and the UTF-8 encoder. Failure cases mostly run through
 * one helper that also checks the output value is Null afterwards. Several expected offsets are
 * literals worked out from the limit constants, so changing a limit means recomputing them.
 */
#include "launcher/web/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using ivn::JsonParse;
using ivn::JsonValue;

// Parses text that must be refused and hands back the fault line for comparison. It uses EXPECT
// rather than ASSERT because a gtest ASSERT can only stand in a function returning void. The Null
// check makes each caller also prove that a failed parse leaves no partial tree behind.
std::string parseError(const std::string& text) {
  JsonValue v;
  std::string error;
  EXPECT_FALSE(JsonParse(text, v, &error)) << text;
  EXPECT_EQ(v.kind, JsonValue::Null);
  return error;
}

// Depth 3 gives "[[[]]]", a valid document whose innermost array is empty, so a refusal can only
// come from the depth.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct FaultCase {
  // Becomes the last part of the gtest name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string text;
  const char* fault;  // the whole fault line
};

class JsonFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(JsonFault, ReportsMessageAndPlace) {
  EXPECT_EQ(parseError(GetParam().text), GetParam().fault);
}

// The parser skips these three bytes at the start but still counts them, which is why an "x" right
// behind them is reported at offset 3, column 4.
const std::string kBom = "\xEF\xBB\xBF";

// Offsets count bytes from 0, lines and columns count from 1. In third_line the third line starts
// at offset 12, so the x at offset 19 stands in column 19 - 12 + 1 = 8. Where the place points
// depends on the fault: a bad literal is reported at its first letter, a bad hex digit at the
// first of its four digits (offset 3, although the G is at 5), and a lone surrogate just behind
// its escape (offset 7).
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonFault,
    ::testing::Values(
        FaultCase{"empty", "", "offset 0 (line 1, col 1): empty document"},
        FaultCase{"spaces", "   ", "offset 3 (line 1, col 4): empty document"},
        FaultCase{"bom_only", kBom, "offset 3 (line 1, col 4): empty document"},
        FaultCase{"bom_counts", kBom + "x", "offset 3 (line 1, col 4): unexpected character, expected a value"},
        FaultCase{"trailing", "1 2", "offset 2 (line 1, col 3): trailing characters after the JSON value"},
        FaultCase{"bad_start", "?", "offset 0 (line 1, col 1): unexpected character, expected a value"},
        FaultCase{"literal", "[tru]", "offset 1 (line 1, col 2): invalid literal"},
        FaultCase{"literal_cut", "nul", "offset 0 (line 1, col 1): invalid literal"},
        FaultCase{"literal_glued", "[truex]", "offset 5 (line 1, col 6): expected ',' or ']' in array"},
        FaultCase{"array_trailing_comma", "[1,]", "offset 3 (line 1, col 4): unexpected character, expected a value"},
        FaultCase{"array_open", "[1", "offset 2 (line 1, col 3): unexpected end of input in array"},
        FaultCase{"array_only_open", "[", "offset 1 (line 1, col 2): unexpected end of input, expected a value"},
        FaultCase{"array_separator", "[1:2]", "offset 2 (line 1, col 3): expected ',' or ']' in array"},
        FaultCase{"object_trailing_comma", "{\"a\":1,}", "offset 7 (line 1, col 8): expected a string key"},
        FaultCase{"object_key", "{1:2}", "offset 1 (line 1, col 2): expected a string key"},
        FaultCase{"object_open", "{", "offset 1 (line 1, col 2): unexpected end of input in object"},
        FaultCase{"object_after_value", "{\"a\":1", "offset 6 (line 1, col 7): unexpected end of input in object"},
        FaultCase{"object_colon", "{\"a\" 1}", "offset 5 (line 1, col 6): expected ':' after object key"},
        FaultCase{"object_colon_eof", "{\"a\"", "offset 4 (line 1, col 5): expected ':' after object key"},
        FaultCase{"object_separator", "{\"a\":1;}", "offset 6 (line 1, col 7): expected ',' or '}' in object"},
        FaultCase{"unterminated", "\"abc", "offset 4 (line 1, col 5): unterminated string"},
        FaultCase{"backslash_at_end", "\"\\", "offset 2 (line 1, col 3): unterminated string"},
        FaultCase{"bad_escape", "\"\\x\"", "offset 2 (line 1, col 3): invalid escape sequence"},
        FaultCase{"u_truncated", "\"\\u12", "offset 3 (line 1, col 4): truncated \\u escape"},
        FaultCase{"u_bad_hex", "\"\\u12G4\"", "offset 3 (line 1, col 4): invalid hex digit in \\u escape"},
        FaultCase{"lone_high", "\"\\uD83D\"", "offset 7 (line 1, col 8): lone high surrogate in \\u escape"},
        FaultCase{"high_then_other_escape", "\"\\uD83D\\n\"",
                  "offset 7 (line 1, col 8): lone high surrogate in \\u escape"},
        FaultCase{"high_then_bmp", "\"\\uD83D\\u0041\"",
                  "offset 13 (line 1, col 14): high surrogate not followed by a low surrogate"},
        FaultCase{"lone_low", "\"\\uDC00\"", "offset 7 (line 1, col 8): lone low surrogate in \\u escape"},
        FaultCase{"raw_tab", "\"a\tb\"", "offset 2 (line 1, col 3): unescaped control character in string"},
        FaultCase{"raw_newline", "\"a\nb\"", "offset 2 (line 1, col 3): unescaped control character in string"},
        FaultCase{"leading_zero", "01", "offset 1 (line 1, col 2): leading zeros are not allowed"},
        FaultCase{"negative_leading_zero", "-01", "offset 2 (line 1, col 3): leading zeros are not allowed"},
        FaultCase{"bare_point", "1.", "offset 2 (line 1, col 3): expected a digit after the decimal point"},
        FaultCase{"point_letter", "[1.e5]", "offset 3 (line 1, col 4): expected a digit after the decimal point"},
        FaultCase{"exp_sign_only", "1e+", "offset 3 (line 1, col 4): expected a digit in the exponent"},
        FaultCase{"exp_empty", "[1E]", "offset 3 (line 1, col 4): expected a digit in the exponent"},
        FaultCase{"lone_minus", "-", "offset 1 (line 1, col 2): invalid number"},
        FaultCase{"minus_letter", "-a", "offset 1 (line 1, col 2): invalid number"},
        FaultCase{"plus_sign", "+1", "offset 0 (line 1, col 1): unexpected character, expected a value"},
        FaultCase{"third_line", "{\n  \"a\": 1,\n  \"b\": x\n}",
                  "offset 19 (line 3, col 8): unexpected character, expected a value"},
        FaultCase{"nesting_65", nested(65), "offset 64 (line 1, col 65): nesting too deep"},
        FaultCase{"object_nesting_65", std::string(64, '[') + "{}" + std::string(64, ']'),
                  "offset 64 (line 1, col 65): nesting too deep"}),
    [](const auto& info) { return std::string(info.param.name); });

// Raw UTF-8 inside strings: only shortest forms of scalar values are text.
struct Utf8Case {
  // Used as the gtest name suffix, under the same rules as in the fault table.
  const char* name;
  std::string bytes;  // placed between quotes
  const char* fault;  // nullptr: accepted and copied as is
};

class JsonUtf8 : public ::testing::TestWithParam<Utf8Case> {};

// Wraps the bytes as ["..."], so the sequence starts at offset 2. A fault is expected there even
// when a later byte is the bad one, as in fourth_byte_ascii: the parser reports the start of the
// sequence, not the byte that broke it.
TEST_P(JsonUtf8, ValidatesSequences) {
  const Utf8Case& c = GetParam();
  const std::string doc = "[\"" + c.bytes + "\"]";
  JsonValue v;
  std::string error;
  const bool ok = JsonParse(doc, v, &error);
  if (c.fault == nullptr) {
    // Must be fatal: after a refused parse there is no element whose text could be compared.
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(v.at(0).text, c.bytes);
    return;
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, std::string("offset 2 (line 1, col 3): ") + c.fault);
}

// Splits the refusals by the byte that gives them away. C0, C1, F5 and FF can never start a valid
// sequence, so the lead byte is blamed. E0, ED, F0 and F4 are valid leads that narrow the range of
// the second byte: E0 80 is overlong, ED A0 is a surrogate and F4 90 lies above 10FFFF, so there
// the continuation byte is blamed. The accepted cases sit right beside those edges.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonUtf8,
    ::testing::Values(
        Utf8Case{"two_byte", "\xC3\xA9", nullptr}, Utf8Case{"three_byte", "\xE2\x82\xAC", nullptr},
        Utf8Case{"four_byte", "\xF0\x9F\x98\x80", nullptr}, Utf8Case{"max_scalar", "\xF4\x8F\xBF\xBF", nullptr},
        Utf8Case{"last_before_surrogates", "\xED\x9F\xBF", nullptr},
        Utf8Case{"first_after_surrogates", "\xEE\x80\x80", nullptr},
        Utf8Case{"bare_continuation", "\x80", "invalid UTF-8 lead byte in string"},
        Utf8Case{"overlong_nul", "\xC0\x80", "invalid UTF-8 lead byte in string"},
        Utf8Case{"overlong_c1", "\xC1\xBF", "invalid UTF-8 lead byte in string"},
        Utf8Case{"overlong_three", "\xE0\x80\xAF", "invalid UTF-8 continuation byte in string"},
        Utf8Case{"overlong_four", "\xF0\x8F\xBF\xBF", "invalid UTF-8 continuation byte in string"},
        Utf8Case{"surrogate_high", "\xED\xA0\x80", "invalid UTF-8 continuation byte in string"},
        Utf8Case{"surrogate_low", "\xED\xBF\xBF", "invalid UTF-8 continuation byte in string"},
        Utf8Case{"above_max", "\xF4\x90\x80\x80", "invalid UTF-8 continuation byte in string"},
        Utf8Case{"lead_f5", "\xF5\x80\x80\x80", "invalid UTF-8 lead byte in string"},
        Utf8Case{"lead_ff", "\xFF", "invalid UTF-8 lead byte in string"},
        Utf8Case{"third_byte_ascii", "\xE2\x82\x41", "invalid UTF-8 continuation byte in string"},
        Utf8Case{"fourth_byte_ascii", "\xF0\x9F\x98\x41", "invalid UTF-8 continuation byte in string"}),
    [](const auto& info) { return std::string(info.param.name); });

// Needs its own document without a closing quote: in the table above, the quote after the bytes
// would be read as a bad continuation byte instead of the end of input. Offset 1 is again the lead
// byte.
TEST(JsonUtf8Edge, SequenceCutByEndOfInputIsTruncated) {
  EXPECT_EQ(parseError("\"\xE2\x82"), "offset 1 (line 1, col 2): truncated UTF-8 sequence in string");
}

TEST(JsonStrings, EscapesDecode) {
  JsonValue v;
  ASSERT_TRUE(JsonParse("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u20AC\\uD83D\\uDE00\\u0000x\"", v, nullptr));
  EXPECT_EQ(v.kind, JsonValue::String);
  // The length is given because the text contains a NUL as its 18th byte; without it the expected
  // string would end there. The sum is 8 single bytes + 2 + 3 + 4 + the NUL + x = 19.
  EXPECT_EQ(v.text, std::string("\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0x", 19));
}

TEST(JsonStrings, LengthLimitIsInclusive) {
  // The limit is 1048576 bytes. With the opening quote at offset 0, one byte too many fills
  // offsets 1 to 1048577 and the fault stands at 1048578. In the key case the text starts at
  // offset 2, 1048575 letters end at 1048576, and the two-byte character takes 1048577 and
  // 1048578, so the fault at 1048579 lies behind the whole character, not in its middle.
  const std::string atLimit(ivn::kJsonMaxStringBytes, 'a');
  JsonValue v;
  ASSERT_TRUE(JsonParse("\"" + atLimit + "\"", v, nullptr));
  EXPECT_EQ(v.text.size(), ivn::kJsonMaxStringBytes);
  // One more byte: the fault stands after the last character taken.
  EXPECT_EQ(parseError("\"" + atLimit + "a\""), "offset 1048578 (line 1, col 1048579): string too long");
  // Keys are bounded too, and a multi-byte character that crosses the limit is caught.
  EXPECT_EQ(parseError("{\"" + std::string(ivn::kJsonMaxStringBytes - 1, 'k') + "\xC3\xA9\":1}"),
            "offset 1048579 (line 1, col 1048580): string too long");
}

TEST(JsonLimits, DocumentSizeAtAndAboveLimit) {
  // The 2 leaves room for the quotes, which puts the document exactly on the size limit while its
  // string is far over the string limit.
  std::string doc = "\"" + std::string(ivn::kJsonMaxDocumentBytes - 2, ' ') + "\"";
  ASSERT_EQ(doc.size(), ivn::kJsonMaxDocumentBytes);
  JsonValue v;
  std::string error;
  // Refused for its string length, not its size.
  EXPECT_FALSE(JsonParse(doc, v, &error));
  EXPECT_NE(error.find("string too long"), std::string::npos);

  // With the leading "1" this makes exactly the permitted size, and the white space after the
  // value is accepted. One more space tips it over, and that fault carries byte counts instead of
  // an offset and line.
  std::string spaces(ivn::kJsonMaxDocumentBytes - 1, ' ');
  EXPECT_TRUE(JsonParse("1" + spaces, v, &error)) << error;
  EXPECT_EQ(parseError("1" + spaces + " "), "document too large (4194305 bytes, limit 4194304)");
}

TEST(JsonLimits, NestingAtLimitParses) {
  JsonValue v;
  ASSERT_TRUE(JsonParse(nested(64), v, nullptr));
  const JsonValue* p = &v;
  // The pointer starts on the outermost array, which is level 1, so 63 steps reach level 64. Had
  // the tree been shallower, at(0) would have ended on the shared Null and the Array check below
  // would fail.
  for (int i = 1; i < 64; ++i) p = &p->at(0);
  EXPECT_EQ(p->kind, JsonValue::Array);
  EXPECT_EQ(p->size(), 0u);
  // A deep prefix is refused without reading the rest.
  EXPECT_EQ(parseError(std::string(100000, '[')), "offset 64 (line 1, col 65): nesting too deep");
}

// Builds an array of count zeros: 3 gives "[0,0,0]" and 0 gives "[]". Element i stands at offset 1
// + 2 * i, which the fault offset in the next test relies on.
std::string zeros(size_t count) {
  std::string doc = "[";
  for (size_t i = 0; i < count; ++i) doc += i ? ",0" : "0";
  return doc + "]";
}

TEST(JsonLimits, ValueCountCountsContainersAndElements) {
  JsonValue v;
  // The array itself takes one of the permitted values, which leaves room for one element fewer
  // than the limit.
  ASSERT_TRUE(JsonParse(zeros(ivn::kJsonMaxValues - 1), v, nullptr));
  EXPECT_EQ(v.size(), ivn::kJsonMaxValues - 1);
  // The failing element is the 262,144th: its digit stands at 1 + 2 * 262143.
  EXPECT_EQ(parseError(zeros(ivn::kJsonMaxValues)), "offset 524287 (line 1, col 524288): too many values in document");
  // Keys do not count, member values do.
  std::string obj = "{";
  // Together with the object this reaches the limit exactly, so counting even one key would make
  // the parse fail. The repeated key is no obstacle, since each duplicate is kept as its own
  // member. The text is about 1.5 MB, well below the document size limit.
  for (size_t i = 0; i < ivn::kJsonMaxValues - 1; ++i) obj += (i ? ",\"k\":0" : "\"k\":0");
  obj += "}";
  EXPECT_TRUE(JsonParse(obj, v, nullptr));
}

TEST(JsonNumbers, Values) {
  struct Case {
    const char* text;
    double value;
  };
  // Besides plain forms, this covers more digits than a double can hold, a result too small to
  // represent (1e-400 becomes 0, not a fault) and an exponent padded with zeros, which must still
  // count as 1 and give 10.
  const Case cases[] = {
      {"0", 0},         {"-12", -12},       {"3.25", 3.25},           {"1e3", 1000},
      {"2E-2", 0.02},   {"1.5e+2", 150},    {"123456789012345678901234", 1.2345678901234568e23},
      {"0.000001", 1e-6}, {"1e308", 1e308}, {"1e-400", 0},            {"5e-324", 5e-324},
      {"1e00000000000000000000000001", 10},
  };
  for (const Case& c : cases) {
    JsonValue v;
    ASSERT_TRUE(JsonParse(c.text, v, nullptr)) << c.text;
    EXPECT_EQ(v.kind, JsonValue::Number);
    EXPECT_DOUBLE_EQ(v.number, c.value) << c.text;
  }
  JsonValue v;
  ASSERT_TRUE(JsonParse("-0", v, nullptr));
  // Negative zero compares equal to 0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(v.number));
  EXPECT_EQ(v.number, 0);
  // A number too large for a double is accepted as infinity. Its integer reading falls back to the
  // default, because converting an infinite double to an integer is undefined in C++.
  ASSERT_TRUE(JsonParse("1e400", v, nullptr));
  EXPECT_TRUE(std::isinf(v.number));
  EXPECT_EQ(v.intOr(7), 7);
  ASSERT_TRUE(JsonParse("-1e400", v, nullptr));
  EXPECT_EQ(v.number, -HUGE_VAL);
}

TEST(JsonAccessors, IntOrTruncatesWithinRange) {
  struct Case {
    const char* text;
    int64_t expect;
  };
  // Truncation goes toward zero, so -3.9 gives -3 and not -4. An int64_t ends near 9.22e18: 9.2e18
  // still converts, while 1e19 and -1e19 yield the fallback 99. Strings and booleans are not
  // converted, not even "5".
  const Case cases[] = {{"3.9", 3}, {"-3.9", -3}, {"1e19", 99}, {"-1e19", 99}, {"9.2e18", 9200000000000000000},
                        {"\"5\"", 99}, {"true", 99}};
  for (const Case& c : cases) {
    JsonValue v;
    ASSERT_TRUE(JsonParse(c.text, v, nullptr));
    EXPECT_EQ(v.intOr(99), c.expect) << c.text;
  }
}

TEST(JsonAccessors, DuplicateKeysKeepOrderAndLastWins) {
  JsonValue v;
  ASSERT_TRUE(JsonParse("{\"a\":1,\"b\":true,\"a\":2}", v, nullptr));
  // Duplicates stay separate members: the size counts all three, positions follow the document,
  // and lookup by key picks the later "a" with value 2 while position 0 still holds 1.
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v.get("a").numberOr(0), 2);
  EXPECT_EQ(v.at(0).numberOr(0), 1);
  EXPECT_TRUE(v.get("b").boolOr(false));
  EXPECT_EQ(v.members[2].key, "a");
}

TEST(JsonAccessors, KeysCompareByteForByte) {
  JsonValue v;
  ASSERT_TRUE(JsonParse("{\"a\\u0000b\":1,\"a\":2,\"A\":3}", v, nullptr));
  EXPECT_EQ(v.get("a").numberOr(0), 2);  // strlen stops at the NUL, so only "a" matches
  EXPECT_EQ(v.get("A").numberOr(0), 3);
  // A null key counts as a miss and yields a Null value.
  EXPECT_EQ(v.get(nullptr).kind, JsonValue::Null);
}

TEST(JsonAccessors, MissesGiveSharedNull) {
  JsonValue arr, num;
  ASSERT_TRUE(JsonParse("[1,2,3]", arr, nullptr));
  ASSERT_TRUE(JsonParse("4", num, nullptr));
  // Covers a key asked of an array, an index past the end, a key and an index asked of a number,
  // and a chained lookup. The chain works because a miss returns a reference to a real Null value
  // rather than a null pointer.
  const JsonValue* misses[] = {&arr.get("x"), &arr.at(5), &num.get("x"), &num.at(0), &arr.at(0).get("y")};
  for (const JsonValue* m : misses) {
    // Compares addresses: a miss must return the one shared object, not some other Null value.
    EXPECT_EQ(m, &ivn::JsonNull());
    // The fallback is true so that a Null read as plain false would be noticed.
    EXPECT_TRUE(m->boolOr(true));
    EXPECT_EQ(m->stringOr("dflt"), "dflt");
    EXPECT_EQ(m->size(), 0u);
  }
  EXPECT_EQ(num.size(), 0u);
  EXPECT_EQ(num.stringOr("s"), "s");
  EXPECT_EQ(arr.numberOr(1.5), 1.5);
}

TEST(JsonParse, FailureLeavesNullEvenAfterEarlierTree) {
  JsonValue v;
  // Fills the value first, so the failing parse below has an old tree to clear away.
  ASSERT_TRUE(JsonParse("{\"a\":[1,2,{\"b\":\"c\"}]}", v, nullptr));
  ASSERT_EQ(v.kind, JsonValue::Object);
  // Preset so the exact comparison below shows that the fault replaces earlier text instead of
  // being added to it.
  std::string error = "stale";
  EXPECT_FALSE(JsonParse("{\"a\":[1,2,{\"b\":}]}", v, &error));
  EXPECT_EQ(v.kind, JsonValue::Null);
  EXPECT_TRUE(v.members.empty());
  EXPECT_EQ(error, "offset 15 (line 1, col 16): unexpected character, expected a value");
  // Parsing "null" leaves the same kind as a failure does, so only the return value and the
  // emptied error text tell the two apart.
  EXPECT_TRUE(JsonParse("null", v, &error));
  EXPECT_TRUE(error.empty());
}

TEST(JsonParse, WhitespaceAndTree) {
  JsonValue v;
  ASSERT_TRUE(JsonParse(kBom + " \t\r\n{ \"k\" : [ true , false , null , \"s\" ] }\n", v, nullptr));
  const JsonValue& k = v.get("k");
  // Fixing the size first matters for the third element: a missing element would also read as
  // Null.
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k.at(0).kind, JsonValue::Boolean);
  EXPECT_EQ(k.at(0).boolean, 1);
  EXPECT_EQ(k.at(1).boolean, 0);
  EXPECT_EQ(k.at(2).kind, JsonValue::Null);
  EXPECT_EQ(k.at(3).stringOr(""), "s");
  // Form feed and vertical tab are not JSON white space.
  EXPECT_FALSE(JsonParse("\f1", v, nullptr));
  EXPECT_FALSE(JsonParse("1\v", v, nullptr));
}

TEST(JsonValueMove, SourceIsLeftNull) {
  JsonValue v;
  ASSERT_TRUE(JsonParse("[\"x\",{\"a\":1}]", v, nullptr));
  JsonValue moved(std::move(v));
  EXPECT_EQ(moved.size(), 2u);
  // Reading v after the move is intended: the class promises a Null source with empty containers,
  // which goes beyond the unspecified state the standard library usually leaves.
  EXPECT_EQ(v.kind, JsonValue::Null);
  EXPECT_TRUE(v.elements.empty());
  JsonValue target;
  // The target starts with a string so the move assignment has old content to replace with another
  // kind.
  ASSERT_TRUE(JsonParse("\"old\"", target, nullptr));
  target = std::move(moved);
  EXPECT_EQ(target.at(1).get("a").numberOr(0), 1);
  EXPECT_EQ(moved.kind, JsonValue::Null);
  EXPECT_TRUE(moved.text.empty());
}

TEST(JsonAppendUtf8, EncodesEachLengthBoundary) {
  struct Case {
    uint32_t cp;
    std::string bytes;
  };
  // Takes both sides of each change in length: 7F and 80, 7FF and 800, FFFF and 10000, then the
  // highest code point. For example 80 becomes C2 80: C0 plus the upper bits (80 >> 6 = 2), then
  // 80 plus the lower six bits. Zero needs the count constructor, since a literal would give an
  // empty string.
  const Case cases[] = {{0x00, std::string(1, '\0')}, {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
                        {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
                        {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const Case& c : cases) {
    // Existing text shows that the encoder appends and does not overwrite.
    std::string s = "p";
    ivn::appendUtf8(s, c.cp);
    EXPECT_EQ(s, "p" + c.bytes) << std::hex << c.cp;
  }
}

}  // namespace
