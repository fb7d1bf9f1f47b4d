// GUI skins: every skin version and the record versions that differ (look B,
// C, H, the window), the copies and defaults the older versions imply, the
// references the skin holds of its own, the look tables, and the faults:
// truncation at every byte, unknown record versions, a non-zero required zero.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/gui_skin.h"
#include "engine/gui/panel.h"
#include "temp_folder.h"
#include "tests/engine/gui/write_bytes.h"
#include "tests/support/gui_bytes.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

// Parses the skin straight from bytes in memory. The path is the folder in which the skin's
// references are looked up; a test whose skin names no files can leave it null.
bool Load(GuiSkin& skin, const Bytes& bytes, const char16_t* path = nullptr) {
  File f(bytes.data(), int(bytes.size()));
  return skin.load(f, path);
}

// The reference list gets as many entries as panel version 9 stores, each left default, so the
// bytes form a complete file that a skin's reference can load.
Bytes PanelBytes() {
  gui_bytes::PanelRecipe p;
  p.refs.resize(size_t(gui_bytes::PanelRefCount(9)));
  return gui_bytes::PanelFile(9, p);
}

// The values differ from what the default recipe stores, so a leftover from an earlier read shows:
// button.textSize is 0.85 here and 0.5 when read, lookC.value[1] is 0.043 here and 0.75 when read.
void ExpectDefaults(const GuiSkin& s) {
  EXPECT_EQ(s.focusColor, Color(86, 157, 229, 255));
  EXPECT_EQ(s.globalColor1, Color(128, 128, 128, 255));
  EXPECT_FLOAT_EQ(s.button.textSize, 0.85f);
  EXPECT_EQ(s.button.onColor, Color(192, 192, 192, 255));
  EXPECT_FLOAT_EQ(s.lookC.value[1], 0.043f);
  EXPECT_FLOAT_EQ(s.lookD.value[0], 0.055f);
  EXPECT_EQ(s.lookH.color[4], Color(0, 0, 0, 112));
  EXPECT_FLOAT_EQ(s.window.titleTextSize, 0.87f);
  EXPECT_FLOAT_EQ(s.description.padding, 0.01f);
  // One check over all five: a single reference that survives makes the whole expression true and
  // fails it.
  EXPECT_FALSE(s.lookF.panel || s.lookI.panel || s.description.panel || s.description.textStyle);
}

}  // namespace

TEST(GuiSkinFile, EverySkinVersionReads) {
  for (int version = 0; version <= 2; version++) {
    SCOPED_TRACE(version);
    // A new skin for each version, so a field the version doesn't store shows its default and not
    // what the previous round read.
    GuiSkin skin;
    ASSERT_TRUE(Load(skin, gui_bytes::SkinFile(version, {})));
    EXPECT_EQ(skin.focusColor, Color(11, 12, 13, 14));
    EXPECT_EQ(skin.globalColor1, Color(100, 101, 102, 103));
    EXPECT_FLOAT_EQ(skin.button.textSize, 0.5f);
    EXPECT_FLOAT_EQ(skin.lookC.value[0], 0.25f);
    EXPECT_FLOAT_EQ(skin.lookC.value[1], 0.75f);
    EXPECT_EQ(skin.lookE.flag, 1);
    EXPECT_EQ(skin.lookG.flag, 2);
    EXPECT_EQ(skin.lookG.value, 77u);
    EXPECT_EQ(skin.lookH.color[1], Color(2, 2, 2, 2));
    EXPECT_FLOAT_EQ(skin.lookH.value, 0.5f);
    EXPECT_FLOAT_EQ(skin.window.buttonOffset.y, 0.02f);
    EXPECT_FLOAT_EQ(skin.window.titleTextPadding, 0.7f);
    // Image button 3 exists from version 1; version 0 keeps its defaults.
    EXPECT_FLOAT_EQ(skin.imageButton3.textSize, version == 0 ? 0.85f : 0.5f);
    EXPECT_EQ(skin.imageButton3.normalColor, version == 0 ? White : skin.imageButton3.normalColor);
    // Look I is its own from version 2; before, look F's colour.
    if (version < 2) EXPECT_EQ(skin.lookI.color, Color(9, 8, 7, 6));
    else EXPECT_NE(skin.lookI.color, Color(9, 8, 7, 6));
  }
}

TEST(GuiSkinFile, OlderRecordVersionsFillWhatTheyLack) {
  gui_bytes::SkinRecipe r;
  // Only the record versions go down; the skin itself stays at version 2. What is missing below is
  // therefore due to the records alone.
  r.lookB = 0, r.lookC = 0, r.lookH = 0, r.window = 0;
  GuiSkin skin;
  ASSERT_TRUE(Load(skin, gui_bytes::SkinFile(2, r)));
  EXPECT_FLOAT_EQ(skin.lookC.value[0], 0.25f);
  EXPECT_FLOAT_EQ(skin.lookC.value[1], 0.043f);  // not stored in version 0
  // Colours 1, 3, 5 stored: 2 copies 1, 4 copies 3; the float is 0.8.
  const Color h[5] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {3, 3, 3, 3}, {3, 3, 3, 3}, {5, 5, 5, 5}};
  for (int i = 0; i < 5; i++) EXPECT_EQ(skin.lookH.color[i], h[i]) << i;
  EXPECT_FLOAT_EQ(skin.lookH.value, 0.8f);
  EXPECT_FLOAT_EQ(skin.lookH.button.textSize, 0.85f);  // its button takes the defaults
  // Window version 0 leaves the offset at zero, while the title's padding still comes from the
  // file, 0.7 as with the default recipe.
  EXPECT_FLOAT_EQ(skin.window.buttonOffset.x, 0);
  EXPECT_FLOAT_EQ(skin.window.titleTextPadding, 0.7f);
  // From version 1 look H stores all five colours, so colour 3 reads 4 4 4 4 and no longer copies
  // 3 3 3 3. Both versions still get 0.8 for the float, and only version 2 brings the button
  // along, seen by its 0.5 text size.
  for (int h_version : {1, 2}) {
    SCOPED_TRACE(h_version);
    r.lookH = h_version;
    ASSERT_TRUE(Load(skin, gui_bytes::SkinFile(2, r)));
    EXPECT_EQ(skin.lookH.color[3], Color(4, 4, 4, 4));
    EXPECT_FLOAT_EQ(skin.lookH.value, 0.8f);
    EXPECT_FLOAT_EQ(skin.lookH.button.textSize, h_version == 2 ? 0.5f : 0.85f);
  }
}

TEST(GuiSkinFile, ReferencesAreTheSkinsOwn) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(gui_test::WriteBytes(dir / "frame.gstl", PanelBytes()));
  ASSERT_TRUE(gui_test::WriteBytes(dir / "box.gstl", PanelBytes()));
  ASSERT_TRUE(gui_test::WriteBytes(dir / "tip.txds", gui_bytes::TxdsFile(4, {})));
  Str folder((dir.path() + "/").c_str());
  gui_bytes::SkinRecipe r;
  r.lookFPanel = u"frame.gstl";
  r.descriptionStyle = u"tip.txds", r.descriptionPanel = u"box.gstl";
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    {
      GuiSkin skin;
      ASSERT_TRUE(Load(skin, gui_bytes::SkinFile(version, r), folder.text()));
      ASSERT_TRUE(skin.lookF.panel);
      // The file gives the style first, then the panel.
      ASSERT_TRUE(skin.description.textStyle && skin.description.panel);
      EXPECT_EQ(skin.description.textStyle->shadow, 200);
      EXPECT_NE(skin.description.panel(), skin.lookF.panel());
      if (version == 1) EXPECT_EQ(skin.lookI.panel(), skin.lookF.panel());
      else EXPECT_FALSE(skin.lookI.panel);
      // Look I's reference is its own: dropping look F's keeps the panel.
      skin.lookF.panel.clear();
      PanelCache().processRemovals();
      EXPECT_EQ(PanelCache().elms(), version == 1 ? 2 : 1);
    }
    PanelCache().processRemovals();
    TextStyleCache().processRemovals();
    EXPECT_EQ(PanelCache().elms(), 0);
    EXPECT_EQ(TextStyleCache().elms(), 0);
  }
}

TEST(GuiSkinFile, DamageResetsTheWholeSkin) {
  std::vector<Bytes> bad;
  for (int version = 0; version <= 2; version++) {
    Bytes whole = gui_bytes::SkinFile(version, {});
    // Cuts run from the empty file to one byte short of the whole; the whole file itself is left
    // out because it loads.
    for (size_t n = 0; n < whole.size(); n++) bad.push_back(Bytes(whole.begin(), whole.begin() + n));
  }
  Bytes v3 = gui_bytes::SkinFile(2, {});
  // Byte 4 follows the four magic bytes and holds the skin's version; 3 is one past the newest
  // that reads.
  v3[4] = 3;
  bad.push_back(v3);
  Bytes magic = v3;
  // The version goes back to 2 so that the wrong fourth letter of the magic is the only damage in
  // this copy.
  magic[4] = 2, magic[3] = 'M';
  bad.push_back(magic);
  // Each row departs from 1, 1, 3, 1, 0 in one place: the first four put one record a version past
  // its newest, the last sets the required zero to 1.
  struct RecordCase {
    int lookB, lookC, lookH, window, zero;
  } records[] = {{2, 1, 3, 1, 0}, {1, 2, 3, 1, 0}, {1, 1, 4, 1, 0}, {1, 1, 3, 2, 0}, {1, 1, 3, 1, 1}};
  for (const RecordCase& c : records) {
    gui_bytes::SkinRecipe r;
    r.lookB = c.lookB, r.lookC = c.lookC, r.lookH = c.lookH, r.window = c.window, r.requiredZero = c.zero;
    bad.push_back(gui_bytes::SkinFile(2, r));
  }
  for (size_t i = 0; i < bad.size(); i++) {
    SCOPED_TRACE(i);
    GuiSkin skin;
    ASSERT_TRUE(Load(skin, gui_bytes::SkinFile(2, {})));  // start from a read skin
    EXPECT_FALSE(Load(skin, bad[i]));
    ExpectDefaults(skin);
  }
}

TEST(GuiSkinCache, LoadsByNameOrRefuses) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(gui_test::WriteBytes(dir / "a.gskn", gui_bytes::SkinFile(2, {})));
  GuiSkin* skin = GuiSkinCache().get(Str((dir / "a.gskn").c_str()).text());
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->focusColor, Color(11, 12, 13, 14));
  GuiSkinCache().release(skin);
  EXPECT_EQ(GuiSkinCache().get(Str((dir / "none.gskn").c_str()).text()), nullptr);
  GuiSkinCache().del();
}

TEST(GuiSkinLooks, EachLookDrawsWithItsRecordAndTakesItsCaption) {
  GuiSkin skin;
  // Gives the address as a const pointer, so the table compares which button is meant. Comparing
  // values would prove little, as many buttons of a fresh skin are alike.
  auto id = [&](const SkinButton& b) { return &b; };
  // Looks 8 to 17 are the tabs, at index look - 8, so 12 draws with tabs[4]; their captions all
  // come from tabs[1]. Numbers past the last look, 22 and 255, fall back to the plain button.
  struct Case {
    int look;
    const SkinButton* drawn;
    bool image;
    const SkinButton* caption;
  } cases[] = {
      {0, id(skin.button), false, id(skin.button)},
      {1, id(skin.imageButton), true, id(skin.imageButton)},
      {2, id(skin.lookB.button), false, id(skin.lookB.button)},
      {3, id(skin.imageButton3), true, id(skin.button)},
      {4, id(skin.lookF.button), true, id(skin.button)},
      {5, id(skin.scrollBar.firstEnd), true, id(skin.button)},
      {6, id(skin.scrollBar.middle), true, id(skin.button)},
      {7, id(skin.scrollBar.lastEnd), true, id(skin.button)},
      {8, id(skin.tabs[0]), false, id(skin.tabs[1])},
      {12, id(skin.tabs[4]), false, id(skin.tabs[1])},
      {17, id(skin.tabs[9]), false, id(skin.tabs[1])},
      {18, id(skin.lookH.button), true, id(skin.button)},
      {19, id(skin.window.button[0]), true, id(skin.button)},
      {21, id(skin.window.button[2]), true, id(skin.button)},
      {22, id(skin.button), false, id(skin.button)},
      {255, id(skin.button), false, id(skin.button)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look);
    // Starts as the opposite of what is expected, so the check below fails if look() leaves the
    // flag unwritten.
    bool image = !c.image;
    EXPECT_EQ(&skin.look(uint8_t(c.look), &image), c.drawn);
    EXPECT_EQ(image, c.image);
    EXPECT_EQ(&skin.captionSettings(uint8_t(c.look)), c.caption);
  }
}

// The text styles' reset follows the current skin's styles.
TEST(TextStyleReset, CopiesTheSkinsStylesOrTheDefaults) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  gui_bytes::TxdsRecipe a, b;
  b.shadow = 12;
  ASSERT_TRUE(gui_test::WriteBytes(dir / "a.txds", gui_bytes::TxdsFile(4, a)));
  ASSERT_TRUE(gui_test::WriteBytes(dir / "b.txds", gui_bytes::TxdsFile(4, b)));
  {
    GuiSkin skin;
    ASSERT_TRUE(skin.textStyle.get(Str((dir / "a.txds").c_str())));
    ASSERT_TRUE(skin.text.get(Str((dir / "b.txds").c_str())));
    skin.textStyle->pixelAlign = 0;
    CurrentGuiSkin = &skin;
    TextStyle s0, s1;
    s1.reset(1);
    EXPECT_EQ(s0.shadow, 200);  // a new style starts as the skin's default
    EXPECT_EQ(s0.pixelAlign, 0);
    EXPECT_EQ(s1.shadow, 12);
    skin.text.clear();  // no text style in the skin: the defaults
    s1.reset(1);
    EXPECT_EQ(s1.shadow, 255);
    // A loaded style has pixelAlign 1 whatever the skin's default holds.
    File f;
    Bytes bytes = gui_bytes::TxdsFile(2, {});
    f.openMem(bytes.data(), int(bytes.size()));
    EXPECT_TRUE(s0.load(f, nullptr));
    EXPECT_EQ(s0.pixelAlign, 1);
    CurrentGuiSkin = nullptr;
  }
  TextStyle none;
  EXPECT_EQ(none.shadow, 255);
  TextStyleCache().del();
}
