// Text styles ("TXDS" of every version, the defaults after a failure, fonts
// resolved next to the style, the "Text Style" cache) and stored text item
// lists (every kind, references by UID, copies that keep their own
// references, the faults: kinds past 8, counts past the bytes left, truncation).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/gui/text_item.h"
#include "engine/gui/text_style.h"
#include "engine/image/image.h"
#include "temp_folder.h"
#include "tests/engine/gui/write_bytes.h"
#include "tests/support/gui_bytes.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

bool LoadStyle(TextStyle& s, const Bytes& bytes, const char16_t* path = nullptr) {
  File f(bytes.data(), int(bytes.size()));
  return s.load(f, path);
}

bool LoadItems(TextItems& items, const Bytes& bytes, const char16_t* path = nullptr) {
  File f(bytes.data(), int(bytes.size()));
  return items.load(f, path);
}

Bytes SmallFont() {
  gui_bytes::FontRecipe s;
  gui_bytes::FontGlyph g;
  g.chr = u'A', g.width = 5, g.height = 8;
  s.glyphs.push_back(g);
  s.pages.push_back(gui_bytes::FontPage(6, 2, 2, Bytes(16, 0x40)));
  return gui_bytes::FontFile(6, s);
}

void ExpectDefaults(const TextStyle& s) {
  EXPECT_EQ(s.spacing, 2);
  EXPECT_EQ(s.shadow, 255);
  EXPECT_EQ(s.shade, 230);
  EXPECT_EQ(s.color, Color(255, 255, 255, 255));
  EXPECT_EQ(s.selectionColor, SelectionColor);
  EXPECT_FLOAT_EQ(s.size.x, 0.08f);
  EXPECT_FLOAT_EQ(s.space, 0.06f);
  EXPECT_FLOAT_EQ(s.lineSpacing, 1);
  EXPECT_EQ(s.font, nullptr);
  EXPECT_FALSE(s.fontRef);
}

std::u16string UidText(const uint8_t (&b)[16]) {
  UID id;
  for (int i = 0; i < 16; i++) id.b[i] = b[i];
  char16_t text[UID::TextLength + 1];
  return std::u16string(id.toText(text));
}

}  // namespace

// --- TXDS ---

TEST(TextStyleFile, EveryVersionReadsItsFixedBlock) {
  struct Case {
    int version;
    int shade;
    Color selection;
  } cases[] = {
      {0, 230, SelectionColor},  // no shade stored
      {1, 100, SelectionColor},
      {2, 100, SelectionColor},
      {3, 100, SelectionColor},
      {4, 100, Color(1, 2, 3, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TextStyle s;
    TextEdit edit;
    s.edit = &edit, s.pixelAlign = 0;
    ASSERT_TRUE(LoadStyle(s, gui_bytes::TxdsFile(c.version, {})));
    EXPECT_EQ(s.spacing, 1);
    EXPECT_EQ(s.shadow, 200);
    EXPECT_EQ(s.shade, c.shade);
    EXPECT_EQ(s.color, Color(10, 20, 30, 40));
    EXPECT_EQ(s.selectionColor, c.selection);
    EXPECT_FLOAT_EQ(s.align.x, 1);
    EXPECT_FLOAT_EQ(s.align.y, -1);
    EXPECT_FLOAT_EQ(s.size.x, 0.5f);
    EXPECT_FLOAT_EQ(s.size.y, 0.25f);
    EXPECT_FLOAT_EQ(s.space, 0.125f);
    EXPECT_FLOAT_EQ(s.lineSpacing, 1.5f);
    EXPECT_EQ(s.pixelAlign, 1);
    EXPECT_EQ(s.edit, nullptr);
    EXPECT_EQ(s.font, nullptr);
  }
}

// Colour bytes (0, 0, 255, 255) are red in the b, g, r, a order of versions 0
// and 1, and blue from version 2 on.
TEST(TextStyleFile, OldVersionsStoreColoursBlueFirst) {
  for (int version = 0; version <= 4; version++) {
    SCOPED_TRACE(version);
    gui_bytes::TxdsRecipe r;
    // The builder writes the recipe's r, g, b, a in the version's order; give
    // it the bytes a file of that version holds.
    const uint8_t stored[4] = {0, 0, 255, 255};
    if (version <= 1) r.color[0] = stored[2], r.color[1] = stored[1], r.color[2] = stored[0];
    else r.color[0] = stored[0], r.color[1] = stored[1], r.color[2] = stored[2];
    r.color[3] = stored[3];
    Bytes file = gui_bytes::TxdsFile(version, r);
    size_t colour_at = 4 + 1 + (version <= 2 ? 4 : 3);
    ASSERT_EQ(Bytes(file.begin() + colour_at, file.begin() + colour_at + 4), Bytes(stored, stored + 4));
    TextStyle s;
    ASSERT_TRUE(LoadStyle(s, file));
    EXPECT_EQ(s.color, version <= 1 ? Color(255, 0, 0, 255) : Color(0, 0, 255, 255));
  }
}

TEST(TextStyleFile, DamageGivesFalseAndTheDefaults) {
  std::vector<Bytes> bad = {
      {'T', 'X', 'D', 'X', 0},
      gui_bytes::TxdsFile(4, {}),
      {'T', 'X', 'D', 'S', 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},  // a 5-byte var-uint version
  };
  bad[1][4] = 5;  // version 5
  for (int version = 0; version <= 4; version++) {
    gui_bytes::TxdsRecipe r;
    r.font = u"f";
    Bytes whole = gui_bytes::TxdsFile(version, r);
    for (size_t n = 0; n < whole.size(); n++) bad.push_back(Bytes(whole.begin(), whole.begin() + n));
  }
  for (size_t i = 0; i < bad.size(); i++) {
    SCOPED_TRACE(i);
    TextStyle s;
    s.spacing = 0, s.shade = 1;
    EXPECT_FALSE(LoadStyle(s, bad[i]));
    ExpectDefaults(s);
  }
}

TEST(TextStyleFile, FontsResolveNextToTheStyle) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(gui_test::WriteBytes(dir / "small.font", SmallFont()));
  Str folder = Str((dir.path() + "/").c_str());
  for (int version : {0, 1, 3, 4}) {
    SCOPED_TRACE(version);
    gui_bytes::TxdsRecipe r;
    r.font = u"small.font";
    TextStyle s;
    ASSERT_TRUE(LoadStyle(s, gui_bytes::TxdsFile(version, r), folder.text()));
    ASSERT_NE(s.font, nullptr);
    EXPECT_EQ(s.font, s.fontRef());
    EXPECT_EQ(s.font->height, 16);
    // A font that cannot be loaded leaves the style without one; the load stands.
    r.font = u"missing.font";
    ASSERT_TRUE(LoadStyle(s, gui_bytes::TxdsFile(version, r), folder.text()));
    EXPECT_EQ(s.font, nullptr);
  }
  // The styles above released their font: the cache is empty again.
  FontCache().processRemovals();
  EXPECT_EQ(FontCache().elms(), 0);
}

TEST(TextStyleCache, LoadsByNameAndRefusesMissingFiles) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  gui_bytes::TxdsRecipe r;
  r.font = u"small.font";
  ASSERT_TRUE(gui_test::WriteBytes(dir / "a.txds", gui_bytes::TxdsFile(4, r)));
  ASSERT_TRUE(gui_test::WriteBytes(dir / "small.font", SmallFont()));
  TextStyle* s = TextStyleCache().get(Str((dir / "a.txds").c_str()).text());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->shadow, 200);
  ASSERT_NE(s->font, nullptr);  // found beside the style, not in the working folder
  EXPECT_EQ(TextStyleCache().get(Str((dir / "none.txds").c_str()).text()), nullptr);
  TextStyleCache().release(s);
  TextStyleCache().del();
  FontCache().del();
}

// --- Text items ---

TEST(TextItemsFile, EveryKindRoundTrips) {
  TextItems items;
  items.New().setText(u"caf\u00E9 \u4E00");
  items.New().setColor(Color(1, 2, 3, 4));
  items.New().setKind(TEXT_ITEM_COLOR_RESET);
  items.New().setShadow(77);
  items.New().setKind(TEXT_ITEM_SHADOW_RESET);
  items.New().setKind(TEXT_ITEM_IMAGE);  // no image: a zero UID
  items.New().setKind(TEXT_ITEM_FONT);
  items.New().setKind(TEXT_ITEM_PANEL);
  items.New().setKind(TEXT_ITEM_NONE);
  File out;
  out.openWriteMemBlocks(256);
  ASSERT_TRUE(items.save(out));
  out.pos(0);
  TextItems back;
  ASSERT_TRUE(back.load(out, nullptr));
  ASSERT_EQ(back.elms(), items.elms());
  for (int i = 0; i < items.elms(); i++) {
    SCOPED_TRACE(i);
    const TextItem &a = items.items[i], &b = back.items[i];
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(std::u16string(a.text.text()), std::u16string(b.text.text()));
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.shadow, b.shadow);
    EXPECT_FALSE(b.image || b.font || b.panel);
  }
}

// The stored bytes are exactly the format's: kind then data.
TEST(TextItemsFile, ReadsTheStoredForm) {
  gui_bytes::ItemRecipe text, colour, shadow;
  text.text = u"hi\u2665";
  colour.kind = 3, colour.color[0] = 9, colour.color[3] = 200;
  shadow.kind = 5, shadow.shadow = 33;
  TextItems items;
  ASSERT_TRUE(LoadItems(items, gui_bytes::TextItemsBytes({text, colour, shadow})));
  ASSERT_EQ(items.elms(), 3);
  EXPECT_EQ(std::u16string(items.items[0].text.text()), u"hi\u2665");
  EXPECT_EQ(items.items[1].color, Color(9, 0, 0, 200));
  EXPECT_EQ(items.items[2].shadow, 33);
}

TEST(TextItemsFile, ReferencesResolveByUIDAndCopiesKeepTheirOwn) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  gui_bytes::ItemRecipe image, font;
  image.kind = 2, font.kind = 7;
  for (int i = 0; i < 16; i++) image.id[i] = uint8_t(i + 1), font.id[i] = uint8_t(0x40 + i);
  image.id[15] = 0;  // stored compact, without the trailing zero
  std::string image_name(dir / ""), font_name(dir / "");
  for (char16_t c : UidText(image.id)) image_name += char(c);
  for (char16_t c : UidText(font.id)) font_name += char(c);
  ASSERT_TRUE(gui_test::WriteBytes(image_name, gui_bytes::ImgFile(2, 1, Bytes(8, 0x80))));
  ASSERT_TRUE(gui_test::WriteBytes(font_name, SmallFont()));
  Str folder((dir.path() + "/").c_str());
  {
    TextItems copy;
    {
      TextItems items;
      ASSERT_TRUE(LoadItems(items, gui_bytes::TextItemsBytes({image, font}), folder.text()));
      ASSERT_TRUE(items.items[0].image);
      EXPECT_EQ(items.items[0].image->w(), 2);
      ASSERT_TRUE(items.items[1].font);
      copy = items;
    }
    // The list that loaded them is gone; the copy's references hold them.
    EXPECT_EQ(ImageCache().elms(), 1);
    EXPECT_EQ(FontCache().elms(), 1);
    ASSERT_TRUE(copy.items[0].image);
    EXPECT_EQ(copy.items[0].image->h(), 1);
  }
  ImageCache().processRemovals();
  FontCache().processRemovals();
  EXPECT_EQ(ImageCache().elms(), 0);
  EXPECT_EQ(FontCache().elms(), 0);
}

TEST(TextItemsFile, DamageEmptiesTheList) {
  gui_bytes::ItemRecipe text;
  text.text = u"abc";
  Bytes good = gui_bytes::TextItemsBytes({text, text});
  std::vector<Bytes> bad;
  for (int kind : {9, 10, 100, 255}) bad.push_back({0, 2, 1, 0, uint8_t(kind)});
  bad.push_back({1, 0});                          // version 1
  bad.push_back({0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F});  // a count far past the bytes left
  bad.push_back({0, 5, 4, 4, 4, 4});              // five items, four bytes
  for (size_t n = 0; n < good.size(); n++) bad.push_back(Bytes(good.begin(), good.begin() + n));
  for (size_t i = 0; i < bad.size(); i++) {
    SCOPED_TRACE(i);
    TextItems items;
    items.New().setText(u"kept?");
    EXPECT_FALSE(LoadItems(items, bad[i]));
    EXPECT_EQ(items.elms(), 0);
  }
  TextItems items;
  EXPECT_TRUE(LoadItems(items, good));
  EXPECT_TRUE(LoadItems(items, {0, 3, 4, 6, 0}));  // kinds without data, and kind 0
  EXPECT_EQ(items.elms(), 3);
}

TEST(TextItem, ChangingTheKindReleasesWhatItHeld) {
  TextItem item;
  item.setText(u"abc");
  item.setKind(TEXT_ITEM_COLOR);
  EXPECT_FALSE(item.text.is());
  EXPECT_FALSE(item.hasContent());
  item.setText(u"x");
  EXPECT_TRUE(item.hasContent());
}
