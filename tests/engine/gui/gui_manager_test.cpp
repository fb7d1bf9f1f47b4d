// The GUI manager: its settings, creation without a GPU device (archives,
// images, one desktop, no skin), the default skin's non-fatal load, deletion,
// screen changes, the drag image's rectangle, the input-method relocation, the
// per-frame pass with hover and press, and the deferred calls that it runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/file/cache.h"
#include "engine/file/file_system.h"
#include "engine/file/pak_set.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/tabs.h"
#include "engine/input/mouse.h"
#include "engine/input/touch.h"
#include "engine/misc/init_step_log.h"
#include "engine/render/display.h"
#include "engine/render/image_draw.h"
#include "temp_folder.h"
#include "tests/engine/gui/write_bytes.h"
#include "tests/support/gui_bytes.h"
#include "tests/support/log_capture.h"
#include "tools/pak/pak_writer.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

// Fills an image file's pixel data with one repeated byte, four bytes a pixel: a 200 x 100 image
// gets 80000 bytes.
Bytes Img(int w, int h) { return gui_bytes::ImgFile(w, h, Bytes(size_t(w * h * 4), 0x40)); }

// The data folder create reads: both archives, the six images (drag.img 200 x 100).
bool WriteGuiData(const ov_test::TempFolder& dir) {
  for (const char* sub : {"Emoji", "Flag", "Gui"}) mkdir((dir / sub).c_str(), 0755);
  std::vector<pak_tool::Entry> emoji(1), flag(1);
  emoji[0].name = u"\u2665";
  emoji[0].data = Img(1, 1);
  flag[0].name = u"xx_flag.img";
  flag[0].data = Img(2, 1);
  bool ok = gui_test::WriteBytes(dir / "Emoji/BC7.pak", pak_tool::WritePak(emoji, 6)) &&
            gui_test::WriteBytes(dir / "Flag/BC1.pak", pak_tool::WritePak(flag, 6)) &&
            gui_test::WriteBytes(dir / "Gui/drag.img", Img(200, 100));
  for (const char* name : {"shadow", "resize_x", "resize_y", "resize_ru", "resize_rd"})
    ok = ok && gui_test::WriteBytes(dir / (std::string("Gui/") + name + ".img"), Img(4, 4));
  return ok;
}

// Kept at namespace scope so that the captureless step logger in the next test can append to it.
// The appending happens in the child process, so the parent's copy stays empty.
std::vector<std::string> Steps;

// Reads a fresh local manager instead of the global Gui, so settings changed by another test
// cannot affect the values.
TEST(GuiManager, SettingsStartAtTheirDefaults) {
  GuiClass g;
  EXPECT_EQ(g.windowFade, 1);
  EXPECT_EQ(g.windowCloseFades, 0);
  EXPECT_FLOAT_EQ(g.windowFadeInSpeed, 9.0f);
  EXPECT_FLOAT_EQ(g.windowFadeOutSpeed, 6.0f);
  EXPECT_FLOAT_EQ(g.windowFadeScale, 0.85f);
  EXPECT_FLOAT_EQ(g.windowResizeBorder, 0.022f);
  EXPECT_EQ(g.windowNoHitFade, 2);
  EXPECT_EQ(g.barButtonsRight, 0);
  EXPECT_EQ(g.defaultSkin, UID(0xD98CAF40u, 0x4006DEBFu, 0x229D3F84u, 0x2FAB95E9u));
  EXPECT_FALSE(g.clickSound.valid());
  EXPECT_TRUE(g.drawFocus && g.drawDescription && g.drawInputMethod);
}

// Creation adds archives to the process's Pak set: each run in a child of its own.
TEST(GuiManagerDeathTest, CreateWithoutADeviceAddsTheArchivesLoadsTheImagesAndActivatesADesktop) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok() && WriteGuiData(dir));
  // Each check has its own exit code, so a failing run tells which one broke; 0 is reached only at
  // the end. For the drag rectangle, the 200 x 100 image has aspect 2, so a height of 0.05 gives a
  // width of 0.1: with the mouse at (0.5, 0.25) it spans x 0.45 to 0.55 and y 0.25 to 0.3. Once a
  // touch with the id 7 is listed, its position replaces the mouse's.
  EXPECT_EXIT(
      {
        SetDataPath(Str((dir.path() + "/").c_str()));
        InitStepLog = [](const char* step) { Steps.push_back(step); };
        Gui.create();
        InitStepLog = nullptr;
        if (Steps != std::vector<std::string>{"GUI.create"}) exit(1);
        if (!EmojiPak || !Paks.find(u"xx_flag.img")) exit(2);
        if (Gui.skin) exit(3);  // no device: no skin
        if (!Gui.shadow || !Gui.drag || !Gui.resizeX || !Gui.resizeY || !Gui.resizeRU || !Gui.resizeRD) exit(4);
        if (Gui.resizeRU2() != Gui.resizeRU() || Gui.resizeRD2() != Gui.resizeRD()) exit(5);
        if (Gui.desktops.elms() != 1 || Gui.desktop != &Gui.desktops[0] || !Gui.desktop->visible) exit(6);
        if (GuiShadowImage != Gui.shadow()) exit(7);

        // The drag image: 0.05 high, as wide as its aspect, at the mouse when its touch has ended.
        Rect r;
        if (Gui.dragRect(r)) exit(8);  // no drag active
        Gui.dragActive = 1;
        Gui.dragTouch = 7;
        Mouse.position = Vec2(0.5f, 0.25f);
        if (!Gui.dragRect(r) || r != Rect(0.45f, 0.25f, 0.55f, 0.3f)) exit(9);
        Touch& t = Touches.testList().New();
        t.id = 7;
        t.position = Vec2(-1, -1);
        if (!Gui.dragRect(r) || r.min.y != -1 || r.center().x != -1) exit(10);
        Touches.testList().clear();

        Gui.del();
        if (Gui.desktops.elms() || Gui.desktop || Gui.drag || GuiShadowImage) exit(11);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(GuiManager, CreateWithNothingThereStillMakesADesktop) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  SetDataPath(Str((dir.path() + "/").c_str()));
  GuiClass g;
  // No archives, no images: every slot stays null, the desktop still comes.
  g.create();
  EXPECT_FALSE(g.drag);
  EXPECT_EQ(g.desktops.elms(), 1);
  g.del();
  // The data path is shared by the whole process and the folder is temporary, so the path is reset
  // for the tests that follow.
  SetDataPath(Str(""));
}

// Follows the menu through a whole cycle on the global manager: made by create, hidden and
// detached by a focus change, freed by del while attached, and made again by a second create.
TEST(GuiManager, CreateMakesTheSharedTextMenuThatFocusMovesHideAndDelFreesIt) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  SetDataPath(Str((dir.path() + "/").c_str()));
  EXPECT_EQ(Gui.textMenu, nullptr) << "none before create";
  Gui.create();
  ASSERT_NE(Gui.textMenu, nullptr);
  EXPECT_NE(dynamic_cast<TextMenuTabs*>(Gui.textMenu), nullptr);
  Desktop& desktop = *Gui.desktop;
  Tabs other;
  // The menu is attached and shown by hand first; otherwise the checks for hiding and detaching
  // would pass without the focus change doing anything.
  desktop.children.add(*Gui.textMenu, desktop);
  desktop.children.add(other, desktop);
  Gui.textMenu->show();
  other.show();
  other.activate();  // the focus moves
  EXPECT_FALSE(Gui.textMenu->visible);
  EXPECT_EQ(Gui.textMenu->parent, nullptr) << "detached from the active desktop";
  EXPECT_EQ(desktop.childNum(), 1);
  desktop.children.add(*Gui.textMenu, desktop);  // attached again when the display goes
  // This strip lives on the stack, so it is deleted before the manager deletes the desktop that it
  // was added to.
  other.del();
  Gui.del();
  EXPECT_EQ(Gui.textMenu, nullptr);
  Gui.create();
  EXPECT_NE(Gui.textMenu, nullptr) << "a new display makes it again";
  Gui.del();
  SetDataPath(Str(""));
}

TEST(GuiManager, AMissingOrBrokenDefaultSkinIsLoggedAndLeavesNoSkin) {
  ov_test::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  SetDataPath(Str((dir.path() + "/").c_str()));
  const UID id(1, 2, 3, 4);
  const std::string id_text = EncodeUTF8(id.asText()).text();
  const std::string name = dir / id_text;
  for (bool broken : {false, true}) {
    if (broken) {
      ASSERT_TRUE(gui_test::WriteBytes(name, Bytes{'G', 'S', 'K', 'N', 99}));
    }
    ovtest::LogCapture log;
    GuiClass g;
    g.defaultSkin = id;
    EXPECT_FALSE(g.loadDefaultSkin());
    EXPECT_FALSE(g.skin);
    EXPECT_NE(log.text().find("GUI.create: default skin " + id_text + " not loaded"), std::string::npos)
        << log.text();
  }
  gui_bytes::SkinRecipe recipe;
  ASSERT_TRUE(gui_test::WriteBytes(name, gui_bytes::SkinFile(2, recipe)));
  GuiSkinCache().del();
  GuiClass g;
  g.defaultSkin = id;
  EXPECT_TRUE(g.loadDefaultSkin());
  EXPECT_TRUE(g.skin);
  EXPECT_EQ(CurrentGuiSkin, g.skin());
  g.del();
  EXPECT_EQ(CurrentGuiSkin, nullptr);
  EXPECT_EQ(GuiSkinCache().elms(), 0) << "deletion empties the skin cache";
  SetDataPath(Str(""));
}

// --- The tree through the manager ---

class GuiFrame : public ::testing::Test {
 protected:
  // The active desktop, owned by the manager; the pointer is no longer valid after Gui.del.
  Desktop* desktop = nullptr;
  // Adds a desktop directly instead of calling Gui.create, so these tests need no data folder and
  // start without the images or the shared text menu.
  void SetUp() override {
    Gui.desktops.New().activate();
    desktop = Gui.desktop;
    // Without this the update would report nothing as hovered, wherever the pointer is.
    Mouse.inside = true;
  }
  // The manager and the mouse are globals shared by all tests, so what a test may have changed is
  // put back here.
  void TearDown() override {
    Gui.del();
    Mouse.inside = false;
    Mouse.buttons[0] = 0;
    Gui.imeWindowRect = nullptr;
    Gui.textMenu = nullptr;
  }
};

// A focusable object that counts its updates. The override does not call the base class, so
// counting is all that its update does.
struct Box : GuiFocusable {
  int updates = 0;
  Box() {
    type = GO_BUTTON;
    focusable = 1;
  }
  void update(const GuiContext&) override { ++updates; }
};

TEST_F(GuiFrame, UpdateTracksHoverAndPressAndUpdatesTheDesktopsChildren) {
  Box b;
  desktop->children.add(b, *desktop);
  b.rect = Rect(0, 0, 0.5f, 0.5f);
  b.visible = 1;
  // The rectangle includes its maximum edges: (0.5, 0.5) still hits a box that ends at 0.5, 0.5.
  Mouse.position = Vec2(0.5f, 0.5f);  // on the maximum corner
  Gui.update();
  EXPECT_EQ(Gui.mouseHover, &b);
  EXPECT_EQ(Gui.mousePressed, nullptr);
  EXPECT_EQ(b.updates, 1);
  Mouse.buttons[0] = 1 | 2;
  // Left of the box, whose x range starts at 0, so the desktop itself is hit and takes the press.
  Mouse.position = Vec2(-0.5f, 0);
  Gui.update();
  EXPECT_EQ(Gui.mouseHover, desktop);
  EXPECT_EQ(Gui.mousePressed, desktop);
  Mouse.inside = false;
  Gui.update();
  EXPECT_EQ(Gui.mouseHover, nullptr) << "outside the window nothing is hovered";
}

TEST_F(GuiFrame, DrawShowsTheHoveredObjectsDescriptionAtThePointer) {
  // Static because the replacement hook captures nothing. The text is cleared below, since a
  // static would keep its value if the test were repeated in one process.
  static std::string shown;
  static Vec2 at;
  shown.clear();
  auto saved = Gui.drawDescription;
  Gui.drawDescription = [](const Vec2& pos, const char16_t* text, const TextItem*, int, bool below) {
    shown = EncodeUTF8(Str(text)).text();
    at = pos;
    EXPECT_TRUE(below);
  };
  Box b;
  desktop->children.add(b, *desktop);
  b.rect = Rect(0, 0, 0.5f, 0.5f);
  b.visible = 1;
  Mouse.position = Vec2(0.25f, 0.25f);
  // One update finds the hovered object, and both draws below use it; setting the description
  // needs no further update.
  Gui.update();
  Gui.draw();
  EXPECT_EQ(shown, "") << "no description, nothing drawn";
  b.setDesc(Str("Opens the map"));
  Gui.draw();
  EXPECT_EQ(shown, "Opens the map");
  EXPECT_EQ(at, Mouse.position);
  Gui.drawDescription = saved;
}

TEST_F(GuiFrame, AHiddenMessageBoxIsFreedByTheDeferredCallsOncePerFrame) {
  MsgBox* box = nullptr;
  {
    RecursiveLockGuard guard(Gui.lock);
    // The lock is held only while the box is added to the shared container; the pointer is used
    // after it is released.
    box = &MsgBoxes.New();
  }
  desktop->children.add(*box, *desktop);
  box->visible = 1;
  // Hiding only queues the removal. The box pointer stays valid until the deferred calls run in
  // frameEnd and must not be used after that.
  box->hide();
  EXPECT_EQ(MsgBoxes.elms(), 1) << "left in its container until the deferred call runs";
  Gui.frameEnd();  // the program ran no GUI update: the frame runs the calls
  EXPECT_EQ(MsgBoxes.elms(), 0);
  EXPECT_EQ(desktop->childNum(), 0);

  static int runs = 0;
  runs = 0;
  Gui.callbacks.add([](void*) { ++runs; }, nullptr);
  Gui.update();
  // The update has already run this frame's calls, so frameEnd leaves them alone. The next
  // frameEnd has no update before it and runs the queue itself, which takes the count to 2.
  Gui.frameEnd();
  EXPECT_EQ(runs, 1) << "once a frame, not again after the update ran them";
  Gui.callbacks.add([](void*) { ++runs; }, nullptr);
  Gui.frameEnd();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(Gui.callbacks.empty());
}

TEST_F(GuiFrame, ScreenChangesResizeEveryDesktopAndMoveAMenuBarsPopup) {
  // Never activated, so it shows that desktops other than the active one are resized too.
  Desktop& second = Gui.desktops.New();
  const Rect old_screen = D.screenRect;
  D.screenRect = Rect(-1.5f, -1, 1.5f, 1);
  GuiMenuBar bar;
  bar.type = GO_MENU_BAR;
  desktop->children.add(bar, *desktop);
  GuiPopup popup;
  popup.type = GO_MENU;
  // The popup is moved because the open menu's owner is a menu bar, which ties it to the screen's
  // right edge.
  popup.owner = &bar;
  desktop->children.add(popup, *desktop);
  popup.rect = Rect(0, 0, 1, 1);
  Gui.menu = &popup;
  // The right edge goes from 1.0 to 1.5, so the popup shifts by 1.0 - 1.5 = -0.5: x 0 to 1 becomes
  // -0.5 to 0.5, while y stays as it was.
  Gui.screenChanged(1.0f, 1.0f);
  EXPECT_EQ(desktop->rect, D.screenRect);
  EXPECT_EQ(second.rect, D.screenRect);
  EXPECT_EQ(popup.rect, Rect(-0.5f, 0, 0.5f, 1)) << "moved by old minus new right edge";
  Gui.menu = nullptr;
  D.screenRect = old_screen;
  Gui.screenChanged(1.5f, 1.0f);
  EXPECT_EQ(second.rect, old_screen) << "with no menu open too";
}

TEST_F(GuiFrame, ALineUnderTheInputMethodWindowIsRelocatedAndHitThere) {
  GuiTextEdit line;
  line.type = GO_TEXTLINE;
  desktop->children.add(line, *desktop);
  line.visible = 1;
  line.rect = Rect(-0.2f, -0.6f, 0.2f, -0.5f);
  // The relocation applies to the object with the keyboard focus, so the line must have it first.
  line.activate();
  ASSERT_EQ(Gui.kbFocus, &line);
  static Rect ime;
  Gui.imeWindowRect = [](Rect& r) {
    r = ime;
    return true;
  };
  // The line is 0.4 wide and 0.1 high. In the second case the window's centre is x -0.2, so the
  // line's left edge goes to -0.4, and its top to -0.4 + 0.1 = -0.3: an offset of (-0.2, 0.2). In
  // the third the top would be 0.95 + 0.1 = 1.05, above the screen, so the line goes to the
  // bottom, centred at 0 with its top at -0.9: an offset of (0, -0.4).
  struct Case {
    const char* what;
    Rect ime;
    bool moved;
    Vec2 offset;
  } cases[] = {
      {"clear of it", Rect(0.5f, 0.5f, 0.9f, 0.9f), false, {}},
      {"over it: centred on the window, its top the window's top plus its height", Rect(-0.5f, -0.8f, 0.1f, -0.4f),
       true, Vec2(-0.4f - (-0.2f), -0.3f - (-0.5f))},
      {"over it near the top: centred at 0 above the screen's bottom", Rect(-0.5f, -0.8f, 0.1f, 0.95f), true,
       Vec2(-0.2f - (-0.2f), -0.9f - (-0.5f))},
  };
  for (const Case& c : cases) {
    ime = c.ime;
    Vec2 offset(0, 0);
    GuiObj* got = Gui.inputMethodOffset(offset);
    EXPECT_EQ(got == &line, c.moved) << c.what;
    if (!c.moved) continue;
    EXPECT_NEAR(offset.x, c.offset.x, 1e-5f) << c.what;
    EXPECT_NEAR(offset.y, c.offset.y, 1e-5f) << c.what;
  }
  ime = Rect(-0.5f, -0.8f, 0.1f, -0.4f);  // the line now shows at y -0.4 .. -0.3, x -0.4 .. 0
  // Taking the offset (-0.2, 0.2) off this point gives (-0.15, -0.55), which lies inside the
  // line's own rectangle.
  EXPECT_EQ(Gui.objAtPos(Vec2(-0.35f, -0.35f)), &line);
  EXPECT_EQ(Gui.objAtPos(Vec2(0.9f, -0.35f)), &line) << "its band across the screen";
  Gui.imeWindowRect = nullptr;
  Vec2 unused;
  EXPECT_EQ(Gui.inputMethodOffset(unused), nullptr) << "this platform reports no input-method window";
}

TEST_F(GuiFrame, MovingTheFocusHidesAndDetachesTheTextMenu) {
  Box menu, target;
  for (Box* b : {&menu, &target}) {
    desktop->children.add(*b, *desktop);
    b->visible = 1;
  }
  // A plain box stands in for the menu: hiding and detaching on a focus change does not depend on
  // the type that create makes.
  Gui.textMenu = &menu;
  target.activate();
  EXPECT_FALSE(menu.visible);
  EXPECT_EQ(menu.parent, nullptr);
  EXPECT_EQ(desktop->childNum(), 1);
}

TEST(GuiManager, InputMethodTextNumbersCandidatesWithTheTenthAsZero) {
  Str candidates[10];
  // The tenth text differs from the others, so the comparison also shows that the candidate
  // numbered 0 is the last one.
  for (int i = 0; i < 10; ++i) candidates[i] = Str(i < 9 ? "c" : "last");
  const Str text = InputMethodText(Str("ab"), candidates, 10);
  EXPECT_EQ(Compare(text.text(), u"ab\n1c\n2c\n3c\n4c\n5c\n6c\n7c\n8c\n9c\n0last", true), 0);
  EXPECT_EQ(Compare(InputMethodText(Str(""), candidates, 1).text(), u"1c", true), 0) << "no line feed after nothing";
  // A null candidate array is accepted when the count is 0, and no line feed is added after the
  // text.
  EXPECT_EQ(Compare(InputMethodText(Str("ab"), nullptr, 0).text(), u"ab", true), 0);
}

}  // namespace
