// Text labels: the stored form of every version with its old colour records
// and bad-input cases, and TextNoTest's transparency to the pointer.
#include <gtest/gtest.h>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/gui_text.h"
#include "engine/gui/tab.h"
#include "tests/support/text_bytes.h"

using namespace OV;
using text_bytes::Bytes;

namespace {

// Takes any GUI object through its virtual load, from bytes in memory that hold just that one
// object.
bool Load(GuiObj& obj, const Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return obj.load(f);
}

// The state a failed load must leave: the type back at GO_NONE and no text, items, style or skin
// kept from before or from the part that was read.
bool IsReset(const Text& t) {
  return t.type == GO_NONE && !t.visible && !t.wrap && !t.text.is() && !t.items.elms() && !t.style && !t.skin;
}

TEST(TextFile, SavedTextReadsBackTheSame) {
  Text t;
  t.visible = 1;
  t.wrap = 1;
  t.text = Str("Saved games");
  t.items.New().setColor(Color(1, 2, 3, 4));
  File out;
  out.openWriteMemBlocks(256);
  ASSERT_TRUE(t.save(out));
  // The same File is written and then read, so its position must return to the start first.
  out.pos(0);
  Text back;
  ASSERT_TRUE(back.load(out));
  EXPECT_EQ(back.type, GO_TEXT);
  EXPECT_EQ(back.wrap, 1);
  EXPECT_STREQ(EncodeUTF8(back.text).text(), "Saved games");
  ASSERT_EQ(back.items.elms(), 1);
  EXPECT_EQ(back.items.data()[0].color, Color(1, 2, 3, 4));
}

TEST(TextFile, EveryVersionReadsItsFieldsAndConsumesTheOldColourRecords) {
  for (uint8_t v = 0; v <= 7; ++v) {
    SCOPED_TRACE(int(v));
    text_bytes::Fields f;
    f.text = "Loading";
    // Only version 7 stores items, so the count checked below is 1 there and 0 for each older
    // version.
    if (v == 7) f.items = {0, 1, TEXT_ITEM_COLOR_RESET};
    // A button stored right after the label must read correctly.
    Bytes bytes = text_bytes::Text(v, f);
    button_bytes::Fields bf;
    bf.label = "Next";
    // The button has a different caption, so a label that took too few or too many bytes shows as
    // a wrong caption or a failed load.
    const Bytes after = button_bytes::Button(8, bf);
    bytes.insert(bytes.end(), after.begin(), after.end());
    File file(bytes.data(), int(bytes.size()));
    Text t;
    ASSERT_TRUE(t.load(file));
    EXPECT_EQ(t.type, GO_TEXT);
    EXPECT_EQ(t.wrap, v <= 1 ? 0 : 1) << "versions 0 and 1 never wrap";
    EXPECT_STREQ(EncodeUTF8(t.text).text(), "Loading");
    EXPECT_EQ(t.items.elms(), v == 7 ? 1 : 0);
    Button b;
    ASSERT_TRUE(b.load(file));
    EXPECT_STREQ(EncodeUTF8(b.text).text(), "Next");
    // Together the two objects must use up the bytes exactly, with none left over.
    EXPECT_TRUE(file.end());
  }
}

TEST(TextFile, DamagedInputFailsAndLeavesTheTextReset) {
  text_bytes::Fields f;
  f.text = "Hi";
  f.items = {0, 1, TEXT_ITEM_TEXT, 1, 'x'};
  for (uint8_t v = 0; v <= 7; ++v) {
    const Bytes whole = text_bytes::Text(v, f);
    // Every length from nothing to one byte short of the whole must fail.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      Text t;
      // The label starts with content, so passing needs a real reset; a load that merely returned
      // false would leave the old text and wrap behind.
      t.text = Str("old");
      t.wrap = 1;
      EXPECT_FALSE(Load(t, Bytes(whole.begin(), whole.begin() + long(cut)))) << "version " << int(v) << " cut " << cut;
      EXPECT_TRUE(IsReset(t)) << "version " << int(v) << " cut " << cut;
    }
  }
  struct Bad {
    const char* name;
    uint8_t version;
    uint32_t records;
  };
  // Counts of old colour records no file of this size holds: nothing is allocated or skipped.
  const Bad counts[] = {{"v3 huge count", 3, 0x7FFFFFFF}, {"v3 negative count", 3, 0xFFFFFFFF},
                        {"v4 count past the end", 4, 1000}, {"v6 count past the end", 6, 100}};
  for (const Bad& c : counts) {
    text_bytes::Fields g;
    // With no records written the count is the last thing in the bytes, so it can be patched from
    // the end. In version 3 0xFFFFFFFF reads as -1; in version 6 a count of 100 is below 128 and
    // so fits in one var-uint byte.
    g.oldRecords = 0;
    Bytes bytes = text_bytes::Text(c.version, g);
    // Patch the stored count: int32 for 3 and 4, a one-byte var-uint for 6.
    if (c.version <= 4) std::memcpy(&bytes[bytes.size() - 4], &c.records, 4);
    else bytes.back() = uint8_t(c.records);
    Text t;
    EXPECT_FALSE(Load(t, bytes)) << c.name;
    EXPECT_TRUE(IsReset(t)) << c.name;
  }
  // The label's version follows the common part; 8 is one past the newest, and the zeros after it
  // keep the failure from being a mere lack of bytes.
  Bytes unknown = gui_object_bytes::CommonBytes(4, {});
  unknown.insert(unknown.end(), {8, 0, 0, 0, 0, 0, 0});
  // At seven bits a byte, FF FF FF FF 0F makes 0xFFFFFFFF. A reader that kept only the low part of
  // such a version could mistake it for a known one.
  Bytes five_byte = gui_object_bytes::CommonBytes(4, {});
  five_byte.insert(five_byte.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0});
  Bytes bad_item = text_bytes::Text(7, f);
  bad_item[bad_item.size() - 5] = 9;  // the item's kind, past the last kind
  for (const Bytes& b : {unknown, five_byte, bad_item}) {
    Text t;
    EXPECT_FALSE(Load(t, b));
    EXPECT_TRUE(IsReset(t));
  }
}

// Hit tests go through the global Gui, so each test gets an active desktop of its own, and
// TearDown deletes the Gui so that nothing carries over.
class TextPointer : public ::testing::Test {
 protected:
  void SetUp() override { Gui.desktops.New().activate(); }
  void TearDown() override { Gui.del(); }
};

TEST_F(TextPointer, TextNoTestLetsThePointerReachWhatLiesBehind) {
  Desktop& d = *Gui.desktop;
  Button behind;
  Text label;
  TextNoTest see_through;
  // The casts give the list one element type. The button is added first and the two labels after
  // it, since they are to lie over it.
  for (GuiObj* o : {static_cast<GuiObj*>(&behind), static_cast<GuiObj*>(&label), static_cast<GuiObj*>(&see_through)}) {
    d.children.add(*o, d);
    o->visible = 1;
  }
  behind.rect = Rect(0, 0, 0.5f, 0.5f);
  label.rect = Rect(0.3f, 0, 0.5f, 0.2f);
  see_through.rect = Rect(0, 0, 0.2f, 0.2f);
  see_through.text = label.text = Str("over the button");
  // This point lies in both the button and the see-through label, the next one in both the button
  // and the plain label; only the kind of label decides who is hit.
  EXPECT_EQ(Gui.objAtPos(Vec2(0.1f, 0.1f)), &behind);
  EXPECT_EQ(Gui.objAtPos(Vec2(0.4f, 0.1f)), &label) << "a plain label is hit";
  // The three objects are locals while the desktop lasts until TearDown, so they are deleted here,
  // with both sides still alive.
  for (GuiObj* o : {static_cast<GuiObj*>(&behind), static_cast<GuiObj*>(&label), static_cast<GuiObj*>(&see_through)})
    o->del();
}

}  // namespace
