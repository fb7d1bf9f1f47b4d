// Measuring and splitting text: advances in the three spacing modes, marks
// without width, the item walk (text, colour, image, font, inline panel), the
// widest of the lines, and the split rules (line feeds, spaces, characters
// that may break anywhere, words wider than the width, images), with the
// faults: widths of zero, below zero or NaN, and hostile texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/gui/text_item.h"
#include "engine/gui/text_style.h"
#include "engine/gui/text_walk.h"
#include "temp_folder.h"
#include "tests/engine/gui/text_fonts.h"
#include "tests/support/gui_bytes.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

// Height 16 at size 16: one font pixel is one unit; the constant step is 1.
// Letters are 6 wide, 'W' 12, space 3, U+4E00 16, the Thai mark U+0E38 5 (and
// skipped), '?' 4 (the fallback); no glyph kerns (every band is empty).
std::unique_ptr<Font> TestFont() {
  return text_fonts::Load(
      text_fonts::Letters(6, {{u'W', 12}, {u' ', 3}, {u'\u4E00', 16}, {u'\u0E38', 5}, {u'?', 4}}));
}

struct Fixture {
  std::unique_ptr<Font> font = TestFont();
  TextStyle style;
  Fixture(int spacing = 1) {
    style.font = font.get();
    style.spacing = uint8_t(spacing);
    style.size = {16, 16};
    style.space = 0.0625f;
  }
};

struct Line {
  int offset, length;
  bool operator==(const Line& o) const { return offset == o.offset && length == o.length; }
};
std::ostream& operator<<(std::ostream& os, const Line& l) { return os << "{" << l.offset << "," << l.length << "}"; }

std::vector<Line> Split(const TextStyle& style, const char16_t* text, bool wrap, float width,
                        const TextItem* items = nullptr, int count = 0, float* widest = nullptr) {
  int n = SplitText(style, nullptr, text, items, count, wrap, width, widest);
  std::vector<Line> out;
  for (int i = 0; i < n; i++) out.push_back({TextSplits()[i].offset, TextSplits()[i].length});
  return out;
}

}  // namespace

// --- Measuring ---

TEST(TextMeasure, AdvancesInEachSpacingMode) {
  struct Case {
    int spacing;
    const char16_t* text;
    float width;
  } cases[] = {
      {1, u"", 0},
      {1, u"a", 6},
      {1, u"ab", 6 + 1 + 6},
      {1, u"a\u0E38b", 13},  // the mark takes no width
      {1, u"a b", 6 + 1 + 3 + 1 + 6},
      {2, u"W", 12},  // a lone character: its width, no step
      {2, u"Wa", 12 + 1 + 6},
      {0, u"ab", 2},  // constant: one step each, narrow or wide
      {0, u"WW", 2},
      {0, u"a\u0E38", 1},
      {1, u"\xD83D", 16},          // a lone high surrogate: no glyph, the line height
      {1, u"\xD83D\xDE00", 16},    // its low half is a mark
      {1, u"\xDE00\xDE00", 0},     // lone low halves: marks over nothing
  };
  Fixture fx;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.spacing << " " << std::u16string(c.text).size());
    fx.style.spacing = uint8_t(c.spacing);
    EXPECT_FLOAT_EQ(fx.style.lineWidth(c.text), c.width);
  }
  // 8-bit text reads through the same steps.
  fx.style.spacing = 1;
  EXPECT_FLOAT_EQ(fx.style.lineWidth("ab"), 13);
}

TEST(TextMeasure, ItemsContinueTheLine) {
  Fixture fx;
  TextItems items;
  items.New().setColor(Color(1, 2, 3, 4));
  items.New().setText(u"b");
  items.New().setKind(TEXT_ITEM_IMAGE);
  items.New().setText(u"c");
  EXPECT_FLOAT_EQ(fx.style.lineWidth(u"a", items.data(), 2), 13);
  // An empty image item counts for nothing.
  EXPECT_FLOAT_EQ(fx.style.lineWidth(u"a", items.data(), 4), 6 + 1 + 6 + 1 + 6);
}

TEST(TextMeasure, FontItemsSwitchThePixelSize) {
  Fixture fx;
  gui_bytes::FontRecipe s;
  s.height = 8;  // two units a pixel at size 16
  gui_bytes::FontGlyph g;
  g.chr = u'a', g.width = 3;
  s.glyphs.push_back(g);
  s.pages.push_back(gui_bytes::FontPage(6, 2, 2, Bytes(16, 0)));
  Bytes bytes = gui_bytes::FontFile(6, s);
  File f(bytes.data(), int(bytes.size()));
  Font small;
  ASSERT_TRUE(small.load(f));
  // Items hold fonts by reference; set the pointer as a loaded item has it.
  std::vector<TextItem> items(3);
  items[0].kind = TEXT_ITEM_TEXT, items[0].text = u"a";
  items[1].kind = TEXT_ITEM_FONT;
  items[2].kind = TEXT_ITEM_TEXT, items[2].text = u"a";
  // No reference is held: the base font comes back (null font item).
  EXPECT_FLOAT_EQ(fx.style.lineWidth(u"", items.data(), 3), 6 + 1 + 6);
  fx.style.font = &small;
  EXPECT_FLOAT_EQ(fx.style.lineWidth(u"aa"), 6 + 1 + 6);
}

TEST(TextMeasure, WidestLineAndNoFont) {
  Fixture fx;
  EXPECT_FLOAT_EQ(fx.style.textWidth(u"ab\nW"), 13);
  EXPECT_FLOAT_EQ(fx.style.textWidth(u"a\nWW\n"), 25);
  TextStyle none;  // no font and no skin: nothing measures
  EXPECT_FLOAT_EQ(none.lineWidth(u"abc"), 0);
  EXPECT_EQ(SplitText(none, nullptr, u"abc", nullptr, 0, true, 1), 0);
}

// --- Splitting ---

// The line-feed scan reads aligned blocks of eight units: from every start
// alignment, a line feed or the end at every distance is found where it is,
// never one before the start or after the first.
TEST(TextSplit, TheLineFeedScanFindsTheFirstStopFromAnyStart) {
  struct RestoreWide {
    bool was = WideGlyphRuns;
    ~RestoreWide() { WideGlyphRuns = was; }
  } restore;
  for (bool wide : {false, restore.was}) {
    SCOPED_TRACE(wide ? "sixteen units a block" : "eight units a block");
    WideGlyphRuns = wide;
    alignas(32) char16_t buffer[64];
    for (int start = 0; start < 16; start++)
      for (int at = start; at < 48; at++)
        for (char16_t stop : {u'\n', u'\0'}) {
          for (char16_t& c : buffer) c = u'a';
          if (start > 0) buffer[start - 1] = u'\n';  // before the start, in the same block: not seen
          buffer[at] = stop;
          buffer[at + 1 + at % 3] = u'\n';  // a later stop in the same block must not win
          buffer[63] = 0;
          ASSERT_EQ(FindUnit(buffer + start, u'\n'), buffer + at) << "start " << start << ", stop at " << at;
        }
    EXPECT_EQ(FindUnit(u"", u'\n')[0], 0);
  }
}

// A text without items is split by its line feeds alone; an empty text item
// after it sends the same text through the general walk, which must agree
// on every line's start, length and state (8-bit texts too).
TEST(TextSplit, PlainTextsSplitAsTheGeneralWalkDoes) {
  Fixture fx;
  TextItems empty;
  empty.New().setText(u"");
  struct Seen {
    int offset, length;
    const char16_t* text16;
    const char* text8;
    const Font* font;
    Color color;
    uint8_t shadow;
    bool operator==(const Seen& o) const {
      return offset == o.offset && length == o.length && text16 == o.text16 && text8 == o.text8 && font == o.font &&
             color == o.color && shadow == o.shadow;
    }
  };
  auto split = [&](const char* t8, const char16_t* t16, const TextItem* items, int count) {
    std::vector<Seen> out;
    int n = SplitText(fx.style, t8, t16, items, count, false, 10);
    for (int i = 0; i < n; i++) {
      const TextSplit& s = TextSplits()[i];
      out.push_back({s.offset, s.length, s.text16, s.text8, s.font, s.color, s.shadow});
    }
    return out;
  };
  fx.style.color = Color(1, 2, 3, 4);
  fx.style.shadow = 9;
  for (const char* text : {"", "a", "\n", "ab\ncd", "ab\n", "\n\nx\n\n", "a line\nand another\n\nand\xE9 the last"}) {
    SCOPED_TRACE(text);
    std::u16string wide(text, text + strlen(text));
    for (char16_t& c : wide) c = char16_t(uint8_t(c));
    const std::vector<Seen> plain16 = split(nullptr, wide.c_str(), nullptr, 0);
    EXPECT_EQ(plain16, split(nullptr, wide.c_str(), empty.data(), 1));
    EXPECT_EQ(int(plain16.size()), int(std::count(wide.begin(), wide.end(), u'\n')) + 1);
    EXPECT_EQ(split(text, nullptr, nullptr, 0), split(text, nullptr, empty.data(), 1));
  }
}

TEST(TextSplit, Rules) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    const char16_t* text;
    bool wrap;
    float width;
    std::vector<Line> lines;
  } cases[] = {
      {"line feeds only", u"ab\ncd", false, 1, {{0, 2}, {3, -1}}},
      {"a line feed at the end", u"ab\n", false, 0, {{0, 2}, {3, -1}}},
      {"empty", u"", true, 10, {{0, -1}}},
      // "abcd" + step + space + step + 'e' = 38: the space goes on neither line.
      {"two words", u"abcd efgh", true, 38, {{0, 4}, {5, -1}}},
      {"the whole line fits", u"abcd efgh", true, 59, {{0, -1}}},
      {"a space that does not fit is dropped", u"abcd efgh", true, 27, {{0, 4}, {5, -1}}},
      {"a word wider than the width", u"abcdefgh", true, 20, {{0, 3}, {3, 3}, {6, -1}}},
      {"a character wider than the width", u"WW", true, 5, {{0, 1}, {1, -1}}},
      {"marks stay with their base", u"a\u0E38\u0E38b", true, 7, {{0, 3}, {3, -1}}},
      {"breaks anywhere", u"ab\u4E00\u4E00", true, 29, {{0, 2}, {2, 1}, {3, -1}}},
      {"the last opportunity", u"\u4E00\u4E00\u4E00", true, 40, {{0, 2}, {2, -1}}},
      {"zero width", u"a\u0E38bc", true, 0, {{0, 2}, {2, 1}, {3, -1}}},
      {"negative width", u"ab", true, -3, {{0, 1}, {1, -1}}},
      {"NaN width", u"ab", true, nan, {{0, 1}, {1, -1}}},
  };
  Fixture fx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Split(fx.style, c.text, c.wrap, c.width), c.lines);
  }
}

TEST(TextSplit, LinesKeepTheStateAtTheirStart) {
  Fixture fx;
  TextItems items;
  items.New().setColor(Color(9, 9, 9, 9));
  items.New().setShadow(7);
  items.New().setText(u" cd ef");
  float widest = 0;
  EXPECT_EQ(Split(fx.style, u"ab", true, 30, items.data(), 3, &widest),
            (std::vector<Line>{{0, 2}, {3, 2}, {6, -1}}));
  EXPECT_FLOAT_EQ(widest, 13);
  const TextSplit& second = TextSplits()[1];
  EXPECT_EQ(second.color, Color(9, 9, 9, 9));
  EXPECT_EQ(second.shadow, 7);
  EXPECT_EQ(second.itemsLeft, 0);
  ASSERT_NE(second.text16, nullptr);
  EXPECT_EQ(second.text16[0], u'c');
  EXPECT_EQ(TextSplits()[0].color, fx.style.color);
}

TEST(TextSplit, AnImageThatDoesNotFitStartsALine) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  std::string name = dir / "wide.img";
  Bytes img = gui_bytes::ImgFile(2, 1, Bytes(8, 0x80));
  FILE* out = fopen(name.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(img.data(), 1, img.size(), out);
  fclose(out);
  Fixture fx;
  TextItems items;
  ASSERT_TRUE(items.New().setKind(TEXT_ITEM_IMAGE).image.get(Str(name.c_str())));
  items.New().setText(u"a");
  // 2:1 at size y 16 is 32 wide, and a step follows it.
  EXPECT_FLOAT_EQ(fx.style.lineWidth(u"ab", items.data(), 2), 13 + 1 + 33 + 6);
  EXPECT_EQ(Split(fx.style, u"ab", true, 40, items.data(), 2), (std::vector<Line>{{0, 2}, {2, -1}}));
  // Alone on its line it stays, however narrow the line.
  EXPECT_EQ(Split(fx.style, u"", true, 1, items.data(), 1), (std::vector<Line>{{0, -1}}));
  fx.style.spacing = 0;  // constant: the larger of its width and the step
  EXPECT_FLOAT_EQ(fx.style.lineWidth(u"", items.data(), 1), 32);
}

TEST(TextSplit, HostileTextsStayBounded) {
  Fixture fx;
  std::u16string feeds(10000, u'\n');
  EXPECT_EQ(SplitText(fx.style, nullptr, feeds.c_str(), nullptr, 0, false, 0), 10001);
  std::u16string marks = u"a" + std::u16string(65536, u'\u0E38');
  EXPECT_EQ(Split(fx.style, marks.c_str(), true, 1), (std::vector<Line>{{0, -1}}));
  EXPECT_FLOAT_EQ(fx.style.lineWidth(marks.c_str()), 6);
  std::u16string lone(5000, u'\xD83D');
  EXPECT_EQ(SplitText(fx.style, nullptr, lone.c_str(), nullptr, 0, true, std::nanf("")), 5000);
}
