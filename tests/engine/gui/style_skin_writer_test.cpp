// The writer's text styles (TXDS 4) and skins (GSKN 2): the bytes the
// independent builder writes for the same values, what the engine reads back,
// defaults for fields left out, the refusals, and the dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/gui_skin.h"
#include "engine/gui/text_style.h"
#include "temp_folder.h"
#include "tests/support/gui_bytes.h"
#include "tools/gui/gui_writer.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

// Passes text descriptions through the writer, then follows the bytes along two paths: into
// TextStyle and GuiSkin through a File, and back to text through Dump. Refusals show as a false
// return with a message in error. A skin names its text style by file, so the test that loads one
// first puts that file in a temporary folder and hands the folder to load. UidText gives the text
// form of a UID whose sixteen bytes count up from the seed, which makes a misplaced byte visible.
std::string UidText(uint8_t seed) {
  UID id;
  for (int i = 0; i < 16; i++) id.b[i] = uint8_t(seed + i);
  char16_t text[UID::TextLength + 1];
  return std::string(Str8(Str(id.toText(text))).text());
}

}  // namespace

TEST(StyleWriter, WritesWhatTheBuilderWritesAndTheEngineReads) {
  // These values have to match the recipe's defaults, since only the font is set on the recipe
  // below; changing one side alone breaks the byte comparison. The trailing # remark also checks
  // that the writer skips comments.
  const std::string text =
      "spacing 1\nshadow 200\nshade 100\ncolor 10 20 30 40\nselectionColor 1 2 3 4\n"
      "align 1 -1  # left, top\nsize 0.5 0.25\nspace 0.125\nlineSpacing 1.5\nfont fonts/a.font\n";
  Bytes file;
  std::string error;
  ASSERT_TRUE(ov_gui_writer::WriteTextStyle(text, file, error)) << error;
  gui_bytes::TxdsRecipe r;  // the same values
  r.font = u"fonts/a.font";
  Bytes built = gui_bytes::TxdsFile(4, r);
  // The header and fixed block byte for byte; the name may be stored narrow
  // or wide, so it is compared as read.
  ASSERT_GT(file.size(), 40u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 40), Bytes(built.begin(), built.begin() + 40));
  std::string words, built_words;
  ASSERT_TRUE(ov_gui_writer::Dump(file, words, error)) << error;
  ASSERT_TRUE(ov_gui_writer::Dump(built, built_words, error)) << error;
  EXPECT_EQ(words, built_words);
  EXPECT_NE(words.find("color 10 20 30 40\n"), std::string::npos) << words;
  EXPECT_NE(words.find("font fonts/a.font\n"), std::string::npos) << words;
  // Fields left out keep the defaults.
  ASSERT_TRUE(ov_gui_writer::WriteTextStyle("shade 7\n", file, error)) << error;
  TextStyle s;
  File f(file.data(), int(file.size()));
  ASSERT_TRUE(s.load(f, nullptr));
  EXPECT_EQ(s.shade, 7);
  EXPECT_EQ(s.spacing, 2);
  EXPECT_EQ(s.selectionColor, SelectionColor);
  EXPECT_EQ(s.font, nullptr);
}

TEST(StyleWriter, Refusals) {
  // In order: a spacing the writer does not take, three colour components instead of four, a
  // number one past a byte's 255, one size instead of two, a misspelt key, and a key without its
  // value.
  for (const char* text : {"spacing 3\n", "color 1 2 3\n", "shadow 256\n", "size 1\n", "colour 1 2 3 4\n", "font\n"}) {
    Bytes file;
    // Declared inside the loop so that a message from an earlier refusal cannot satisfy the check
    // for this one.
    std::string error;
    EXPECT_FALSE(ov_gui_writer::WriteTextStyle(text, file, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(SkinWriter, FieldsReadBackAndTheRestKeepDefaults) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  Bytes style = gui_bytes::TxdsFile(4, {});
  FILE* out = fopen((dir / "tip.txds").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(style.data(), 1, style.size(), out);
  // Closing flushes stdio's buffer; before that the engine could find the file empty or short.
  fclose(out);
  const std::string text =
      "focusColor 1 2 3 4\nbutton.onColor 9 8 7 6\ntab3.textSize 0.7\nlookH.color2 5 5 5 5\n"
      "lookC.value2 0.5\nwindow.buttonOffset.y 0.25\ndescription.textStyle tip.txds\nlookG.value 123456\n"
      "scrollBar.middle.imageColor 0 0 0 0\nwindow.panel none\n";
  Bytes file;
  std::string error;
  ASSERT_TRUE(ov_gui_writer::WriteSkin(text, file, error)) << error;
  {
    // The inner scope ends the skin's life before the text style cache is emptied below, as the
    // skin points to a style loaded from tip.txds.
    GuiSkin skin;
    File f(file.data(), int(file.size()));
    // The temporary strings live until the end of the full expression, so the folder text stays
    // valid for the whole load.
    ASSERT_TRUE(skin.load(f, Str((dir.path() + "/").c_str()).text()));
    EXPECT_EQ(skin.focusColor, Color(1, 2, 3, 4));
    EXPECT_EQ(skin.button.onColor, Color(9, 8, 7, 6));
    // Names in the text count from one and the arrays from zero: tab3 is tabs[2], and color2 below
    // is color[1]. The neighbours that were not named keep their defaults.
    EXPECT_FLOAT_EQ(skin.tabs[2].textSize, 0.7f);
    EXPECT_FLOAT_EQ(skin.tabs[1].textSize, 0.85f);
    EXPECT_EQ(skin.lookH.color[1], Color(5, 5, 5, 5));
    EXPECT_EQ(skin.lookH.color[4], Color(0, 0, 0, 112));
    EXPECT_FLOAT_EQ(skin.lookC.value[1], 0.5f);
    EXPECT_FLOAT_EQ(skin.window.buttonOffset.y, 0.25f);
    EXPECT_EQ(skin.lookG.value, 123456u);
    // An explicit all-zero colour has to be kept as a value and not taken for a field left out,
    // which would read White like firstEnd.
    EXPECT_EQ(skin.scrollBar.middle.imageColor, Color(0, 0, 0, 0));
    EXPECT_EQ(skin.scrollBar.firstEnd.imageColor, White);
    ASSERT_TRUE(skin.description.textStyle);
    EXPECT_EQ(skin.description.textStyle->shadow, 200);
    EXPECT_FLOAT_EQ(skin.window.titleTextSize, 0.87f);
  }
  TextStyleCache().del();
  std::string words;
  ASSERT_TRUE(ov_gui_writer::Dump(file, words, error)) << error;
  EXPECT_NE(words.find("focusColor 1 2 3 4\n"), std::string::npos) << words;
  EXPECT_NE(words.find("description.textStyle tip.txds\n"), std::string::npos) << words;
}

TEST(SkinWriter, UIDsWhereTheLayoutStoresThem) {
  const std::string id = UidText(0x31);
  Bytes file;
  std::string error;
  ASSERT_TRUE(ov_gui_writer::WriteSkin("window.panel " + id + "\nfont " + id + "\n", file, error)) << error;
  std::string words;
  ASSERT_TRUE(ov_gui_writer::Dump(file, words, error)) << error;
  EXPECT_NE(words.find("window.panel " + id + "\n"), std::string::npos) << words;
  EXPECT_NE(words.find("font " + id + "\n"), std::string::npos) << words;
  // Here font and window.panel want a UID, so file names are refused, unlike the font of a text
  // style. The others lack a value, name a tab number the writer does not take, or exceed a byte.
  for (const std::string& text : {std::string("window.panel frame.gstl\n"), std::string("font a.font\n"),
                                  std::string("button.textSize\n"), std::string("tab11.textSize 1\n"),
                                  std::string("focusColor 1 2 3 300\n")}) {
    EXPECT_FALSE(ov_gui_writer::WriteSkin(text, file, error)) << text;
  }
}
