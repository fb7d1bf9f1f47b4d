// The emoji map: keys looked up in the emoji archive once (a file named by a
// surrogate pair, one named by a single unit), absent keys kept as null,
// ShutText forgetting the archive and emptying the map and the text caches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/file/cache.h"
#include "engine/file/pak_set.h"
#include "engine/gui/emoji.h"
#include "engine/gui/font.h"
#include "engine/gui/text_style.h"
#include "temp_folder.h"
#include "tests/support/gui_bytes.h"
#include "tools/pak/pak_writer.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

constexpr EmojiKey Grin = MakeEmojiKey(0xD83D, 0xDE00);  // U+1F600 as its pair
constexpr EmojiKey Heart = MakeEmojiKey(0x2665);
constexpr EmojiKey Spade = MakeEmojiKey(0x2660);

std::string WriteEmojiPak(const ov_test::TempFolder& dir, const char* file, std::vector<std::u16string> names) {
  std::vector<pak_tool::Entry> files(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    files[i].name = names[i];
    files[i].data = gui_bytes::ImgFile(int(i) + 1, 1, Bytes(4 * (i + 1), 0x7F));
  }
  Bytes bytes = pak_tool::WritePak(files, 6);
  std::string path = dir / file;
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return "";
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  return path;
}

}  // namespace

TEST(Emoji, WithoutAnArchiveEveryKeyIsNull) {
  EXPECT_EQ(EmojiImage(Grin), nullptr);
  EXPECT_EQ(EmojiImage(Heart), nullptr);
  ShutText();
  EXPECT_EQ(Emojis().elms(), 0);
}

// The emoji archive joins the process's Pak set: each run in a child of its own.
TEST(EmojiDeathTest, KeysAreLookedUpOnceAndForgottenAtShutText) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  std::string first = WriteEmojiPak(dir, "a.pak", {u"\U0001F600", u"\u2665"});
  std::string second = WriteEmojiPak(dir, "b.pak", {u"\u2660"});
  ASSERT_FALSE(first.empty() || second.empty());
  EXPECT_EXIT(
      {
        // Asked before any archive: null, and the answer is kept.
        if (EmojiImage(Spade)) exit(1);
        if (!PakSet::addEmoji(Str(first.c_str()))) exit(2);
        Image* grin = EmojiImage(Grin);
        Image* heart = EmojiImage(Heart);
        if (!grin || grin->w() != 1 || !heart || heart->w() != 2) exit(3);
        if (EmojiImage(Grin) != grin || Emojis().elms() != 3) exit(4);
        if (EmojiImage(MakeEmojiKey(0xD83D)) || !Emojis().find(MakeEmojiKey(0xD83D))) exit(5);
        ShutText();
        if (EmojiPak || Emojis().elms() != 0 || EmojiImage(Heart)) exit(6);
        // A new archive after ShutText: keys are asked afresh.
        if (!PakSet::addEmoji(Str(second.c_str()))) exit(7);
        if (!EmojiImage(Spade) || EmojiImage(Heart)) exit(8);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ShutText, EmptiesTheStyleAndFontCaches) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  gui_bytes::FontRecipe s;
  s.pages.push_back(gui_bytes::FontPage(6, 2, 2, Bytes(16, 0)));
  Bytes font = gui_bytes::FontFile(6, s);
  gui_bytes::TxdsRecipe r;
  r.font = u"f.font";
  Bytes style = gui_bytes::TxdsFile(4, r);
  for (auto [name, bytes] : {std::pair{"f.font", &font}, std::pair{"s.txds", &style}}) {
    FILE* out = fopen((dir / name).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(bytes->data(), 1, bytes->size(), out);
    fclose(out);
  }
  // Held without a reference, as the GUI's defaults are.
  ASSERT_NE(TextStyleCache().get(Str((dir / "s.txds").c_str()).text(), nullptr, false), nullptr);
  EXPECT_EQ(FontCache().elms(), 1);
  ShutText();
  EXPECT_EQ(TextStyleCache().elms(), 0);
  EXPECT_EQ(FontCache().elms(), 0);
}
