// Fonts: the header of every version and its order, glyph records converted
// from each layout, page conversion (two channels, block pages, rebuilt mips,
// the linear twin), the character map with its fallback order, the kerned
// advance, the "Font" cache, and the faults: missing pages, counts past the
// end, truncation at every byte, unknown versions.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/file/pak_set.h"
#include "engine/gui/font.h"
#include "engine/image/image_type.h"
#include "temp_folder.h"
#include "tests/support/gui_bytes.h"
#include "tools/pak/pak_writer.h"

using namespace OV;
using gui_bytes::Bytes;
using gui_bytes::FontGlyph;
using gui_bytes::FontRecipe;

namespace {

// Fonts hold 128 KiB of tables: kept off the stack.
std::unique_ptr<Font> NewFont() { return std::make_unique<Font>(); }

bool Load(Font& font, const Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return font.load(f);
}

FontGlyph Glyph(char16_t chr, int width, int image = 0) {
  FontGlyph g;
  g.chr = chr;
  g.image = image;
  g.width = width;
  g.offsetY = 2;
  g.height = 12;
  g.widthPadded = 77;
  g.heightPadded = 88;
  for (int i = 0; i < 8; i++) g.leftGap[i] = uint8_t(i), g.rightGap[i] = uint8_t(10 + i);
  g.texRect[0] = 0.25f;
  g.texRect[3] = 0.5f;
  return g;
}

// One 2x2 page and the glyphs given.
FontRecipe Recipe(int version, std::vector<FontGlyph> glyphs) {
  FontRecipe s;
  s.glyphs = std::move(glyphs);
  s.pages.push_back(gui_bytes::FontPage(version, 2, 2, Bytes(16, 0x40)));
  return s;
}

Bytes Header(int version, const Bytes& header_bytes) {
  gui_bytes::Writer w;
  w.u8('F').u8('O').u8('N').u8('T').varUInt(uint32_t(version));
  for (uint8_t b : header_bytes) w.u8(b);
  gui_bytes::FontCount(w, version, 0);
  gui_bytes::FontCount(w, version, 0);
  return w.b;
}

}  // namespace

// --- Header and glyph records ---

TEST(FontFile, HeaderFieldsInEachVersionsOrder) {
  struct Case {
    int version;
    Bytes bytes;
    int subPixel, height, left, top, right, bottom;
  } cases[] = {
      {0, {16, 1, 3}, 0, 16, 1, 1, 3, 3},  // top := left, bottom := right
      {1, {16, 1, 3, 2, 4}, 0, 16, 1, 2, 3, 4},
      {2, {1, 16, 10, 20, 30, 40}, 1, 16, 10, 30, 20, 40},  // left, right, top, bottom
      {3, {1, 16, 10, 20, 30, 40}, 1, 16, 10, 30, 20, 40},
      {4, {1, 16, 10, 20, 30, 40}, 1, 16, 10, 20, 30, 40},  // left, top, right, bottom
      {5, {0, 16, 10, 20, 30, 40}, 0, 16, 10, 20, 30, 40},
      {6, {1, 16, 10, 20, 30, 40}, 1, 16, 10, 20, 30, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto font = NewFont();
    ASSERT_TRUE(Load(*font, Header(c.version, c.bytes)));
    EXPECT_EQ(font->subPixel, c.subPixel);
    EXPECT_EQ(font->height, c.height);
    EXPECT_EQ(font->paddingLeft, c.left);
    EXPECT_EQ(font->paddingTop, c.top);
    EXPECT_EQ(font->paddingRight, c.right);
    EXPECT_EQ(font->paddingBottom, c.bottom);
  }
}

TEST(FontFile, GlyphRecordsOfEachLayout) {
  for (int version = 0; version <= 6; version++) {
    SCOPED_TRACE(version);
    FontRecipe s = Recipe(version, {Glyph(u'A', 9), Glyph(u'B', 253)});
    auto font = NewFont();
    ASSERT_TRUE(Load(*font, gui_bytes::FontFile(version, s)));
    ASSERT_EQ(font->glyphs.elms(), 2);
    const Font::Glyph& a = font->glyphs[0];
    EXPECT_EQ(a.chr, u'A');
    EXPECT_EQ(a.width, 9);
    // Versions 0-2 store neither offset nor height: the line's height stands in.
    EXPECT_EQ(a.offsetY, version <= 2 ? 0 : 2);
    EXPECT_EQ(a.height, version <= 2 ? 16 : 12);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(a.leftGap[i], i);
      EXPECT_EQ(a.rightGap[i], 10 + i);
    }
    EXPECT_EQ(a.texRect.min.x, 0.25f);
    EXPECT_EQ(a.texRect.min.y, 0.0f);
    EXPECT_EQ(a.texRect.max.x, 1.0f);
    EXPECT_EQ(a.texRect.max.y, 0.5f);
    // Padded sizes: recomputed from the paddings (clamped) before version 5, stored after.
    int left = font->paddingLeft, right = font->paddingRight;
    int vertical = font->paddingTop + font->paddingBottom;
    const Font::Glyph& b = font->glyphs[1];
    if (version <= 4) {
      EXPECT_EQ(a.widthPadded, 9 + left + right);
      EXPECT_EQ(a.heightPadded, a.height + vertical);
      EXPECT_EQ(b.widthPadded, 255);  // 253 + 1 + 3
    } else {
      EXPECT_EQ(a.widthPadded, 77);
      EXPECT_EQ(a.heightPadded, 88);
      EXPECT_EQ(b.widthPadded, 77);
    }
  }
}

// --- Page conversion ---

namespace {

struct PageResult {
  int type = 0;
  Bytes mip0, mip1;
};

PageResult FirstPage(const Font& font) {
  PageResult r;
  Image& page = font.images[0];
  r.type = page.type;
  for (int m = 0; m < page.mips && m < 2; m++) {
    EXPECT_TRUE(page.lockRead(m));
    Bytes& out = m == 0 ? r.mip0 : r.mip1;
    for (int y = 0; y < page.lh(); y++)
      out.insert(out.end(), page.lockData + size_t(y) * page.pitch,
                 page.lockData + size_t(y) * page.pitch + size_t(page.lw()) * page.bytesPerPixel);
    page.unlock();
  }
  return r;
}

FontRecipe SpecWithPage(Bytes page_body, int sub_pixel = 0) {
  FontRecipe s;
  s.subPixel = sub_pixel;
  s.glyphs = {Glyph(u'A', 5)};
  s.pages = {std::move(page_body)};
  return s;
}

}  // namespace

TEST(FontPages, OlderPagesBecomeTwoChannels) {
  const Bytes rgba = {10, 20, 30, 40, 50, 60, 70, 80};  // two pixels
  struct Case {
    int version;
    Bytes rg;
  } cases[] = {
      {0, {10, 20, 50, 60}}, {2, {10, 20, 50, 60}}, {3, {10, 20, 50, 60}},  // red, green
      {4, {20, 40, 60, 80}}, {5, {20, 40, 60, 80}},                          // green, alpha
      {6, {10, 20, 50, 60}},  // already two channels: untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto font = NewFont();
    ASSERT_TRUE(Load(*font, gui_bytes::FontFile(c.version, SpecWithPage(gui_bytes::FontPage(c.version, 2, 1, rgba)))));
    PageResult page = FirstPage(*font);
    EXPECT_EQ(page.type, IMAGE_R8G8);
    EXPECT_EQ(page.mip0, c.rg);
  }
}

TEST(FontPages, BlockPagesAreDecodedFirst) {
  // One BC1 block: colour 0 pure red, every texel index 0 -> (255, 0, 0, 255).
  Bytes block = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
  for (int version : {2, 4}) {
    SCOPED_TRACE(version);
    auto font = NewFont();
    Bytes body = gui_bytes::GfxV4Body({4, 4, 9 /* BC1_SRGB */, block});
    ASSERT_TRUE(Load(*font, gui_bytes::FontFile(version, SpecWithPage(body))));
    PageResult page = FirstPage(*font);
    EXPECT_EQ(page.type, IMAGE_R8G8);
    ASSERT_EQ(page.mip0.size(), 32u);
    for (size_t i = 0; i < 32; i += 2) {
      EXPECT_EQ(page.mip0[i], version == 2 ? 255 : 0);      // red, or green
      EXPECT_EQ(page.mip0[i + 1], version == 2 ? 0 : 255);  // green, or alpha
    }
  }
}

TEST(FontPages, SmallerMipsAreRebuiltFromTheFirst) {
  Bytes mips;
  for (int i = 0; i < 4; i++) mips.insert(mips.end(), {80, 160, 0, 255});
  mips.insert(mips.end(), {1, 2, 3, 4});  // mip 1, stale
  auto font = NewFont();
  Bytes body = gui_bytes::GfxV4Body({2, 2, 2, mips, 2});
  ASSERT_TRUE(Load(*font, gui_bytes::FontFile(3, SpecWithPage(body))));
  PageResult page = FirstPage(*font);
  EXPECT_EQ(page.mip1, (Bytes{80, 160}));
}

TEST(FontPages, SubPixelPagesTakeTheirLinearTwin) {
  const Bytes rgba = {10, 20, 30, 40, 200, 210, 220, 230};
  auto font = NewFont();
  ASSERT_TRUE(Load(*font, gui_bytes::FontFile(4, SpecWithPage(gui_bytes::FontPage(4, 2, 1, rgba), 1))));
  PageResult page = FirstPage(*font);
  EXPECT_EQ(page.type, IMAGE_R8G8B8A8);
  EXPECT_EQ(page.mip0, rgba);  // reinterpreted, not converted
}

// --- Character map ---

TEST(FontCharMap, FallbackIsTheFirstOfTheOrderTheFontHas) {
  struct Case {
    std::u16string has;
    char16_t fallback;  // 0: none
  } cases[] = {
      {u"?\uFFFD", u'\uFFFD'}, {u".#", u'#'}, {u".", u'.'}, {u"*?\u2370", u'\u2370'}, {u"AB", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.fallback));
    std::vector<FontGlyph> glyphs;
    for (char16_t ch : c.has) glyphs.push_back(Glyph(ch, 7 + int(glyphs.size())));
    auto font = NewFont();
    ASSERT_TRUE(Load(*font, gui_bytes::FontFile(6, Recipe(6, glyphs))));
    const Font::Glyph* g = font->glyph(u'Z');
    if (!c.fallback) {
      EXPECT_EQ(g, nullptr);
      EXPECT_EQ(font->charToGlyph256[u'Z'], Font::NoGlyph);
      EXPECT_EQ(font->charWidth(u'Z'), font->height);  // a character without a glyph
      EXPECT_EQ(font->charAdvance(u'Z', u'A', 2), font->height);
      continue;
    }
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->chr, c.fallback);
    EXPECT_EQ(font->glyphs[font->charToGlyph256[u'Z']].chr, c.fallback);
    EXPECT_EQ(font->charToGlyph[0], Font::NoGlyph);
    EXPECT_EQ(font->charToGlyph256[0], Font::NoGlyph);
  }
}

TEST(FontCharMap, SurrogatesSpacesAndDuplicates) {
  auto font = NewFont();
  ASSERT_TRUE(Load(*font, gui_bytes::FontFile(5, Recipe(5, {Glyph(u'?', 6), Glyph(u' ', 4), Glyph(u'A', 9),
                                                          Glyph(u'A', 11)}))));
  const uint16_t fallback = 0, space = 1;
  EXPECT_EQ(font->charToGlyph[0xD800], Font::NoGlyph);  // high surrogates: looked up as pairs
  EXPECT_EQ(font->charToGlyph[0xDBFF], Font::NoGlyph);
  EXPECT_EQ(font->charToGlyph[0xDC00], fallback);  // a lone low surrogate draws the fallback
  EXPECT_EQ(font->charToGlyph[0xDFFF], fallback);
  EXPECT_EQ(font->charToGlyph[0xA0], space);  // no-break space without a glyph of its own
  EXPECT_EQ(font->charWidth(0xA0), 4);
  EXPECT_EQ(font->charToGlyph[u'A'], 2);  // the first of two glyphs wins
  EXPECT_EQ(font->charWidth(u'A'), 9);
  EXPECT_EQ(font->charWidth(0), 0);
}

// Every entry of both tables against the rules spelled out one character at
// a time: the first glyph of a character, else the fallback (the first glyph
// of the first character of the order the font has), never for character 0
// or a high surrogate without a glyph, U+00A0 the space's own glyph (the
// small table keeps its own or the fallback). The
// fonts mix duplicates, fallback characters late and twice, a glyph on a high
// surrogate and one on U+00A0.
TEST(FontCharMap, EveryEntryFollowsTheRules) {
  const std::vector<std::u16string> fonts = {
      u"AB?C#?A " + std::u16string(1, char16_t(0xD83D)),  // '?' twice after '#'; a glyph on a high surrogate
      u"xy.#z#\u2370\u2370 ",         // U+2370 last, twice
      u"pq\u00A0 r",                 // U+00A0 takes the space's glyph even with one of its own
      u"abc",                        // no fallback, no space
      u"\uFFFDa ?*",                 // U+FFFD first
  };
  for (const std::u16string& chars : fonts) {
    SCOPED_TRACE(testing::Message() << "font of " << chars.size() << " glyphs, first " << int(chars[0]));
    std::vector<FontGlyph> glyphs;
    for (char16_t ch : chars) glyphs.push_back(Glyph(ch, 5));
    auto font = NewFont();
    ASSERT_TRUE(Load(*font, gui_bytes::FontFile(6, Recipe(6, glyphs))));
    auto first = [&](char16_t c) -> int {
      for (size_t i = 0; i < chars.size(); i++)
        if (chars[i] == c) return int(i);
      return Font::NoGlyph;
    };
    int fallback = Font::NoGlyph;
    for (char16_t c : {u'\u2370', u'\uFFFD', u'?', u'*', u'#', u'.'})
      if ((fallback = first(c)) != Font::NoGlyph) break;
    int wrong = 0;
    for (int c = 0; c < 0x10000; c++) {
      int want = first(char16_t(c));
      bool high = c >= 0xD800 && c < 0xDC00;
      if (want == Font::NoGlyph && c && !high) want = fallback;
      // The small table keeps the fallback for U+00A0.
      if (c > 0 && c < 256 && font->charToGlyph256[c] != want && wrong++ < 5)
        ADD_FAILURE() << "character " << c << " in the small table";
      if (c == 0xA0 && first(u' ') != Font::NoGlyph) want = first(u' ');
      if (font->charToGlyph[c] != want && wrong++ < 5) ADD_FAILURE() << "character " << c;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(font->charToGlyph256[0], Font::NoGlyph);
  }
}

// --- Advances ---

TEST(FontAdvance, ModesAndKerning) {
  auto glyph = [](char16_t chr, int width, std::vector<int> left, std::vector<int> right) {
    FontGlyph g = Glyph(chr, width);
    for (int i = 0; i < 8; i++) g.leftGap[i] = uint8_t(left[i]), g.rightGap[i] = uint8_t(right[i]);
    return g;
  };
  const std::vector<int> none(8, 255);
  std::vector<FontGlyph> glyphs = {
      glyph(u'A', 20, none, {5, 3, 255, 255, 255, 255, 255, 255}),
      glyph(u'B', 12, {4, 255, 1, 255, 255, 255, 255, 255}, none),
      glyph(u'C', 10, none, none),
      glyph(u'-', 8, {2, 2, 2, 2, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1}),
  };
  auto font = NewFont();
  ASSERT_TRUE(Load(*font, gui_bytes::FontFile(6, Recipe(6, glyphs))));
  struct Case {
    char16_t c, next;
    int spacing, advance;
  } cases[] = {
      {u'A', u'B', 0, 0},        // constant spacing: the caller's step alone
      {u'A', u'B', 1, 20},       // glyph width
      {u'A', u'B', 2, 20 - 9},   // band 0 alone qualifies: 5 + 4
      {u'A', 0, 2, 20},          // nothing follows
      {u'A', u'Z', 2, 20},       // next without a glyph
      {u'A', u'C', 2, 20},       // no band with ink on both sides
      {u'Z', u'A', 2, 16},       // c without a glyph: the line height
      {0, u'A', 2, 0},
      {u'-', u'-', 2, 8 - 3 / 2},  // flag 0x1000 halves the reduction
      {u'A', u'-', 2, 20 - (3 + 2) / 2},  // band 1 is the narrower
      {u'B', u'A', 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.c) << " " << int(c.next) << " mode " << c.spacing);
    EXPECT_EQ(font->charAdvance(c.c, c.next, c.spacing), c.advance);
  }
}

// The emoji archive is added once per process: in a child of its own.
TEST(FontCharMapDeathTest, FirstUnitsOfEmojiNamesStayUnmapped) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  std::string pak = dir / "Emoji.pak";
  {
    std::vector<pak_tool::Entry> files(2);
    files[0].name = u"\u2665.png", files[0].data = {1, 2, 3};
    files[1].name = u"\u2764\uFE0F.png", files[1].data = {4};
    Bytes bytes = pak_tool::WritePak(files, 6);
    FILE* out = fopen(pak.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
  }
  Bytes file = gui_bytes::FontFile(6, Recipe(6, {Glyph(u'?', 6)}));
  EXPECT_EXIT(
      {
        if (!PakSet::addEmoji(Str(pak.c_str()))) exit(1);
        auto font = NewFont();
        if (!Load(*font, file)) exit(2);
        bool kept = font->charToGlyph[0x2665] == Font::NoGlyph && font->charToGlyph[0x2764] == Font::NoGlyph;
        bool others = font->charToGlyph[0x2666] == 0 && font->charToGlyph[u'Z'] == 0;
        exit(kept && others ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}
