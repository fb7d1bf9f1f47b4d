// Fonts from bad bytes: every failure gives false and an empty font, with
// nothing sized past what the file holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "temp_folder.h"
#include "tests/support/gui_bytes.h"

using namespace OV;
using gui_bytes::Bytes;
using gui_bytes::FontGlyph;
using gui_bytes::FontRecipe;

namespace {

// A small valid font that the cases below damage: 'A' and '?' glyphs, with '?' drawn from the
// second page, so page records, glyph records and the glyph-to-page link all take part in loading.
FontRecipe TwoGlyphs(int version) {
  FontRecipe s;
  FontGlyph a, q;
  a.chr = u'A', a.width = 9;
  q.chr = u'?', q.width = 6, q.image = 1;
  s.glyphs = {a, q};
  // Pixel data is four bytes a pixel: 8 bytes for the 2x1 page, 4 for the 1x1 page.
  s.pages = {gui_bytes::FontPage(version, 2, 1, Bytes(8, 0x11)), gui_bytes::FontPage(version, 1, 1, Bytes(4, 0x22))};
  return s;
}

// Loads the bytes into a fresh font and checks that the failure left nothing behind: no glyphs, no
// pages, zeroed header fields and no mapped character.
void ExpectFailsEmpty(const Bytes& bytes) {
  auto font = std::make_unique<Font>();
  File f(bytes.data(), int(bytes.size()));
  EXPECT_FALSE(font->load(f));
  EXPECT_EQ(font->glyphs.elms(), 0);
  EXPECT_EQ(font->images.elms(), 0);
  EXPECT_EQ(font->height, 0);
  // The fields are ORed together, so a single nonzero one fails the check.
  EXPECT_EQ(font->paddingLeft | font->paddingTop | font->paddingRight | font->paddingBottom | font->subPixel, 0);
  EXPECT_EQ(font->glyph(u'A'), nullptr);
  // A character without a glyph is as wide as the line height, so 0 here also relies on the height
  // being cleared.
  EXPECT_EQ(font->charWidth(u'A'), 0);
}

// A count field's offset in a FONT file: after the magic, a one-byte version and the header.
size_t CountOffset(int version) { return 5 + (version == 0 ? 3 : version == 1 ? 5 : 6); }

}  // namespace

TEST(FontBadInput, TruncationAtEveryByteOfEachVersion) {
  for (int version = 0; version <= 6; version++) {
    SCOPED_TRACE(version);
    Bytes whole = gui_bytes::FontFile(version, TwoGlyphs(version));
    {
      // The untouched file must load first, otherwise the failures below could come from the
      // recipe rather than from the cut.
      auto font = std::make_unique<Font>();
      File f(whole.data(), int(whole.size()));
      ASSERT_TRUE(font->load(f));
      ASSERT_EQ(font->images.elms(), 2);
    }
    for (size_t n = 0; n < whole.size(); n++) {
      SCOPED_TRACE(n);
      // The prefix is copied to a buffer of exactly n bytes, from the empty file up to one byte
      // short of the whole.
      ExpectFailsEmpty(Bytes(whole.begin(), whole.begin() + long(n)));
    }
  }
}

TEST(FontBadInput, RefusedHeadersAndCounts) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  Bytes v6 = gui_bytes::FontFile(6, TwoGlyphs(6));
  Bytes v2 = gui_bytes::FontFile(2, TwoGlyphs(2));
  {
    Bytes b = v6;
    b[0] = 'f';
    cases.push_back({"magic", b});
  }
  {
    Bytes b = v6;
    b[4] = 7;
    cases.push_back({"unknown version", b});
  }
  {
    // Version 6 spelt in five var-uint bytes is still read as 6; 0xFFFFFFFF is not a version.
    Bytes b = {'F', 'O', 'N', 'T', 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    // Skips the four magic bytes and the one-byte version of the good file, which the longer
    // spelling replaces; header, pages and glyphs follow unchanged.
    b.insert(b.end(), v6.begin() + 5, v6.end());
    cases.push_back({"five-byte version", b});
  }
  {
    Bytes b = v6;
    b[CountOffset(6)] = 0xFF;  // the page count, var-uint 2 -> a long var-uint running into the pages
    cases.push_back({"page count past the end", b});
  }
  {
    Bytes b = v2;
    size_t at = CountOffset(2);
    b[at] = 0xFF, b[at + 1] = 0xFF, b[at + 2] = 0xFF, b[at + 3] = 0x7F;  // 2^31 - 1 pages
    cases.push_back({"int32 page count", b});
  }
  {
    Bytes b = v2;
    size_t at = CountOffset(2) + 4;  // the glyph count follows the page count in versions 0-4
    // Counts are little-endian, so the 1 in the last byte stands for 0x01000000.
    b[at] = 0x00, b[at + 1] = 0x00, b[at + 2] = 0x00, b[at + 3] = 0x01;  // 2^24 glyphs
    cases.push_back({"glyph count past the end", b});
  }
  {
    FontRecipe s = TwoGlyphs(5);
    // The recipe has pages 0 and 1, so 2 is the first index out of range.
    s.glyphs[1].image = 2;  // names a page the font lacks
    cases.push_back({"glyph without its page", gui_bytes::FontFile(5, s)});
  }
  {
    FontRecipe s = TwoGlyphs(4);
    s.pages[1] = {0x09, 0, 0, 0};  // a GFX body of an unknown version
    cases.push_back({"bad page", gui_bytes::FontFile(4, s)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFailsEmpty(c.bytes);
  }
}

TEST(FontBadInput, FiveByteVersionOfAKnownValueLoads) {
  Bytes v6 = gui_bytes::FontFile(6, TwoGlyphs(6));
  // 0x86 carries the value 6 plus the continuation bit; the three 0x80 bytes and the final 0x00
  // add only zero bits, so the version is still 6.
  Bytes b = {'F', 'O', 'N', 'T', 0x86, 0x80, 0x80, 0x80, 0x00};
  b.insert(b.end(), v6.begin() + 5, v6.end());
  auto font = std::make_unique<Font>();
  File f(b.data(), int(b.size()));
  EXPECT_TRUE(font->load(f));
  EXPECT_EQ(font->glyphs.elms(), 2);
}

TEST(FontBadInput, NegativeCountsOfOldVersionsReadAsNone) {
  FontRecipe s;  // no pages, no glyphs
  Bytes b = gui_bytes::FontFile(1, s);
  size_t at = CountOffset(1);
  // Version 1 stores both counts as four-byte integers side by side, at offsets 10 to 17.
  for (size_t i = 0; i < 8; i++) b[at + i] = 0xFF;  // both counts -1
  auto font = std::make_unique<Font>();
  File f(b.data(), int(b.size()));
  EXPECT_TRUE(font->load(f));
  EXPECT_EQ(font->images.elms(), 0);
  EXPECT_EQ(font->glyphs.elms(), 0);
}

TEST(FontBadInput, AClearedOkFlagFails) {
  Bytes b = gui_bytes::FontFile(6, TwoGlyphs(6));
  auto font = std::make_unique<Font>();
  File f(b.data(), int(b.size()));
  // The bytes are whole here, so only the flag can make the load fail.
  f.ok = 0;
  EXPECT_FALSE(font->load(f));
  EXPECT_EQ(font->glyphs.elms(), 0);
}

TEST(FontCache, LoadsByNameAndRefusesWhatFails) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  Bytes good = gui_bytes::FontFile(6, TwoGlyphs(6));
  // One byte short of the good file, which is enough to make the load fail.
  Bytes bad(good.begin(), good.end() - 1);
  for (auto [name, bytes] : {std::pair{"good.font", &good}, std::pair{"bad.font", &bad}}) {
    FILE* out = fopen((dir / name).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(bytes->data(), 1, bytes->size(), out);
    fclose(out);
  }
  EXPECT_STREQ(FontCache().cacheName(), "Font");
  Str good_name = Str((dir / "good.font").c_str());
  Font* font = FontCache().get(good_name.text());
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->glyphs.elms(), 2);
  EXPECT_EQ(FontCache().get(good_name.text()), font);  // one live object per name
  // Two successful lookups of the same font are paired with two releases.
  FontCache().release(font);
  FontCache().release(font);
  EXPECT_EQ(FontCache().get(Str((dir / "bad.font").c_str()).text()), nullptr);
  EXPECT_EQ(FontCache().get(Str((dir / "missing.font").c_str()).text()), nullptr);
}
