// Drawing text through the batcher on the GPU device: glyph quads placed from
// the font's paddings and offsets, the alignment in a rectangle, marks over
// their base, the fallback glyph in a character's advance, colour changes that
// flush the batch, lines outside the clip skipped, and the caret of an empty
// edited text. Quads are worked out from the placement rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/gui/text_item.h"
#include "engine/gui/text_style.h"
#include "engine/gui/text_walk.h"
#include "engine/input/keyboard.h"
#include "engine/render/display.h"
#include "tests/engine/render/scene_fixture.h"
#include "engine/file/pak_set.h"
#include "temp_folder.h"
#include "tests/engine/gui/text_fonts.h"
#include "tools/gui/gui_writer.h"
#include "tools/pak/pak_writer.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

// Height 16 at size 0.16: a font pixel is 0.01 on both axes; the constant
// step is 0.01. Paddings left 1, top 2 (right 3, bottom 4). Glyphs: letters 6
// wide, cells 8 x 12 with their top 3 pixels below the line's top; the Thai
// mark U+0E38 5 wide; '?' 4 wide (the fallback).
std::unique_ptr<Font> DrawFont() {
  text_fonts::Options o;
  o.offsetY = 3;
  o.texRect[0] = 0.25f, o.texRect[1] = 0.5f, o.texRect[2] = 0.75f, o.texRect[3] = 1;
  return text_fonts::Load(text_fonts::Letters(6, {{u' ', 3}, {u'\u0E38', 5}, {u'?', 4}}), o);
}

struct Quad {
  float left, bottom, right, top;
};

// Every font quad drawn, in order.
std::vector<Quad> FontQuads() {
  std::vector<Quad> out;
  for (const ov_test::RecordedDraw& d : ov_test::Draws) {
    if (d.draw.stride != int(sizeof(Vtx2DFont))) continue;
    for (int i = 0; i + 3 < d.draw.count; i += 4) {
      const Vtx2DFont& a = d.vertex<Vtx2DFont>(i);
      const Vtx2DFont& c = d.vertex<Vtx2DFont>(i + 2);
      out.push_back({a.pos.x, c.pos.y, c.pos.x, a.pos.y});
    }
  }
  return out;
}

void ExpectQuads(const std::vector<Quad>& got, const std::vector<Quad>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(testing::Message() << "quad " << i);
    EXPECT_NEAR(got[i].left, want[i].left, 1e-5);
    EXPECT_NEAR(got[i].bottom, want[i].bottom, 1e-5);
    EXPECT_NEAR(got[i].right, want[i].right, 1e-5);
    EXPECT_NEAR(got[i].top, want[i].top, 1e-5);
  }
}

// A glyph of the draw font whose pen stands at x on a line whose top is y.
Quad GlyphAt(float x, float y, int width) {
  float left = x - 0.01f * 1, top = y + 0.01f * (2 - 3);
  return {left, top - 0.12f, left + 0.01f * float(width + 2), top};
}

class TextDraw : public ov_test::BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    font = DrawFont();
    style.font = font.get();
    style.spacing = 1;
    style.size = {0.16f, 0.16f};
    style.space = 0.0625f;
    style.pixelAlign = 0;
    style.align = {1, -1};  // left and top
  }
  void TearDown() override {
    font.reset();
    BatchTest::TearDown();
  }
  std::unique_ptr<Font> font;
  TextStyle style;
  const Rect box{-0.5f, -0.5f, 0.5f, 0.5f};
};

}  // namespace

TEST_F(TextDraw, GlyphsStartAtTheTopLeftOfTheRectangle) {
  style.drawText(box, u"ab c");
  // 'b' starts one step after 'a''s 6 pixels; the space draws nothing.
  ExpectQuads(FontQuads(), {GlyphAt(-0.5f, 0.5f, 6), GlyphAt(-0.5f + 0.07f, 0.5f, 6),
                            GlyphAt(-0.5f + 0.07f * 2 + 0.04f, 0.5f, 6)});
}

TEST_F(TextDraw, AlignmentPlacesTheLines) {
  struct Case {
    Vec2 align;
    float x, top;  // the first line's start and top
  } cases[] = {
      {{1, -1}, -0.5f, 0.5f},                // left, top
      {{-1, 1}, 0.5f - 0.13f, -0.5f + 0.32f},  // right, bottom: two lines end at the bottom
      {{0, 0}, -0.065f, 0.16f},             // centred: the block of 2 lines about the middle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.align.x << "," << c.align.y);
    ov_test::Draws.clear();
    style.align = c.align;
    style.drawText(box, u"ab\nab");
    std::vector<Quad> q = FontQuads();
    ASSERT_EQ(q.size(), 4u);
    ExpectQuads({q[0]}, {GlyphAt(c.x, c.top, 6)});
    ExpectQuads({q[2]}, {GlyphAt(c.x, c.top - 0.16f, 6)});
  }
}

TEST_F(TextDraw, MarksSitOverTheirBase) {
  style.drawText(box, u"a\u0E38");
  Quad base = GlyphAt(-0.5f, 0.5f, 6);
  float left = base.left + 0.01f * 6 * 0.5f - 0.01f * 5 * 0.5f;
  ExpectQuads(FontQuads(), {base, {left, base.bottom, left + 0.07f, base.top}});
}

TEST_F(TextDraw, ALoneHighSurrogateDrawsTheFallbackInItsAdvance) {
  style.drawText(box, u"\xD83D" u"a");
  // Advance: the font height, 0.16; the fallback '?' (4 wide) centred in it.
  float left = -0.5f + 0.5f * (0.16f - 0.04f) - 0.01f;
  float top = 0.5f - 0.01f;
  ExpectQuads(FontQuads(), {{left, top - 0.12f, left + 0.06f, top}, GlyphAt(-0.5f + 0.16f + 0.01f, 0.5f, 6)});
}

TEST_F(TextDraw, ColourChangesFlushTheBatch) {
  TextItems items;
  items.New().setColor(Color(255, 0, 0, 255));
  items.New().setText(u"b");
  style.drawText(box, u"a", items.data(), items.elms());
  size_t font_draws = 0;
  for (const ov_test::RecordedDraw& d : ov_test::Draws) font_draws += d.draw.stride == int(sizeof(Vtx2DFont));
  EXPECT_EQ(font_draws, 2u);
  EXPECT_EQ(FontQuads().size(), 2u);
  ov_test::Draws.clear();
  style.drawText(box, u"ab");
  EXPECT_EQ(ov_test::Draws.size(), 1u);  // one page, one colour: one draw
}

TEST_F(TextDraw, LinesOutsideTheClipAreSkipped) {
  std::u16string many;
  for (int i = 0; i < 40; i++) many += u"a\n";
  style.drawText(box, many.c_str());
  // Lines 0.16 apart from the top at 0.5: those whose glyphs (with the
  // paddings) reach above the screen's bottom at -1 are drawn.
  std::vector<Quad> q = FontQuads();
  ASSERT_FALSE(q.empty());
  EXPECT_LT(q.size(), 40u);
  for (const Quad& g : q) EXPECT_GT(g.top + 0.02f, -1.0f);
}

TEST_F(TextDraw, EmptyTextDrawsOnlyACaret) {
  style.drawText(box, u"");
  EXPECT_TRUE(ov_test::Draws.empty());
  TextEdit edit;
  edit.cursor = 0;
  style.edit = &edit;
  Keyboard.caret_hidden = false;
  style.drawText(box, u"");
  EXPECT_FALSE(ov_test::Draws.empty());
  EXPECT_TRUE(FontQuads().empty());
  ov_test::Draws.clear();
  Keyboard.caret_hidden = true;  // the blink's hidden phase
  style.drawText(box, u"");
  EXPECT_TRUE(ov_test::Draws.empty());
  style.edit = nullptr;
}

// The selection band and the caret are other 2D drawing: they must not go out
// with the glyph technique (whose vertex inputs differ), nor glyphs with theirs.
TEST_F(TextDraw, SelectionAndCaretLeaveTheGlyphTechnique) {
  TextEdit edit;
  edit.cursor = 3, edit.selection = 1;
  style.edit = &edit;
  Keyboard.caret_hidden = false;
  style.drawText(box, u"abcd");
  style.edit = nullptr;
  Shader* glyphs = MainShader.fontTechnique(false);
  int font_draws = 0, other_draws = 0;
  for (const ov_test::RecordedDraw& d : ov_test::Draws) {
    bool font = d.draw.stride == int(sizeof(Vtx2DFont));
    (font ? font_draws : other_draws)++;
    EXPECT_EQ(d.draw.technique == glyphs, font) << "stride " << d.draw.stride;
  }
  EXPECT_GE(font_draws, 1);
  EXPECT_EQ(other_draws, 2);  // the band and the caret
  EXPECT_EQ(VI.technique, nullptr);  // nothing left for the caller's next draw
}

// Lines without edit marks take a quicker walk than those with them: both
// place every glyph and mark alike, in each spacing mode, snapped or not.
TEST_F(TextDraw, EditedAndPlainLinesPlaceGlyphsAlike) {
  const char16_t* text = u"ab c\u0E38\u0E38d\n?\u00FFz \U0001F600a";
  for (int spacing : {0, 1, 2})
    for (uint8_t snap : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "spacing " << spacing << ", snapped " << int(snap));
      style.spacing = uint8_t(spacing);
      style.space = snap ? 0.0625f : 0;  // constant spacing without a step still centres the glyph
      style.pixelAlign = snap;
      ov_test::Draws.clear();
      style.drawText(box, text);
      const std::vector<Quad> plain = FontQuads();
      TextEdit edit;
      edit.cursor = 2;  // a caret in its hidden phase: nothing of it drawn
      style.edit = &edit;
      Keyboard.caret_hidden = true;
      ov_test::Draws.clear();
      style.drawText(box, text);
      style.edit = nullptr;
      ASSERT_GE(plain.size(), 7u);
      ExpectQuads(FontQuads(), plain);
    }
}

// --- Runs of plain glyphs against the general walk ---

// Glyphs of many widths, offsets, texture cells and kerning bands, 'x' to 'z'
// and the marks on a second page, '?' the fallback, 'q' with a -0 texture
// coordinate (it must come out as -0). With one_page every glyph is on the
// first page and there is no second. Without space_glyph the space is drawn
// as it is measured: by the fallback glyph's width, with nothing drawn.
std::unique_ptr<Font> RunFont(bool one_page, bool space_glyph = true) {
  gui_bytes::FontRecipe s;
  auto add = [&](char16_t c, int width, int image) {
    gui_bytes::FontGlyph g;
    const int k = int(s.glyphs.size());
    g.chr = c, g.image = one_page ? 0 : image, g.width = width, g.height = 9 + k % 4, g.offsetY = k % 5;
    g.widthPadded = width + 4, g.heightPadded = g.height + 6;
    for (int i = 0; i < 8; i++) {
      g.leftGap[i] = uint8_t((k + i) % 6 == 0 ? 255 : (k * 3 + i) % 4);
      g.rightGap[i] = uint8_t((k + 2 * i) % 7 == 0 ? 255 : (k + i) % 3);
    }
    g.texRect[0] = 0.01f * float(k), g.texRect[1] = 0.5f - 0.003f * float(k);
    g.texRect[2] = g.texRect[0] + 0.0371f, g.texRect[3] = 0.75f + 0.001f * float(k);
    s.glyphs.push_back(g);
    return &s.glyphs.back();
  };
  for (char16_t c = u'a'; c <= u'z'; c++) add(c, 5 + c % 8, c >= u'x');
  add(u'q', 7, 0)->texRect[0] = -0.0f;  // after the first 'q', which wins: see below
  std::swap(s.glyphs[u'q' - u'a'], s.glyphs.back());
  if (space_glyph) add(u' ', 4, 0);
  add(u'?', 6, 0);
  add(u'\u0E38', 5, 1);  // below
  add(u'\u0E48', 3, 1);  // above: stacks
  s.pages.push_back(gui_bytes::FontPage(6, 2, 2, Bytes(16, 0x40)));
  if (!one_page) s.pages.push_back(gui_bytes::FontPage(6, 2, 2, Bytes(16, 0x80)));
  Bytes bytes = gui_bytes::FontFile(6, s);
  auto font = std::make_unique<Font>();
  File f(bytes.data(), int(bytes.size()));
  EXPECT_TRUE(font->load(f));
  return font;
}

// A font quad as drawn: its four vertices' bytes and the page it was drawn with.
struct DrawnQuad {
  uint8_t bytes[4 * sizeof(Vtx2DFont)];
  const Image* page;
  bool operator==(const DrawnQuad& o) const { return !std::memcmp(bytes, o.bytes, sizeof(bytes)) && page == o.page; }
};
std::vector<DrawnQuad> DrawnQuads;

void RecordFontQuads(const ImmediateDraw& d) {
  if (d.stride != int(sizeof(Vtx2DFont))) return;
  const auto* base = static_cast<const uint8_t*>(MetalBufferContents(d.buffer)) + d.offset;
  for (int i = 0; i + 3 < d.count; i += 4) {
    DrawnQuad q;
    std::memcpy(q.bytes, base + size_t(i) * d.stride, sizeof(q.bytes));
    q.page = VI.batchImage;
    DrawnQuads.push_back(q);
  }
}

// Snapped glyphs land where the display's own rule puts them: each quad's
// left edge is D.alignScreenXToPixel of the edge drawn unsnapped, on a screen
// of 128 pixels a unit where a font pixel and the step are half a screen
// pixel, so that edges fall on halves, and with lines starting on pixels
// (snapping them moves nothing); left of the screen too, where the halves
// round away from zero downwards; and where the line runs past 2^31 pixels,
// beyond the runs' own rounding, where the display's rule decides (its
// pixel column wraps). Runs of both widths, the general walk (an edited
// line) and every spacing mode, on a line longer than a run snaps at once.
TEST_F(TextDraw, SnappedGlyphsLandOnTheDisplaysPixels) {
  const Rect saved_rect = D.screenRect;
  const Vec2 saved_size = D.pixelSize, saved_per_unit = D.pixelsPerUnit;
  D.screenRect = Rect(-1, -1, 1, 1);
  D.pixelSize = {1 / 128.0f, 1 / 128.0f}, D.pixelsPerUnit = {128, 128};
  style.size = {0.0625f, 0.0625f};  // a font pixel 1/256
  style.space = 0.0625f;             // a step of 1/256
  const bool wide_here = WideGlyphRuns;
  int halves = 0;
  const std::u16string text =
      u"ab cde fghij klmno pqrs tuvw xyz abcdefghij klmn opq rstuv wxyz abc defg hijklmn opqrst uvw xyzab cdefghi "
      u"jklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz "
      u"abcdefghijklmnopqrstuvwxyz";
  // 16777213 is 2^31 - 256 pixels from the screen's left; the line is some 6 units long.
  for (float box_x : {-0.5f, -1.25f, 16777213.0f})
    for (bool wide : {false, wide_here})
      for (bool edited : {false, true})
        for (int spacing : {0, 1, 2}) {
          SCOPED_TRACE(testing::Message() << "box at " << box_x << (wide ? ", wide" : ", narrow")
                                          << (edited ? ", edited" : "") << ", spacing " << spacing);
          WideGlyphRuns = wide;
          style.spacing = uint8_t(spacing);
          TextEdit edit;
          edit.cursor = 0;
          Keyboard.caret_hidden = true;
          style.edit = edited ? &edit : nullptr;
          const Rect at(box_x, -0.5f, box_x + 1, 0.5f);
          auto quads = [&](uint8_t snap) {
            style.pixelAlign = snap;
            ov_test::Draws.clear();
            style.drawText(at, text.c_str());
            return FontQuads();
          };
          const std::vector<Quad> loose = quads(0), snapped = quads(1);
          ASSERT_EQ(snapped.size(), loose.size());
          ASSERT_GE(loose.size(), 200u);
          for (size_t i = 0; i < loose.size(); i++) {
            float want = loose[i].left;
            halves += std::fabs((want + 1) * 128 - std::trunc((want + 1) * 128)) == 0.5f;
            D.alignScreenXToPixel(want);
            EXPECT_EQ(snapped[i].left, want) << "quad " << i << " unsnapped at " << loose[i].left;
            EXPECT_FLOAT_EQ(snapped[i].right - snapped[i].left, loose[i].right - loose[i].left) << "quad " << i;
          }
        }
  style.edit = nullptr;
  WideGlyphRuns = wide_here;
  D.screenRect = saved_rect;
  D.pixelSize = saved_size, D.pixelsPerUnit = saved_per_unit;
  EXPECT_GT(halves, 50) << "edges on half pixels, where the rounding shows";
}

// Lines without edit marks write their plain runs straight into the ring;
// every quad, byte for byte, and the page it is drawn with must be those of
// the general walk (an edited line, its caret hidden), in every spacing
// mode, with and without a step and pixel snapping, through colour and
// shadow items, page switches, marks over glyphs (stacked, after a space,
// first), characters without a glyph (the fallback), a surrogate pair with
// no emoji archive and U+00A0; with a font of two pages, of one, and of one
// without a space glyph.
TEST_F(TextDraw, PlainRunsWriteTheGeneralWalksQuads) {
  const std::u16string texts[] = {
      u"abc def ghij",
      u"ax yz\nzz ab xa",
      u"a\u0E38\u0E48b c\u0E38d\u0E48\u0E48",
      u" \u0E38a \u0E38\u0E38",
      u"\u0E38ab",
      u"W\u00A0V\tk",
      u"a\xD83D" u"\xDE00" u"b\xD83D",
      u"quiq quiq",
      u"klm\n\nnop\n",
      // Longer than a run takes at once, with spaces and page switches across its steps.
      u"abc defgh ijklm nopqr stuvw xyz abc defgh ijklm nopqr stuvw xyz abc defgh ijklm nopqr stuvw xyz "
      u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw\u0E38xyz abc",
  };
  TextItems items;
  items.New().setText(u"ab ");
  items.New().setColor(Color(255, 0, 0, 255));
  items.New().setText(u"cx\u0E38y");
  items.New().setShadow(40);
  items.New().setText(u"yz a\nbq");
  auto* const saved = ImmediateDrawHook;
  ImmediateDrawHook = RecordFontQuads;
  auto draw = [&](const std::u16string& text, bool with_items) {
    DrawnQuads.clear();
    style.drawText(box, text.c_str(), with_items ? items.data() : nullptr, with_items ? items.elms() : 0);
    VI.end();
    return DrawnQuads;
  };
  const bool wide_here = WideGlyphRuns;  // both widths where the processor has the wider
  for (int font_kind : {0, 1, 2}) {
    const bool one_page = font_kind > 0;
    std::unique_ptr<Font> run_font = RunFont(one_page, font_kind != 2);
    style.font = run_font.get();
    for (bool wide : {false, wide_here})
    for (int spacing : {0, 1, 2})
      for (float step : {0.0f, 0.0625f})
        for (uint8_t snap : {0, 1})
          for (size_t t = 0; t <= std::size(texts); t++) {
            const bool with_items = t == std::size(texts);
            const std::u16string text = with_items ? u"k" : texts[t];
            SCOPED_TRACE(testing::Message() << (one_page ? "one page, " : "two pages, ")
                                            << (font_kind == 2 ? "no space glyph, " : "") << (wide ? "wide" : "narrow")
                                            << ", spacing " << spacing << ", step " << step << ", snapped "
                                            << int(snap) << ", text " << t);
            WideGlyphRuns = wide;
            style.spacing = uint8_t(spacing), style.space = step, style.pixelAlign = snap;
            const std::vector<DrawnQuad> plain = draw(text, with_items);
            TextEdit edit;
            edit.cursor = 0;  // a caret in its hidden phase: nothing of it drawn
            style.edit = &edit;
            Keyboard.caret_hidden = true;
            const std::vector<DrawnQuad> general = draw(text, with_items);
            style.edit = nullptr;
            ASSERT_FALSE(plain.empty());
            ASSERT_EQ(plain.size(), general.size());
            for (size_t i = 0; i < plain.size(); i++) EXPECT_TRUE(plain[i] == general[i]) << "quad " << i;
          }
    style.font = nullptr;
  }
  // A line whose top is NaN (a NaN box) is drawn as the general walk draws it.
  std::unique_ptr<Font> run_font = RunFont(true);
  style.font = run_font.get();
  style.spacing = 1, style.space = 0, style.pixelAlign = 0;
  for (bool wide : {false, wide_here}) {
    WideGlyphRuns = wide;
    DrawnQuads.clear();
    style.drawText(Rect(-0.5f, -0.5f, 0.5f, std::nanf("")), u"abc", nullptr, 0);
    VI.end();
    const std::vector<DrawnQuad> plain = DrawnQuads;
    TextEdit edit;
    edit.cursor = 0;
    style.edit = &edit;
    Keyboard.caret_hidden = true;
    DrawnQuads.clear();
    style.drawText(Rect(-0.5f, -0.5f, 0.5f, std::nanf("")), u"abc", nullptr, 0);
    VI.end();
    style.edit = nullptr;
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(plain.size(), DrawnQuads.size());
    for (size_t i = 0; i < plain.size(); i++) EXPECT_TRUE(plain[i] == DrawnQuads[i]) << "NaN top, quad " << i;
  }
  style.font = nullptr;
  WideGlyphRuns = wide_here;
  ImmediateDrawHook = saved;
}

// The description box: as wide as its widest line and as high as its lines,
// both plus the padding, filled with the colour, and kept on the screen.
TEST_F(TextDraw, DescriptionBoxStaysOnTheScreen) {
  // The screen the cases are worked out for, put back after: a display made
  // by an earlier test may have left another.
  struct ScreenHeld {
    Rect saved = D.screenRect;
    ScreenHeld() { D.screenRect = Rect(-1, -1, 1, 1); }
    ~ScreenHeld() { D.screenRect = saved; }
  } screen;
  const float pad = 0.02f;
  const float w = 0.13f + 2 * pad, h = 0.16f + 2 * pad;  // "ab": 6 + 1 + 6 pixels; one line
  struct Case {
    Vec2 pos;
    Rect box;
  } cases[] = {
      {{0.2f, 0.5f}, {0.2f, 0.5f - h, 0.2f + w, 0.5f}},        // room enough: below and right of the position
      {{0.95f, 0.5f}, {1 - w, 0.5f - h, 1, 0.5f}},             // moved left to the screen's edge
      {{-1.2f, 0.5f}, {-1, 0.5f - h, -1 + w, 0.5f}},           // moved right
      {{0.2f, -0.9f}, {0.2f, -0.9f, 0.2f + w, -0.9f + h}},     // above the position instead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos.x << "," << c.pos.y);
    ov_test::Draws.clear();
    DrawDescription(nullptr, Color(0, 0, 0, 200), style, c.pos, u"ab", nullptr, 0, false, pad);
    ASSERT_FALSE(ov_test::Draws.empty());
    const ov_test::RecordedDraw& fill = ov_test::Draws[0];
    ASSERT_EQ(fill.draw.stride, int(sizeof(Vec2)));
    Rect got(1e9f, 1e9f, -1e9f, -1e9f);
    for (int i = 0; i < fill.draw.count; i++) {
      const Vec2& v = fill.vertex<Vec2>(i);
      got.min.x = std::min(got.min.x, v.x), got.min.y = std::min(got.min.y, v.y);
      got.max.x = std::max(got.max.x, v.x), got.max.y = std::max(got.max.y, v.y);
    }
    EXPECT_NEAR(got.min.x, c.box.min.x, 1e-5);
    EXPECT_NEAR(got.min.y, c.box.min.y, 1e-5);
    EXPECT_NEAR(got.max.x, c.box.max.x, 1e-5);
    EXPECT_NEAR(got.max.y, c.box.max.y, 1e-5);
    // The text sits inside the box less the padding.
    std::vector<Quad> q = FontQuads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[0].left, c.box.min.x + pad - 0.01f, 1e-5);
  }
}

// A surrogate pair with an emoji draws the image size x wide and size y high
// from the pen and advances by size x; the emoji archive joins the process's
// Pak set, so the drawing runs in a child.
class TextDrawDeathTest : public TextDraw {};

TEST_F(TextDrawDeathTest, AnEmojiIsAnImageInItsCharactersAdvance) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const uint8_t yellow[4] = {255, 220, 0, 255};
  ov_gui_writer::Bytes image;
  std::string error;
  ASSERT_TRUE(ov_gui_writer::DrawImage("spot", 16, yellow, true, image, error)) << error;
  std::vector<pak_tool::Entry> files(1);
  files[0].name = u"\U0001F600", files[0].data = image;
  const std::string pak = dir / "emoji.pak";
  Bytes bytes = pak_tool::WritePak(files, 6);
  FILE* out = fopen(pak.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  auto run = [&] {
    if (!PakSet::addEmoji(Str(pak.c_str()))) std::_Exit(1);
    style.drawText(box, u"\U0001F600a");
    std::vector<const ov_test::RecordedDraw*> images;
    for (const ov_test::RecordedDraw& d : ov_test::Draws)
      if (d.draw.stride == int(sizeof(Vtx2DTex))) images.push_back(&d);
    if (images.size() != 1 || images[0]->draw.count != 4) std::_Exit(2);
    Rect r(1e9f, 1e9f, -1e9f, -1e9f);
    for (int i = 0; i < 4; i++) {
      const Vec2& p = images[0]->vertex<Vtx2DTex>(i).pos;
      r.min.x = std::min(r.min.x, p.x), r.min.y = std::min(r.min.y, p.y);
      r.max.x = std::max(r.max.x, p.x), r.max.y = std::max(r.max.y, p.y);
    }
    auto near = [](float a, float b) { return std::fabs(a - b) < 1e-5f; };
    if (!near(r.min.x, -0.5f) || !near(r.max.x, -0.34f) || !near(r.min.y, 0.34f) || !near(r.max.y, 0.5f)) std::_Exit(3);
    std::vector<Quad> q = FontQuads();  // 'a' one step after the emoji's advance
    if (q.size() != 1 || !near(q[0].left, GlyphAt(-0.5f + 0.16f + 0.01f, 0.5f, 6).left)) std::_Exit(4);
    std::_Exit(0);  // the GPU objects go with the process
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
