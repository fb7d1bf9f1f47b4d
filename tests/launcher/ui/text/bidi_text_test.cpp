// Bidirectional queries: presence of right-to-left text (checked against ICU's
// classes for every code point), base direction and numbers outside isolates,
// and directional runs in visual order.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <random>
#include <string>

#include "launcher/ui/text/unicode_text.h"
#include "rml/string_utilities.h"

namespace Rml {
namespace {

const char* Begin(const std::string& s) { return s.data(); }
const char* End(const std::string& s) { return s.data() + s.size(); }

TEST(BidiText, ContainsRtlFindsEveryRightToLeftClass) {
  for (UChar32 c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UVersionInfo age;
    u_charAge(c, age);
    if (age[0] > 10 || !u_isdefined(c)) continue;  // FriBidi 1.0.8 classifies by Unicode 10
    const UCharDirection d = u_charDirection(c);
    const bool rtl = d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_RIGHT_TO_LEFT_ISOLATE ||
                     d == U_RIGHT_TO_LEFT_EMBEDDING || d == U_RIGHT_TO_LEFT_OVERRIDE;
    const std::string s = "a" + StringUtilities::ToUTF8(Character(c));
    ASSERT_EQ(ContainsRtl(Begin(s), End(s)), rtl) << std::hex << uint32_t(c);
  }
}

TEST(BidiText, DirectionAndNumbersOutsideIsolates) {
  struct Case {
    const char* text;
    int base;  // the direction's number
    bool numbersOnly;
    bool rtl;
  };
  const Case cases[] = {
      {"Hello 123", 1, false, false},
      {"123", 0, true, false},
      {"", 0, false, false},
      {"   ", 0, false, false},
      {"שלום abc", 2, false, true},
      {"12 שלום", 2, false, true},
      {"\u2067שלום\u2069abc", 1, false, true},  // the Hebrew is inside an isolate
      {"\u2069abc", 1, false, false},            // a PDI without an opening isolate
      {"\u2066abc\u2069 12", 0, true, false},    // only a number outside the isolate
      {"\u2066abc\n12", 0, true, false},         // a paragraph separator closes isolates
      {"\u0661\u0662", 0, true, false},          // Arabic-Indic digits are AN
      {"\u202Babc", 1, false, true},             // an embedding is not a strong character
      {"\xFF\xFE" "abc", 1, false, false},       // malformed bytes are skipped
      {"\xD7", 0, false, false},                 // a truncated Hebrew letter
  };
  for (const Case& c : cases) {
    const std::string s = c.text;
    EXPECT_EQ(int(BaseDirection(Begin(s), End(s))), c.base) << c.text;
    EXPECT_EQ(HasNumbersWithoutStrong(Begin(s), End(s)), c.numbersOnly) << c.text;
    EXPECT_EQ(ContainsRtl(Begin(s), End(s)), c.rtl) << c.text;
  }
}

TEST(BidiText, RunsAreInVisualOrder) {
  struct Case {
    const char* text;
    int requested, result;  // the directions' numbers
    Vector<BidiRun> runs;
  };
  const Case cases[] = {
      {"abc אבג", 0, 1, {{0, 4, 0}, {4, 10, 1}}},
      {"abc", 2, 2, {{0, 3, 2}}},
      {"אב 12", 0, 2, {{5, 7, 2}, {0, 5, 1}}},  // digits stay left to right inside
      {"אבג\nabc", 0, 2, {{0, 7, 1}, {7, 10, 0}}},  // each paragraph finds its own base
      {"abc אבג", 2, 2, {{3, 10, 1}, {0, 3, 2}}},  // the space takes the paragraph's direction
      {"abc ", 1, 1, {{0, 4, 0}}},
      {"", 2, 2, {}},
      {"", 0, 1, {}},
  };
  for (const Case& c : cases) {
    const std::string s = c.text;
    Vector<BidiRun> runs = {{9, 9, 9}};  // cleared first
    EXPECT_EQ(int(SplitBidiRuns(Begin(s), End(s), TextDirection(c.requested), runs)), c.result) << c.text;
    EXPECT_EQ(runs, c.runs) << c.text;
  }
}

// Every byte of any text, however malformed, lies in exactly one run.
TEST(BidiText, RunsCoverArbitraryBytes) {
  std::mt19937 rng(34);
  const std::string pieces[] = {"a", "א", "ب", "1", " ", "\n", "\r\n", "\u2067", "\u2069", "\u202E",
                                "\u202C", "(", ")", "\xFF", "\xE2\x80", "\xC0\x80", "\u0661", "."};
  for (int round = 0; round < 500; ++round) {
    std::string s;
    const int n = int(rng() % 40);
    for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    Vector<BidiRun> runs;
    SplitBidiRuns(Begin(s), End(s), TextDirection(rng() % 3), runs);
    std::vector<int> covered(s.size(), 0);
    for (const BidiRun& run : runs) {
      ASSERT_LE(0, run.start);
      ASSERT_LT(run.start, run.end) << s;
      ASSERT_LE(run.end, int32_t(s.size()));
      for (int32_t i = run.start; i < run.end; ++i) ++covered[size_t(i)];
    }
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(covered[i], 1) << "byte " << i << " of round " << round;
  }
}

TEST(BidiText, DeeplyNestedIsolatesStayBounded) {
  std::string s;
  for (int i = 0; i < 10000; ++i) s += "\u2067א";
  Vector<BidiRun> runs;
  EXPECT_EQ(SplitBidiRuns(Begin(s), End(s), TextDirectionAuto, runs), TextDirectionLtr);
  EXPECT_FALSE(runs.empty());
  EXPECT_EQ(BaseDirection(Begin(s), End(s)), TextDirectionAuto);
}

}  // namespace
}  // namespace Rml
