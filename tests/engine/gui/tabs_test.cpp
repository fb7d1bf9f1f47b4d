// Tab strips: the layout choice and looks, selection with its callbacks in
// both modes, clicks that show a tab's page, and the stored form with its
// bad-input cases; TextMenuTabs without the font luminance parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/tabs.h"
#include "engine/render/shader_param.h"
#include "engine/input/input_state.h"
#include "engine/input/mouse.h"
#include "tests/support/button_bytes.h"

using namespace OV;
using button_bytes::Bytes;

namespace {

// Exercises Tabs in three settings: free-standing strips for geometry and looks, a strip on a
// desktop of the global Gui for selection and clicks, and byte buffers for loading and saving. The
// callbacks append their names to the global Calls, so a test compares the whole order of calls at
// once and clears the list between steps. The fixture sets up Gui and Mouse, which are global too,
// and restores them afterwards, so that state from one test does not reach the next.
std::vector<std::string> Calls;
void Changed(void*) { Calls.push_back("func"); }
void Before(void*) { Calls.push_back("pre"); }
void TabCall(void* name) { Calls.push_back(static_cast<const char*>(name)); }

// Each tab passes its own name as the callback's user pointer. The names are static, so the
// pointers outlive this call, and there are five of them, so n must not exceed 5.
void AddTabs(Tabs& t, int n) {
  static const char* names[] = {"t0", "t1", "t2", "t3", "t4"};
  for (int i = 0; i < n; ++i) t.New().func(TabCall, const_cast<char*>(names[i]), true);
}

TEST(TabsLayout, AutomaticChoiceByTheAspectOfOneTab) {
  struct Case {
    float w, h;
    int n;
    uint8_t layout;
  };
  // Here d is one tab's width over its height with the tabs side by side, 0.8 / 4 / 0.1 = 2, and e
  // the same with them stacked, 0.8 / (0.1 / 4) = 32. A zero, negative or NaN size, or no tabs at
  // all, gives horizontal.
  const Case cases[] = {
      {0.8f, 0.1f, 4, TABS_HORIZONTAL},  // d = 2, e = 32
      {0.3f, 0.4f, 4, TABS_VERTICAL},    // d = 0.19, e = 3
      {0.28f, 0.1f, 1, TABS_VERTICAL},   // both exactly 2.8: a tie is vertical
      {0, 0.1f, 4, TABS_HORIZONTAL},     {0.8f, 0, 4, TABS_HORIZONTAL},
      {0.8f, 0.1f, 0, TABS_HORIZONTAL},  {NAN, 0.1f, 2, TABS_HORIZONTAL},
      {0.8f, -0.1f, 2, TABS_HORIZONTAL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AutoTabsLayout(c.w, c.h, c.n), c.layout) << c.w << " x " << c.h << ", " << c.n;
}

TEST(TabsLayout, FourTabsInAWideStripLieSideBySideWithTheirLooks) {
  Tabs t;
  AddTabs(t, 4);
  t.tab(2).look = 15;  // set by the program: kept
  t.setRect(Rect(0, 0, 0.8f, 0.1f));
  EXPECT_EQ(t.layoutInForce, TABS_HORIZONTAL);
  // In a horizontal strip 8 is the first tab's look, 9 a middle one's and 10 the last one's.
  const uint8_t looks[] = {8, 9, 15, 10};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.tab(i).look, looks[i]) << i;
    EXPECT_NEAR(t.tab(i).rect.min.x, 0.2f * float(i), 1e-6);
    EXPECT_NEAR(t.tab(i).rect.w(), 0.2f, 1e-6);
    EXPECT_EQ(t.tab(i).rect.h(), 0.1f);
  }
  // No setRect follows: hiding a tab is enough to hand out the looks again.
  t.tab(0).hide();
  t.tab(3).hide();
  EXPECT_EQ(t.tab(1).look, 8) << "the only visible tab is the first";
  EXPECT_EQ(t.tab(0).look, 9) << "hidden tabs take the middle look";
}

TEST(TabsLayout, VerticalStripStacksFromTheTopWithSpacing) {
  Tabs t;
  AddTabs(t, 3);
  t.spacing = 0.05f;
  t.layoutOverride = TABS_VERTICAL;
  t.setRect(Rect(0, -0.7f, 0.4f, 0));
  // Three tabs have two gaps of 0.05 between them, so each is (0.7 - 0.1) / 3 = 0.2 high and the
  // tops lie at 0, -0.25 and -0.5.
  const float h = (0.7f - 0.1f) / 3;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t.tab(i).rect.max.y, -(h + 0.05f) * float(i), 1e-6) << i;
    EXPECT_NEAR(t.tab(i).rect.h(), h, 1e-6);
    EXPECT_EQ(t.tab(i).look, i == 0 ? 11 : i == 2 ? 13 : 12);
  }
}

TEST(TabsLayout, DegenerateRectanglesGiveNoNaN) {
  for (const Rect& r : {Rect(0, 0, 0, 0), Rect(0, 0, 0.5f, 0), Rect(0, 0, 0, 0.5f)}) {
    Tabs t;
    AddTabs(t, 3);
    // Starting from another rectangle makes even the all-zero case a real change.
    t.rect = Rect(1, 1, 2, 2);
    t.setRect(r);
    for (int i = 0; i < 3; ++i) {
      const Rect& tr = t.tab(i).rect;
      EXPECT_FALSE(std::isnan(tr.min.x) || std::isnan(tr.min.y) || std::isnan(tr.max.x) || std::isnan(tr.max.y));
    }
  }
}

class TabsFrame : public ::testing::Test {
 protected:
  Tabs tabs;
  void SetUp() override {
    Gui.desktops.New().activate();
    Calls.clear();
    Mouse.inside = true;
    Gui.desktop->children.add(tabs, *Gui.desktop);
    tabs.visible = 1;
    AddTabs(tabs, 3);
    tabs.func = Changed;
    tabs.preFunc = Before;
    // Callbacks run inside set() and are not queued, so Calls can be compared straight after it.
    tabs.immediate = 1;
    // Each tab is 0.3 wide, so tab 1 covers x from 0.3 to 0.6 and a click at (0.45, 0.05) hits its
    // middle.
    tabs.setRect(Rect(0, 0, 0.9f, 0.1f));
  }
  // The strip is a member of the fixture, so it leaves the desktop before Gui.del() takes the
  // desktops down.
  void TearDown() override {
    tabs.del();
    Gui.del();
    Mouse.inside = false;
    Mouse.buttons[0] = 0;
  }
  // A click takes two updates, one that sees the button go down and one that sees it released.
  // Clearing the state at the end keeps a later update from seeing the release again.
  void Click(const Vec2& p) {
    Mouse.position = p;
    Mouse.buttons[0] = INPUT_ON | INPUT_PUSHED;
    Gui.update();
    Mouse.buttons[0] = INPUT_RELEASED;
    Gui.update();
    Mouse.buttons[0] = 0;
  }
};

TEST_F(TabsFrame, SetCallsPreFuncTheTabsOwnCallbacksAndFunc) {
  tabs.set(1);
  EXPECT_EQ(Calls, (std::vector<std::string>{"pre", "t1", "func"}));
  EXPECT_EQ(tabs.tab(1).on, 1);
  Calls.clear();
  tabs.set(1);
  EXPECT_TRUE(Calls.empty()) << "the current index calls nothing, not even preFunc";
  // A tab's own callback runs when it goes off as well as on, so moving from 1 to 2 calls both.
  tabs.set(2, 1);
  EXPECT_EQ(Calls, (std::vector<std::string>{"pre", "t2", "t1"})) << "quiet: no func, last tab first";
  Calls.clear();
  // Index 7 is stored as -1, and t2 is called because it goes off.
  tabs.set(7);
  EXPECT_EQ(tabs.selected, -1) << "out of range selects none";
  EXPECT_EQ(Calls, (std::vector<std::string>{"pre", "t2", "func"}));
}

TEST_F(TabsFrame, ClickingATabShowsItsPageAndClickingItAgainDependsOnTheMode) {
  Button on_page;
  tabs.tab(1).children.add(on_page, tabs.tab(1));
  on_page.visible = 1;
  // The page is not shifted by its tab's left edge: tab 1 starts at x = 0.3, yet the point at x =
  // 0.1 hits the page.
  on_page.rect = Rect(0, -0.5f, 0.3f, -0.2f);
  EXPECT_NE(Gui.objAtPos(Vec2(0.1f, -0.3f)), &on_page) << "not shown before its tab is selected";
  Click(Vec2(0.45f, 0.05f));
  EXPECT_EQ(tabs.selected, 1);
  EXPECT_EQ(Gui.objAtPos(Vec2(0.1f, -0.3f)), &on_page);
  Calls.clear();
  Click(Vec2(0.45f, 0.05f));
  EXPECT_EQ(tabs.selected, -1) << "mode 0: clicking the selected tab unselects it";
  // The tab's own toggle flips first, in its update; the strip follows.
  EXPECT_EQ(Calls, (std::vector<std::string>{"t1", "pre", "func"}));
  tabs.mode = 1;
  // Nothing is selected at this point, so this click selects tab 1 again; the one after the clear
  // is the one being tested.
  Click(Vec2(0.45f, 0.05f));
  Calls.clear();
  Click(Vec2(0.45f, 0.05f));
  EXPECT_EQ(tabs.selected, 1) << "mode 1: the selected tab stays";
  EXPECT_TRUE(Calls.empty());
  // The page is a local while tab 1 lives until TearDown, so it leaves the tree first.
  on_page.del();
}

TEST_F(TabsFrame, TextMenuTabsDrawWithoutTheFontLuminanceParameter) {
  ASSERT_EQ(FindShaderParam("FontLum"), nullptr);
  TextMenuTabs menu;
  menu.visible = 1;
  AddTabs(menu, 2);
  menu.draw(Gui.desktop->context());  // would end the program with the fatal lookup
  SUCCEED();
}

// --- Stored form ---

bool Load(GuiObj& obj, const Bytes& bytes) {
  File f(bytes.data(), int(bytes.size()));
  return obj.load(f);
}

// Builds a version 0 strip. The count is separate from the list of tabs, so a test can claim more
// tabs than follow.
Bytes TabsV0(int32_t count, const std::vector<Bytes>& tabs) {
  Bytes b = gui_object_bytes::CommonBytes(4, {});
  b.push_back(0);
  button_bytes::Str32(b, "ignored");
  b.insert(b.end(), {1, 0});  // mode, fitText
  button_bytes::Put32(b, 0);  // selected
  button_bytes::PutF(b, 0.01f);
  b.push_back(0);
  button_bytes::Put32(b, uint32_t(count));
  for (const Bytes& t : tabs) b.insert(b.end(), t.begin(), t.end());
  return b;
}

TEST(TabsFile, SavedTabsReadBackWithTheirTabs) {
  Tabs t;
  t.mode = 1;
  t.fitText = 1;
  t.spacing = 0.02f;
  t.layoutOverride = TABS_VERTICAL;
  AddTabs(t, 3);
  t.tab(1).text = Str("Video");
  t.set(1, 1);
  File out;
  out.openWriteMemBlocks(512);
  ASSERT_TRUE(t.save(out));
  // Reading starts at the current position, so the file is rewound after saving.
  out.pos(0);
  Tabs back;
  ASSERT_TRUE(back.load(out));
  EXPECT_EQ(back.type, GO_TABS);
  EXPECT_EQ(back.elms(), 3);
  EXPECT_EQ(back.selected, 1);
  EXPECT_EQ(back.mode, 1);
  EXPECT_EQ(back.spacing, 0.02f);
  EXPECT_EQ(back.layoutInForce, TABS_VERTICAL);
  EXPECT_EQ(back.tab(1).type, GO_TAB);
  EXPECT_EQ(back.tab(1).parent, &back);
  EXPECT_EQ(back.tab(1).pixelAlign, 0);
  // Look 13 is the bottom tab's, so loading assigns the looks without a setRect call.
  EXPECT_EQ(back.tab(2).look, 13);
  EXPECT_EQ(back.tab(1).text.length(), 5);
}

TEST(TabsFile, VersionZeroEnablesEachTab) {
  gui_object_bytes::Common disabled;
  disabled.disabled = 1;
  const Bytes tab = button_bytes::Button(7, {}, disabled);
  Tabs t;
  ASSERT_TRUE(Load(t, TabsV0(2, {tab, tab})));
  ASSERT_EQ(t.elms(), 2);
  EXPECT_EQ(t.tab(0).disabled, 0);
  // Mode and selection match what TabsV0 stores behind the ignored string, which shows that the
  // string is skipped by its right length.
  EXPECT_EQ(t.mode, 1);
  EXPECT_EQ(t.selected, 0);
}

TEST(TabsFile, DamagedInputFailsAndLeavesTheStripReset) {
  const Bytes tab = button_bytes::Button(8, {});
  const Bytes whole = TabsV0(2, {tab, tab});
  // Tries each proper prefix, from no bytes to one short of the whole. The tab added beforehand
  // shows that a failed load also drops what the strip held.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    Tabs t;
    AddTabs(t, 1);
    EXPECT_FALSE(Load(t, Bytes(whole.begin(), whole.begin() + long(cut)))) << cut;
    EXPECT_EQ(t.elms(), 0) << cut;
    EXPECT_EQ(t.type, GO_NONE) << cut;
  }
  Bytes bad_tab = tab;
  // The version byte comes right after the common block, so that block's length is its index.
  bad_tab[gui_object_bytes::CommonBytes(4, {}).size()] = 9;  // an unknown button version
  // The first count far exceeds the single tab that follows, and the second is negative. In the
  // third the first tab is sound, yet it must not remain once the second fails.
  const Bytes cases[] = {TabsV0(0x7FFFFFFF, {tab}), TabsV0(-1, {}), TabsV0(2, {tab, bad_tab}),
                         [] {
                           Bytes b = gui_object_bytes::CommonBytes(4, {});
                           b.push_back(2);  // unknown version
                           return b;
                         }()};
  for (const Bytes& b : cases) {
    Tabs t;
    EXPECT_FALSE(Load(t, b));
    EXPECT_EQ(t.elms(), 0);
    EXPECT_EQ(t.type, GO_NONE);
  }
}

}  // namespace
