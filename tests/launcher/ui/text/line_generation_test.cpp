// Line generation with the text pipeline's hooks: CJK pairs, Thai dictionary
// breaks and their cache, Unicode case transforms and the shaping direction,
// on documents laid out with real faces in boxes of several widths.
#include "text_layout_fixture.h"

#include <set>

namespace textlayout {
namespace {

// Lines are joined with no separator, so a result equal to the source shows that layout neither
// lost nor repeated a byte. This holds only for texts without white space at the breaks.
Rml::String Join(const Rml::StringList& lines) {
  Rml::String all;
  for (const Rml::String& line : lines) all += line;
  return all;
}

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// never scanned.
bool StartsWith(const Rml::String& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const Rml::String& s, const char* suffix) {
  const size_t n = strlen(suffix);
  // The size test comes first because s.size() - n is unsigned and would wrap for a line shorter
  // than the suffix.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

TEST_F(TextLayoutTest, JapaneseBreaksBetweenCharactersButNotBeforeAFullStopOrAfterAnOpeningBracket) {
  // U+3002 and the small kana ょ (U+3087) never start a line; 「 (U+300C) never ends one.
  const Rml::String text = "今日は良い天気です。「東京」に行きましょう。明日も晴れるでしょう。";
  for (int width : {40, 56, 72, 90, 120, 170}) {
    SCOPED_TRACE(width);
    const Rml::StringList lines = Lines(text, width);
    // With a single line there would be no break to check, and the loop below would pass without
    // testing anything.
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(Join(lines), text);
    for (size_t i = 0; i < lines.size(); ++i) {
      // Only the two sides of a break matter: the first line begins with the text's own start and
      // the last one finishes with its own end.
      if (i > 0) {
        EXPECT_FALSE(StartsWith(lines[i], "。")) << lines[i];
        EXPECT_FALSE(StartsWith(lines[i], "ょ")) << lines[i];
        EXPECT_FALSE(StartsWith(lines[i], "」")) << lines[i];
      }
      if (i + 1 < lines.size()) {
        EXPECT_FALSE(EndsWith(lines[i], "「")) << lines[i];
      }
    }
  }
}

TEST_F(TextLayoutTest, MixedLatinAndIdeographsNeverBreakInsideALatinWord) {
  const std::set<Rml::String> words = {"Hello", "wonderful", "world", "Tokyo"};
  const Rml::String text = "Hello 世界の wonderful 東京都 world Tokyo";
  for (int width : {60, 80, 100, 140, 200}) {
    SCOPED_TRACE(width);
    const Rml::StringList lines = Lines(text, width);
    ASSERT_GT(lines.size(), 1u);
    bool ideograph_pair_split = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      Rml::String word;
      // A word is checked when a non-letter follows it, so the added space flushes one that ends
      // the line. UTF-8 bytes of ideographs are not ASCII letters and end a word too. A piece such
      // as "wonder" would fail, as it is not in the set.
      for (char c : lines[i] + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
          word += c;
          continue;
        }
        if (!word.empty()) {
          EXPECT_TRUE(words.count(word)) << "'" << word << "' in '" << lines[i] << "'";
        }
        word.clear();
      }
      // Bytes of 0x80 and above belong to non-ASCII characters, so having them on both sides means
      // that the break fell between two such characters and not at a space.
      if (i + 1 < lines.size() && static_cast<unsigned char>(lines[i].back()) >= 0x80 &&
          static_cast<unsigned char>(lines[i + 1].front()) >= 0x80)
        ideograph_pair_split = true;
    }
    if (width <= 80) {
      EXPECT_TRUE(ideograph_pair_split);  // 東京都 is wider than what is left of a line
    }
  }
}

TEST_F(TextLayoutTest, ThaiBreaksOnlyAtTheDictionarysWordStarts) {
  const Rml::String text = "ภาษาไทยเป็นภาษาที่สวยงามมากและมีประวัติศาสตร์ยาวนาน";
  const Rml::Vector<int32_t>* breaks = Rml::WordBreaksFor(text);
  ASSERT_NE(breaks, nullptr);
  ASSERT_GT(breaks->size(), 5u);
  for (int width : {60, 90, 130, 200}) {
    SCOPED_TRACE(width);
    const Rml::StringList lines = Lines(text, width);
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(Join(lines), text);
    // The running sum of line sizes is the byte offset of each break. It is valid because the
    // joined lines equal the text. The last line is left out, since its end is not a break.
    size_t offset = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      offset += lines[i].size();
      EXPECT_TRUE(std::binary_search(breaks->begin(), breaks->end(), int32_t(offset))) << offset;
    }
  }
  // The hook goes last, as the offsets read through breaks above come from it. Without it only
  // white space can break Thai text, and the space at such a break appears in neither line.
  Rml::SetWordBreakCallback(nullptr);
  EXPECT_EQ(Rml::WordBreaksFor(text), nullptr);
  EXPECT_EQ(Lines(text, 60), Rml::StringList{text});  // no white space: one overlong line
  EXPECT_EQ(Lines("ภาษาไทย เป็นภาษา", 60), (Rml::StringList{"ภาษาไทย", "เป็นภาษา"}));
}

int segmentations = 0;
// Counts the calls and passes them on, so layout still receives real offsets. The counter is a
// global because a plain function has nowhere else to keep it.
void CountingWordBreaks(const char* first, const char* last, Rml::Vector<int32_t>& offsets) {
  ++segmentations;
  ThaiWordBreaks(first, last, offsets);
}

TEST_F(TextLayoutTest, TheSegmentationCacheKeepsSixteenTexts) {
  Rml::SetWordBreakCallback(&CountingWordBreaks);
  segmentations = 0;
  // The number makes each text different, so each needs its own cache entry.
  auto text = [](int i) { return "cache" + std::to_string(i) + " ภาษาไทยเป็นภาษาที่สวยงาม"; };
  Lines(text(0), 80);
  EXPECT_EQ(segmentations, 1);
  Lines(text(0), 120);  // laid out again: found in the cache, whatever the number of lines
  EXPECT_EQ(segmentations, 1);
  Lines("no dictionary script here", 80);
  EXPECT_EQ(segmentations, 1);
  // Text 0 and these sixteen make 17 calls, one text more than the cache holds. Text 0 is
  // therefore segmented again as call 18, while text 16 is still found.
  for (int i = 1; i <= 16; ++i) Lines(text(i), 80);
  EXPECT_EQ(segmentations, 17);
  Lines(text(0), 80);  // the seventeenth text took its entry
  EXPECT_EQ(segmentations, 18);
  Lines(text(16), 80);
  EXPECT_EQ(segmentations, 18);
}

TEST_F(TextLayoutTest, CaseTransformFollowsTheLocaleAndIsMeasuredTransformed) {
  struct Case {
    const char* locale;
    const char* transform;
    const char* text;
    const char* shown;
  } cases[] = {
      {"tr", "uppercase", "istanbul", "\u0130STANBUL"},
      {"en", "uppercase", "istanbul", "ISTANBUL"},
      {"tr", "lowercase", "ISPARTA", "\u0131sparta"},
      {"en", "uppercase", "Straße", "STRASSE"},
      {"en", "uppercase", "ελληνικά", "ΕΛΛΗΝΙΚΆ"},
      {"en", "lowercase", "ПРИВЕТ", "привет"},
      {"en", "capitalize", "straße", "straße"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rml::SetTextLocale(c.locale);
    const Rml::StringList lines = Lines(c.text, 400, Rml::String("text-transform: ") + c.transform);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.shown);
    // The width must come from the transformed string, whose length can differ: six letters of
    // "Straße" become the seven of "STRASSE".
    EXPECT_FLOAT_EQ(TextOf("t")->GetLines()[0].width, float(TextOf("t")->GetStringWidth(c.shown)));
  }
}

TEST_F(TextLayoutTest, ShapingDirectionComesFromTheTextWhenAuto) {
  using Rml::Style::Direction;
  // An empty dir leaves the attribute unset, so the first strong character decides. Digits are not
  // strong, so "123 שלום" is right to left, and text inside an isolate is passed over.
  struct Case {
    const char* dir;
    const char* text;
    Direction shaped;
  } cases[] = {
      {"", "plain Latin text", Direction::Auto},
      {"", "مرحبا بالعالم hello", Direction::Rtl},
      {"", "hello مرحبا", Direction::Ltr},
      {"", "123 שלום", Direction::Rtl},
      {"", "\u2067שלום\u2069 done", Direction::Ltr},  // right-to-left only inside an isolate
      {"rtl", "plain Latin text", Direction::Rtl},
      {"ltr", "שלום", Direction::Ltr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Lines(c.text, 400, "");
    // Lines has already built the page, so the attribute is added afterwards and needs another
    // update before the shaping context is read.
    if (*c.dir) {
      context->GetDocument(0)->GetElementById("t")->SetAttribute("dir", c.dir);
      context->Update();
    }
    EXPECT_EQ(TextOf("t")->GetShapingContext().text_direction, c.shaped);
  }
}

}  // namespace
}  // namespace textlayout
