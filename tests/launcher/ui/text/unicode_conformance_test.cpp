// The text helpers against Unicode 16.0's own test files: every line of
// GraphemeBreakTest, the lines of LineBreakTest made only of CJK code points,
// the bidirectional class of every code point DerivedBidiClass lists, and
// every case of BidiCharacterTest through the FriBidi wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "launcher/ui/text/bidi_algorithm.h"
#include "launcher/ui/text/unicode_text.h"
#include "rml/string_utilities.h"
#include "tests/launcher/ui/text/ucd_files.h"
#include "tests/support/code_points_text.h"

namespace Rml {
namespace {

using ucdtest::Hex;
using ucdtest::UcdFile;

// Checks the grapheme, CJK line break and bidi helpers against the Unicode data files and short
// hand-written tables. Each data file arrives as a flat stream of strings, keys and values mixed,
// so every data test rebuilds its records with a little state kept between strings. Expected and
// actual results meet in UTF-8 byte offsets for clusters and in code point indexes for bidi. Data
// tests skip when the files are absent, while the hand-written tables run regardless. The expected
// totals keep a parser that finds too little from passing unnoticed.
constexpr std::string_view Break = "\u00F7", NoBreak = "\u00D7";

// One line of a break test: "÷ 0020 × 0308 ÷".
struct BreakLine {
  std::vector<char32_t> codePoints;
  // An entry is true where a break is allowed, so entry i describes the gap between code points i
  // - 1 and i.
  std::vector<bool> breakBefore;  // one per code point, then one for the end
};

// Splits the line at spaces and sorts the tokens into two lists without checking that they
// alternate. "÷ 0020 × 0308 ÷" gives the code points {0x20, 0x308} and the breaks {true, false,
// true}.
BreakLine ParseBreakLine(std::string_view line) {
  BreakLine out;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    // The last token has no space after it; it runs to the end of the line, and the step to end +
    // 1 then ends the loop.
    if (end == std::string_view::npos) end = line.size();
    const std::string_view token = line.substr(start, end - start);
    // The marks are compared as whole UTF-8 strings. Whatever else is not empty must be
    // hexadecimal, and the empty token between two adjacent spaces is dropped because Hex throws
    // on it.
    if (token == Break || token == NoBreak) out.breakBefore.push_back(token == Break);
    else if (!token.empty()) out.codePoints.push_back(Hex(token));
    start = end + 1;
  }
  return out;
}

std::string Utf8(const std::vector<char32_t>& codePoints) {
  std::string out;
  for (char32_t c : codePoints) out += StringUtilities::ToUTF8(Character(c));
  return out;
}

// The break lines of a test file (its first string is the list's name).
std::vector<BreakLine> BreakLines(const UcdFile& file) {
  std::vector<BreakLine> lines;
  bool named = false;
  file.forEachString([&](std::string_view s) {
    if (named) lines.push_back(ParseBreakLine(s));
    named = true;
  });
  return lines;
}

std::string Show(const std::vector<char32_t>& codePoints) { return ovtest::ShowCodePoints(codePoints); }

// --- Grapheme clusters ---

TEST(UnicodeConformance, GraphemeBreakTestEveryLine) {
  UcdFile file("auxiliary/GraphemeBreakTest.json");
  REQUIRE_UCD(file);
  const std::vector<BreakLine> lines = BreakLines(file);
  ASSERT_EQ(lines.size(), 1093u);
  size_t failures = 0;
  for (const BreakLine& line : lines) {
    // The loop below reads breakBefore one place past the last code point, so a line with a
    // missing mark must stop the test here.
    ASSERT_EQ(line.breakBefore.size(), line.codePoints.size() + 1);
    Vector<int32_t> expected;
    int32_t offset = 0;
    // The extra pass records the end of the text. The offset is noted before it moves past the
    // code point: for ÷ 0020 × 0308 ÷ the sizes are 1 and 2 bytes, giving {0, 3}.
    for (size_t i = 0; i <= line.codePoints.size(); ++i) {
      if (line.breakBefore[i]) expected.push_back(offset);
      if (i < line.codePoints.size()) offset += int32_t(StringUtilities::ToUTF8(Character(line.codePoints[i])).size());
    }
    const std::string text = Utf8(line.codePoints);
    Vector<int32_t> boundaries;
    GraphemeClusterBoundaries(text.data(), text.data() + text.size(), boundaries);
    if (boundaries == expected) continue;
    // Only the first 20 mismatches are printed, but all are counted, so the check after the loop
    // reports the full number.
    if (++failures <= 20) ADD_FAILURE() << Show(line.codePoints);
  }
  EXPECT_EQ(failures, 0u) << "of " << lines.size() << " lines";
}

// The pair test sees no context: it joins what the full rules join wherever
// the pair alone decides, and never cuts a pair the full rules join.
TEST(UnicodeConformance, GraphemePairTestNeverCutsAClusterOfTheTestFile) {
  UcdFile file("auxiliary/GraphemeBreakTest.json");
  REQUIRE_UCD(file);
  for (const BreakLine& line : BreakLines(file)) {
    for (size_t i = 1; i < line.codePoints.size(); ++i) {
      // The check is one-sided: gaps where the file breaks are passed over, as the pair test may
      // join there for want of context.
      if (line.breakBefore[i]) continue;
      EXPECT_TRUE(ContinuesGraphemeCluster(Character(line.codePoints[i - 1]), Character(line.codePoints[i])))
          << Show(line.codePoints) << " at " << i;
    }
  }
}

TEST(Grapheme, BoundariesOfTexts) {
  struct Case {
    const char* text;
    Vector<int32_t> boundaries;
  };
  // Boundaries are byte offsets and include both ends, which coincide in the empty text and are
  // listed once. In the virama case "a" takes 1 byte and the virama 3, so the cluster ends at 4
  // and the last letter at 7. The literal with \xFF is split in two because the "a" would
  // otherwise be read as another hex digit of the escape.
  const Case cases[] = {
      {"", {0}},
      {"ab", {0, 1, 2}},
      {"\r\n", {0, 2}},
      {"\u1100\u1161\u11A8", {0, 9}},                        // a Hangul syllable from its jamo
      {"\U0001F44D\U0001F3FD!", {0, 8, 9}},                  // thumbs up with a skin tone
      {"\U0001F469\u200D\U0001F4BB", {0, 11}},               // a ZWJ sequence
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {0, 8, 16}},  // two flags
      {"\u0915\u094D\u0937", {0, 9}},                        // a Devanagari conjunct
      {"a\u094D\u0937", {0, 4, 7}},                          // a virama without a consonant before it
      {"\xFF" "a", {0, 1, 2}},                               // a malformed byte is a code point of its own
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    // The stale 99 shows that the function replaces the vector's contents instead of appending to
    // them.
    Vector<int32_t> boundaries = {99};
    GraphemeClusterBoundaries(text.data(), text.data() + text.size(), boundaries);
    EXPECT_EQ(boundaries, c.boundaries) << ::testing::PrintToString(text);
  }
}

// --- Line breaks ---

bool IsCjk(char32_t c) {
  // Both ends of a range are included. These ranges select the lines of the line break test, so a
  // change here can also change the count of 66 expected there.
  constexpr std::array<std::pair<char32_t, char32_t>, 10> ranges = {{
      {0x2E80, 0x2FDF}, {0x3000, 0x30FF}, {0x3100, 0x312F}, {0x31F0, 0x31FF}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0x20000, 0x3FFFF},
  }};
  return std::any_of(ranges.begin(), ranges.end(), [c](auto r) { return c >= r.first && c <= r.second; });
}

TEST(UnicodeConformance, LineBreakTestLinesOfCjkOnly) {
  UcdFile file("auxiliary/LineBreakTest.json");
  REQUIRE_UCD(file);
  size_t cjkLines = 0, failures = 0;
  for (const BreakLine& line : BreakLines(file)) {
    // One code point outside the ranges drops the whole line. The empty check is needed because
    // all_of is true for an empty list.
    if (line.codePoints.empty() || !std::all_of(line.codePoints.begin(), line.codePoints.end(), IsCjk)) continue;
    ++cjkLines;
    bool agrees = true;
    // Starting at 1 leaves out the marks at the two ends of the line, which have no pair to ask
    // about.
    for (size_t i = 1; i < line.codePoints.size(); ++i)
      agrees = agrees && CanBreakCjk(Character(line.codePoints[i - 1]), Character(line.codePoints[i])) == line.breakBefore[i];
    if (agrees) continue;
    ++failures;
    ADD_FAILURE() << Show(line.codePoints);
  }
  EXPECT_EQ(cjkLines, 66u);
  EXPECT_EQ(failures, 0u);
}

TEST(LineBreakRules, NeverInsideACharacter) {
  struct Case {
    char32_t previous, next;
  };
  const Case cases[] = {
      {0x304B, 0x3099},   // kana + combining voiced sound mark
      {0x30CF, 0x309A},   // kana + semi-voiced sound mark
      {0x8FBB, 0xFE00},   // ideograph + variation selector
      {0x845B, 0xE0100},  // ideograph + ideographic variation selector
      {0x4E00, 0x302A},   // ideograph + tone mark
      {0x4E00, 0x302F},
      {0x4E00, 0x0301},   // any combining mark
      {0x4E00, 0x200D},
      {0x4E00, 0x3000},   // before the ideographic space
      {0x3000, 0x3000},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(CanBreakCjk(Character(c.previous), Character(c.next)))
        << std::hex << uint32_t(c.previous) << " " << uint32_t(c.next);
  // The order of the pair matters: there is no break before the ideographic space, but one is
  // allowed after it. Likewise a sound mark holds to what precedes it, not to the ideograph that
  // follows.
  EXPECT_TRUE(CanBreakCjk(Character(0x3000), Character(0x4E00)));  // after it, as after any space
  EXPECT_TRUE(CanBreakCjk(Character(0x3099), Character(0x4E00)));
}

// --- Bidirectional classes ---

constexpr const char* BidiNames[] = {"L",  "R",  "AL", "EN",  "ES",  "ET",  "AN",  "CS",  "NSM", "BN",  "B", "S",
                                     "WS", "ON", "LRE", "RLE", "LRO", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};

// The enumerator's value is the index, so BidiNames must keep the order of BidiType, and the type
// must be one of the 23 listed.
const char* BidiName(Bidi::BidiType type) { return BidiNames[size_t(type)]; }

// A "range" key starts collecting hex strings, a "class" key stops that, and the next string is
// the expected class. The strings range, 0000, 0008, class, BN thus make nine checks.
TEST(UnicodeConformance, DerivedBidiClassOfEveryListedCodePoint) {
  UcdFile file("extracted/DerivedBidiClass.json");
  REQUIRE_UCD(file);
  std::vector<char32_t> range;
  bool inRange = false, inClass = false;
  size_t checked = 0, failures = 0;
  file.forEachString([&](std::string_view s) {
    if (s == "range") {
      range.clear();
      inRange = true;
      return;
    }
    if (s == "class") {
      inRange = false;
      inClass = true;
      return;
    }
    if (inRange) {
      range.push_back(Hex(s));
      return;
    }
    // Skips strings that belong to neither key, and keeps front() and back() from being called on
    // an empty range.
    if (!inClass || range.empty()) return;
    // Only the first string after "class" is its value; later ones are ignored until the next
    // "class" key.
    inClass = false;
    for (char32_t c = range.front(); c <= range.back(); ++c) {
      ++checked;
      const char* got = BidiName(Bidi::CodepointGetBidiType(Character(c)));
      if (s == got) continue;
      if (++failures <= 20) ADD_FAILURE() << std::hex << uint32_t(c) << ": " << got << ", not " << s;
    }
  });
  // Without a lower bound the test would also pass if no range had been recognised.
  EXPECT_GT(checked, 290000u);
  EXPECT_EQ(failures, 0u);
}

TEST(BidiClasses, UnassignedCodePointsTakeTheirBlocksDefault) {
  struct Case {
    char32_t c;
    const char* type;
  };
  // U+110000 lies just past the last Unicode code point and is expected to give ON instead of a
  // block's default.
  const Case cases[] = {
      {0x05C8, "R"}, {0x07FB, "R"}, {0x074B, "AL"}, {0x20C1, "ET"}, {0xFDD0, "BN"}, {0x10FFFF, "BN"},
      {0x0378, "L"}, {0x110000, "ON"},
  };
  // Both sides are char pointers; EXPECT_STREQ compares the letters, where EXPECT_EQ would compare
  // addresses.
  for (const Case& c : cases) EXPECT_STREQ(BidiName(Bidi::CodepointGetBidiType(Character(c.c))), c.type) << std::hex << uint32_t(c.c);
}

// One case of BidiCharacterTest.
struct BidiCase {
  std::vector<char32_t> codePoints;
  // Direction 0 asks for left to right and 1 for right to left; any other value lets the text
  // decide the paragraph level.
  int direction = 0, paragraphLevel = 0;
  std::vector<int> levels;  // -1: removed by the algorithm ("x")
  // Indexes into codePoints as displayed from left to right, without the removed ones.
  std::vector<size_t> order;
};

// Empty when the wrapper agrees with the case, else what differs.
std::string CheckBidiCase(const BidiCase& c) {
  std::string text;
  std::vector<size_t> startOf;  // byte offset of each code point
  for (char32_t cp : c.codePoints) {
    startOf.push_back(text.size());
    text += StringUtilities::ToUTF8(Character(cp));
  }
  const auto algorithm = Bidi::BidiAlgorithm::Create(text.data(), text.size());
  if (!algorithm) return "no algorithm";
  const uint8_t base = c.direction == 0 ? 0 : c.direction == 1 ? 1 : Bidi::LevelDefaultLtr;
  const auto paragraph = algorithm->CreateParagraph(0, text.size(), base);
  // The whole text has to form a single paragraph, since the case gives one level and one order
  // for all of it.
  if (!paragraph || paragraph->GetLength() != text.size()) return "not one paragraph";
  if (paragraph->GetBaseLevel() != c.paragraphLevel) return "paragraph level " + std::to_string(paragraph->GetBaseLevel());

  // A code point no run covers keeps -1 and is reported below if the case expects a level for it.
  std::vector<int> levels(c.codePoints.size(), -1);
  std::vector<size_t> order;
  for (const BidiRun& run : paragraph->CreateLineRuns()) {
    // Runs are in bytes and the case is in code points. With starts {0, 1, 3}, a run from 1 to 3
    // covers index 1 alone; a run ending at the text's end finds no start and yields the number of
    // code points.
    const auto first = size_t(std::lower_bound(startOf.begin(), startOf.end(), size_t(run.start)) - startOf.begin());
    const auto last = size_t(std::lower_bound(startOf.begin(), startOf.end(), size_t(run.end)) - startOf.begin());
    std::vector<size_t> indexes;
    for (size_t i = first; i < last; ++i) {
      levels[i] = run.level;
      // Runs may cover code points the algorithm removes. The file's order omits them, so they are
      // left out here too.
      if (c.levels[i] >= 0) indexes.push_back(i);
    }
    // An odd level reads right to left, so indexes 1, 2, 3 become 3, 2, 1. Joining the runs
    // afterwards relies on CreateLineRuns returning them in visual order.
    if (run.level & 1) std::reverse(indexes.begin(), indexes.end());
    order.insert(order.end(), indexes.begin(), indexes.end());
  }
  for (size_t i = 0; i < levels.size(); ++i) {
    if (c.levels[i] >= 0 && levels[i] != c.levels[i])
      return "level " + std::to_string(levels[i]) + " at " + std::to_string(i);
  }
  if (order != c.order) return "visual order";
  return std::string();
}

TEST(UnicodeConformance, BidiCharacterTestEveryCase) {
  UcdFile file("BidiCharacterTest.json");
  REQUIRE_UCD(file);
  BidiCase current;
  // A view into the file's own text, which outlives the loop. It is empty until the first known
  // key, and strings before that are ignored.
  std::string_view key;
  size_t cases = 0, failures = 0;
  auto finish = [&] {
    // The first "codepointSequence" key arrives before anything has been collected, so there is no
    // case to check yet.
    if (current.codePoints.empty()) return;
    ++cases;
    const std::string problem = CheckBidiCase(current);
    if (!problem.empty() && ++failures <= 20)
      ADD_FAILURE() << Show(current.codePoints) << " direction " << current.direction << ": " << problem;
    // The lists are only ever appended to, so each case has to start from empty ones.
    current = BidiCase();
  };
  file.forEachString([&](std::string_view s) {
    if (s == "codepointSequence") finish();
    // Every key that can follow the first one must be listed: a string not named here is taken as
    // a value of the key before it.
    if (s == "codepointSequence" || s == "direction" || s == "embeddingLevel" || s == "resolvedLevelList" ||
        s == "indexList") {
      key = s;
      return;
    }
    if (key == "codepointSequence") current.codePoints.push_back(Hex(s));
    else if (key == "direction") current.direction = std::stoi(std::string(s));
    else if (key == "embeddingLevel") current.paragraphLevel = std::stoi(std::string(s));
    else if (key == "resolvedLevelList") current.levels.push_back(s == "x" ? -1 : std::stoi(std::string(s)));
    else if (key == "indexList") current.order.push_back(size_t(std::stoul(std::string(s))));
  });
  // A case is checked when the next one begins; the last has no successor and needs this call.
  finish();
  EXPECT_EQ(cases, 91707u);
  EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace Rml
