// The GUI object tree: showing, rectangles and anchors and who hears of them,
// hit tests, activation with popups, fades, stacking and the focus chain,
// deactivation of the manager's pointers, the child-list update pass, the
// per-kind tree queries, large trees, and the stored common data.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "engine/file/file.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/gui_obj_kinds.h"
#include "engine/gui/region.h"
#include "engine/gui/tab.h"
#include "engine/input/input_host.h"
#include "engine/input/touch.h"
#include "engine/render/display.h"
#include "tests/support/gui_object_bytes.h"

using namespace OV;

namespace {

// A window that records what its children tell it.
struct Recorder : GuiWindowBase {
  // One entry for each notification, in the order they arrive: "29" for childRectChanged or "28"
  // for clientRectChanged, then the old and the new rectangle. Tests compare whole entries, so a
  // missing, extra or reordered call shows.
  std::vector<std::string> heard;
  // A null pointer prints as "null", which keeps "no rectangle" apart from a zero one. %g drops
  // trailing zeros, so Rect(0, -2, 3, 0) reads "0,-2,3,0".
  static std::string R(const Rect* r) {
    if (!r) return "null";
    char b[80];
    std::snprintf(b, sizeof(b), "%g,%g,%g,%g", r->min.x, r->min.y, r->max.x, r->max.y);
    return b;
  }
  void childRectChanged(const Rect* o, const Rect* n, GuiObj*) override { heard.push_back("29 " + R(o) + " " + R(n)); }
  void clientRectChanged(const Rect* o, const Rect* n) override { heard.push_back("28 " + R(o) + " " + R(n)); }
  // The kind must be set because an object of type 0 refuses to show.
  Recorder() { type = GO_WINDOW; }
};

// The least object that can take the keyboard focus. Clearing focusable turns it into one that
// leaves the focus with an ancestor.
struct PlainButton : GuiFocusable {
  PlainButton() { type = GO_BUTTON; focusable = 1; }
};

// Each test gets an active desktop and a manager with no pointers left over.
class GuiTree : public ::testing::Test {
 protected:
  // A fixture member, so it is still alive in TearDown, after the objects local to the test body
  // have been destroyed.
  Desktop desktop;
  void SetUp() override {
    // These pointers are global and outlive a test, so they are cleared before the desktop is
    // activated.
    Gui.kbFocus = Gui.mouseHover = Gui.mousePressed = Gui.menu = Gui.kbWindow = nullptr;
    desktop.activate();
  }
  void TearDown() override {
    desktop.children.clear();
    Gui.callbacks.del();
    Gui.kbFocus = Gui.mouseHover = Gui.mousePressed = Gui.menu = Gui.kbWindow = nullptr;
    // The desktop is destroyed with the fixture right after this, so the global pointer must not
    // keep its address.
    Gui.desktop = nullptr;
  }
  template <typename T>
  T& Add(T& obj, GuiObj& parent, const Rect& r = Rect(0, -1, 1, 0)) {
    // The parent must be of a kind that has a child list, as the result is used unchecked. The
    // rectangle and visibility are then written as plain fields, not through setRect() or show(),
    // so setting up a tree leaves nothing in a Recorder. The default rectangle is 1 x 1, hanging
    // down from the parent's left-top corner, since y points up.
    parent.childList()->add(obj, parent);
    obj.rect = r;
    obj.visible = 1;
    return obj;
  }
};

TEST_F(GuiTree, ShowAndHideTellTheParentAndAnEmptyObjectNeverShows) {
  Recorder w;
  Add(w, desktop);
  GuiObj empty;
  Add(empty, w).visible = 0;
  empty.show();
  EXPECT_FALSE(empty.visible) << "type 0 stays hidden";
  PlainButton b;
  Add(b, w, Rect(0, -2, 3, 0)).visible = 0;
  b.show();
  b.show();
  b.hide();
  // Three calls leave two entries. The first show has no old rectangle, the repeated show changes
  // nothing and stays silent, and the hide has no new rectangle.
  EXPECT_EQ(w.heard, (std::vector<std::string>{"29 null 0,-2,3,0", "29 0,-2,3,0 null"}));
}

TEST_F(GuiTree, RectTellsChildrenAndParentOnlyWhenItChanges) {
  Recorder outer, inner;
  Add(outer, desktop);
  Add(inner, outer, Rect(0, -1, 2, 0));
  inner.client = Rect(0, -1, 2, 0);
  Recorder c1, c2;
  Add(c1, inner);
  Add(c2, inner);
  inner.setRect(Rect(0, -1, 2, 0));
  EXPECT_TRUE(outer.heard.empty()) << "an equal rectangle notifies nobody";
  EXPECT_TRUE(c1.heard.empty());
  // Moved right by 1 at the same size, which is enough for the parent and each child to hear once.
  inner.setRect(Rect(1, -1, 3, 0));
  EXPECT_EQ(outer.heard, std::vector<std::string>{"29 0,-1,2,0 1,-1,3,0"});
  EXPECT_EQ(c1.heard.size(), 1u);
  EXPECT_EQ(c2.heard.size(), 1u);
  // The field is written directly because hide() would itself add an entry to the parent's list.
  inner.visible = 0;
  inner.setRect(Rect(0, 0, 1, 1));
  EXPECT_EQ(outer.heard.back(), "29 null null") << "a hidden object's parent hears without rectangles";
}

TEST_F(GuiTree, SizeKeepsTheLeftTopAndClampsBelowZero) {
  struct Case {
    Vec2 size;
    Rect want;
  } cases[] = {
      {{2, 3}, Rect(1, -1, 3, 2)},
      {{-1, 3}, Rect(1, -1, 1, 2)},
      {{2, -5}, Rect(1, 2, 3, 2)},
      {{NAN, NAN}, Rect(1, 2, 1, 2)},
  };
  for (const Case& c : cases) {
    GuiObj o;
    // The left-top corner is (1, 2) and must stay there. A size of 2 x 3 gives max.x = 1 + 2 = 3
    // and min.y = 2 - 3 = -1. A negative or NaN extent counts as 0, so that side collapses onto
    // the corner.
    o.rect = Rect(1, 0, 5, 2);
    o.size(c.size);
    EXPECT_EQ(o.rect, c.want) << c.size.x << " x " << c.size.y;
  }
}

TEST_F(GuiTree, EachAnchorLandsOnThePoint) {
  using Pos = GuiObj& (GuiObj::*)(const Vec2&);
  struct Case {
    // A member pointer lets one loop run all eight setters. An axis that a setter's anchor does
    // not fix to a side is centred: posL puts min.x at 10 and spreads the height of 4 around 20,
    // giving 18 to 22.
    Pos pos;
    Rect want;  // a 2 x 4 rectangle at the origin with its anchor moved to (10, 20)
  } cases[] = {
      {&GuiObj::posLU, Rect(10, 16, 12, 20)}, {&GuiObj::posRU, Rect(8, 16, 10, 20)},
      {&GuiObj::posLD, Rect(10, 20, 12, 24)}, {&GuiObj::posL, Rect(10, 18, 12, 22)},
      {&GuiObj::posR, Rect(8, 18, 10, 22)},   {&GuiObj::posD, Rect(9, 20, 11, 24)},
      {&GuiObj::posU, Rect(9, 16, 11, 20)},   {&GuiObj::posC, Rect(9, 18, 11, 22)},
  };
  for (const Case& c : cases) {
    GuiObj o;
    o.rect = Rect(0, 0, 2, 4);
    (o.*c.pos)(Vec2(10, 20));
    EXPECT_EQ(o.rect, c.want);
  }
}

TEST_F(GuiTree, MoveByZeroOrMinusZeroTellsNobody) {
  Recorder w;
  Add(w, desktop);
  PlainButton b;
  Add(b, w);
  // Minus zero compares equal to zero though its bits differ, so a bitwise test for "no move"
  // would wrongly notify here.
  b.move(Vec2(0, -0.0f));
  EXPECT_TRUE(w.heard.empty());
  b.move(Vec2(1, 0));
  EXPECT_EQ(w.heard, std::vector<std::string>{"29 0,-1,1,0 1,-1,2,0"});
}

TEST_F(GuiTree, HitTestsTakeBothEdgesAndNeverNaN) {
  PlainButton b;
  Add(b, desktop, Rect(0, 0, 1, 1));
  struct Case {
    Vec2 pos;
    bool hits;
  } cases[] = {
      {{0.5f, 0.5f}, true}, {{1, 1}, true},           {{0, 0}, true},      {{1.0001f, 0.5f}, false},
      {{NAN, 0.5f}, false}, {{0.5f, NAN}, false},     {{-0.0f, 1}, true},
  };
  for (const Case& c : cases) {
    GuiObj* got = desktop.objAtPos(c.pos);
    // Only whether b was found is checked, because a miss on b may still give the desktop. A NaN
    // coordinate makes ordered comparisons false, so it must come out as a miss.
    EXPECT_EQ(got == &b, c.hits) << c.pos.x << ", " << c.pos.y;
  }
  b.hide();
  EXPECT_EQ(desktop.objAtPos(Vec2(0.5f, 0.5f)), &desktop) << "on no object: the desktop itself";
  desktop.visible = 0;
  EXPECT_EQ(desktop.objAtPos(Vec2(0.5f, 0.5f)), nullptr);
  desktop.visible = 1;
}

TEST_F(GuiTree, ChildrenAreHitInTheirWindowsClientSpaceAndClippedToIt) {
  Recorder w;
  Add(w, desktop, Rect(-0.5f, -0.5f, 0.5f, 0.5f));
  // The client's top is 0.1 below the window's top. Child coordinates start at the client's
  // left-top corner, here (-0.5, 0.4) on the screen.
  w.client = Rect(-0.5f, -0.5f, 0.5f, 0.4f);  // a title bar above
  PlainButton b;
  Add(b, w, Rect(0.2f, -0.3f, 0.6f, 0));  // its right part lies outside the client
  EXPECT_EQ(desktop.objAtPos(Vec2(-0.3f + 0.3f, 0.4f)), &b) << "left-top corner of the client is (0, 0)";
  EXPECT_EQ(desktop.objAtPos(Vec2(0.1f, 0.2f)), &b);
  EXPECT_EQ(desktop.objAtPos(Vec2(0.45f, 0.2f)), &w) << "cut by the window's client";
  // Client corner (-0.5, 0.4) plus the button's own left-top (0.2, 0) gives (-0.3, 0.4). On the
  // screen the button covers x from -0.3 to 0.1 and y from 0.1 to 0.4.
  EXPECT_EQ(b.screenPos().x, -0.3f);
  EXPECT_EQ(b.screenPos().y, 0.4f);
}

TEST_F(GuiTree, ActivatingAFadingOutWindowFadesItBackFromWhereItIs) {
  Recorder w;
  Add(w, desktop);
  w.fade = GuiWindowBase::FADE_OUT;
  w.fadeProgress = 0.4f;
  w.activate();
  EXPECT_EQ(w.fade, GuiWindowBase::FADE_IN);
  // Only the direction turns. Restarting the progress at 0 would make a half-faded window jump.
  EXPECT_FLOAT_EQ(w.fadeProgress, 0.4f);
  Recorder hidden;
  Add(hidden, desktop).visible = 0;
  hidden.activate();
  EXPECT_TRUE(hidden.visible) << "not fading: shown at once";
}

TEST_F(GuiTree, ActivationBringsWindowsForwardByLevelAndOrder) {
  Recorder a, b, top;
  Add(a, desktop);
  Add(b, desktop);
  Add(top, desktop);
  // The list runs from back to front, so the indexes start as a = 0, b = 1, top = 2. Level is
  // decided first, and order only matters between windows of one level.
  a.level = b.level = 1;
  top.level = 2;
  a.order = 1;
  b.order = 2;
  a.activate();
  EXPECT_EQ(desktop.children.find(&a), 0) << "a lower order stays behind the window above it";
  b.order = 1;
  // Now a moves past b to index 1 and stops there, because top has the higher level.
  a.activate();
  EXPECT_EQ(desktop.children.find(&a), 1) << "an equal order passes";
  EXPECT_EQ(desktop.children.find(&top), 2) << "never in front of a higher level";
}

TEST_F(GuiTree, APopupPassesOnlyPopupsAtLeastAsDeepAsItself) {
  // Popups of one level: a sub-popup (more ancestors) stays in front of its opener.
  Recorder holder;
  Add(holder, desktop);
  struct Case {
    bool moving_is_deep, next_is_deep;
    bool passes;
  } cases[] = {{false, true, true}, {true, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    GuiChildren list;
    GuiPopup a, b;
    a.type = b.type = GO_MENU;
    // Added to the raw list, which leaves the parent links for the test to set. Depth is the
    // number of ancestors: none with a null parent, holder and the desktop otherwise.
    list.children.add(&a);
    list.children.add(&b);
    a.parent = c.moving_is_deep ? &holder : nullptr;
    b.parent = c.next_is_deep ? &holder : nullptr;
    list.moveToFront(a);
    EXPECT_EQ(list.find(&a) == 1, c.passes) << c.moving_is_deep << c.next_is_deep;
    // The changed flag is raised only when the order really changed, so a refused move must leave
    // it clear.
    EXPECT_EQ(list.changed, c.passes);
    // Deleting an object takes it out of its parent, and these two were never in holder's child
    // list. The links set by hand are undone before the popups are destroyed.
    a.parent = b.parent = nullptr;
  }
}

TEST_F(GuiTree, ActivatingOutsideOpenPopupsClosesThemAndTheMenuFollowsTheObject) {
  GuiPopup outer, inner;
  outer.type = inner.type = GO_MENU;
  desktop.children.add(outer, desktop);
  outer.visible = 1;
  // Linked upwards only: inner is not in a child list of outer, so the test relies on the walk
  // through parent pointers.
  inner.parent = &outer;  // a sub-popup of the first
  inner.visible = 1;
  PlainButton item;
  item.parent = &inner;
  item.visible = 1;
  item.activate();
  EXPECT_EQ(Gui.menu, &inner) << "the nearest popup of the activated object";
  EXPECT_TRUE(inner.visible);
  PlainButton elsewhere;
  Add(elsewhere, desktop);
  // No ancestor of this button is a popup, so both open ones have to close, the nested one as well
  // as its opener.
  elsewhere.activate();
  EXPECT_FALSE(inner.visible);
  EXPECT_FALSE(outer.visible);
  EXPECT_EQ(Gui.menu, nullptr);
  // Undo the links set by hand before the objects are destroyed, since neither is in its parent's
  // child list.
  inner.parent = item.parent = nullptr;
}

TEST_F(GuiTree, FocusFollowsTheChainAndFallsBackToTheNearestAcceptingAncestor) {
  Recorder w;
  Add(w, desktop);
  PlainButton b;
  Add(b, w);
  // Activation writes a chain from the top down: the desktop's kbChild is the window, the window's
  // kbChild is the button, and Gui.kbFocus is the end of it.
  b.activate();
  EXPECT_EQ(Gui.kbFocus, &b);
  EXPECT_EQ(Gui.kbWindow, &w);
  EXPECT_EQ(desktop.children.kbChild, &w);
  EXPECT_EQ(w.children.kbChild, &b);
  EXPECT_EQ(Gui.keyboardFocusType(), GO_BUTTON);
  EXPECT_TRUE(w.active());
  // Static, so that the lambda below can read it without a capture.
  static bool app_active = true;
  auto saved = InputConfig.app_active;
  InputConfig.app_active = [] { return app_active; };
  app_active = false;
  EXPECT_FALSE(w.active()) << "only while the application is active";
  // InputConfig is global, so the saved function goes back before other checks or tests depend on
  // it.
  InputConfig.app_active = saved;
  b.setDisabled(true);
  EXPECT_EQ(Gui.kbFocus, &w) << "disabling moves the focus up";
  // The chain must end where the focus now is. A kbChild still naming the disabled button would
  // lead the focus back to it.
  EXPECT_EQ(w.children.kbChild, nullptr);
  PlainButton nofocus;
  nofocus.focusable = 0;
  Add(nofocus, w);
  nofocus.activate();
  EXPECT_EQ(Gui.kbFocus, &w) << "a button that is not focusable leaves it with the window";
}

TEST_F(GuiTree, DeactivationMovesThePressedPointerToTheParentAndClearsTouches) {
  Recorder w;
  Add(w, desktop);
  PlainButton b;
  Add(b, w);
  Gui.mouseHover = &b;
  Gui.mousePressed = &b;
  // The touch list is global too, which is why the test empties it at the end.
  Touches.testList().New().gui_object = &b;
  b.hide();
  EXPECT_EQ(Gui.mouseHover, nullptr);
  // Hover is simply dropped, but a press passes to the parent window.
  EXPECT_EQ(Gui.mousePressed, &w);
  EXPECT_EQ(Touches[0].gui_object, nullptr);
  Touches.testList().clear();
}

TEST_F(GuiTree, UpdateRestartsAfterAChangeAndUpdatesEachChildOnce) {
  // Static, because a member function of a local class cannot use the automatic variables of the
  // enclosing function. It therefore keeps its contents between runs and is cleared first.
  static std::vector<std::string> order;
  struct Child : PlainButton {
    std::string name;
    GuiObj* adds = nullptr;  // brought in on the first update
    GuiContainer* owner = nullptr;
    void update(const GuiContext&) override {
      order.push_back(name);
      // This changes the list in the middle of the pass over it. The pointer is nulled afterwards
      // so that a second update would not add the object again.
      if (adds) owner->children.add(*adds, *owner), adds = nullptr;
    }
  };
  order.clear();
  Recorder w;
  Child a, b, c, late;
  a.name = "a", b.name = "b", c.name = "c", late.name = "late";
  for (Child* x : {&a, &b, &c}) Add(*x, w);
  b.adds = &late;
  b.owner = &w;
  w.children.update(GuiContext());
  // b adds late while being updated. The pass starts over but must skip a and b, which already had
  // their turn, then go on to c and late.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "late"}));
  w.children.clear();
}

TEST_F(GuiTree, ChildrenAndTreeQueriesByKind) {
  GuiTabs tabs;
  tabs.type = GO_TABS;
  Tab t0, t1;
  t0.type = t1.type = GO_TAB;
  Recorder w;
  Add(w, desktop, Rect(0, 0, 4, 2));
  w.client = Rect(0, 0, 4, 1.5f);
  Add(tabs, w);
  tabs.tabs.add(t0, tabs);
  tabs.tabs.add(t1, tabs);
  EXPECT_EQ(tabs.childNum(), 2);
  EXPECT_EQ(tabs.child(1), &t1);
  EXPECT_EQ(tabs.child(2), nullptr);
  EXPECT_EQ(PlainButton().child(0), nullptr);
  // The window's client is 4 x 1.5. Expressed from its own left-top corner it runs from 0 to 4
  // across and from -1.5 to 0 in height.
  EXPECT_EQ(t0.clientArea(), Rect(0, -1.5f, 4, 0)) << "a tab has its strip's parent's client area";
  EXPECT_EQ(desktop.clientArea(), desktop.rect);
  EXPECT_FALSE(w.contains(nullptr));
  EXPECT_TRUE(w.contains(&t1));
  EXPECT_FALSE(t1.contains(&w));

  GuiRegion region;
  Add(region, desktop, Rect(0, 0, 2, 2));
  region.view.rect = Rect(0.1f, 0.1f, 1.9f, 1.9f);
  region.horizontal.offset = 0.25f;
  region.vertical.offset = 0.5f;
  PlainButton in_region;
  Add(in_region, region, Rect(0, -1, 1, 0));
  // Offsets alone do not count: the region is found only once one of its bars is marked
  // scrollable.
  EXPECT_EQ(in_region.firstScrollableRegion(), nullptr);
  region.vertical.scrollable = 1;
  EXPECT_EQ(in_region.firstScrollableRegion(), &region);
  // The view's left-top is (0.1, 1.9). The horizontal offset moves children left, the vertical one
  // moves them up.
  EXPECT_FLOAT_EQ(in_region.screenPos().x, 0.1f - 0.25f);
  EXPECT_FLOAT_EQ(in_region.screenPos().y, 1.9f + 0.5f);

  GuiCellList cells;
  cells.type = GO_LIST;
  Add(cells, desktop, Rect(-0.9f, -0.9f, -0.5f, 0));
  PlainButton in_cell;
  Add(in_cell, cells, Rect(0, -0.1f, 0.1f, 0));
  cells.columns.add(0);
  cells.columns.add(0.125f);
  cells.rowHeight = 0.25f;
  cells.cells.add(GuiCellList::Cell{&in_cell, 1, 2});  // 0.125 across, 0.5 down
  // Column 1 starts 0.125 across and row 2 lies 2 * 0.25 = 0.5 down, so from the list's corner
  // (-0.9, 0) the cell starts at (-0.775, -0.5).
  EXPECT_EQ(in_cell.screenPos(), Vec2(-0.775f, -0.5f)) << "the list's left-top and the cell's start";
  EXPECT_EQ(desktop.objAtPos(Vec2(-0.75f, -0.55f)), &in_cell) << "hit where it is placed";
  // If the hit test ignored the cell and took the child at the list's corner, it would cover x
  // from -0.9 to -0.8 and y from -0.1 to 0, and this point would find it.
  EXPECT_EQ(desktop.objAtPos(Vec2(-0.85f, -0.05f)), &cells);
  cells.children.clear();

  GuiPopup popup;
  popup.type = GO_MENU;
  popup.client = Rect(5, 5, 6, 7);
  PlainButton in_popup;
  in_popup.parent = &popup;
  in_popup.rect = Rect(0.5f, -1, 1, -0.5f);
  popup.parent = &region;  // popups lie in screen space whatever holds them
  // The popup's client corner (5, 7) plus the child's left-top (0.5, -0.5). The region's offsets
  // of 0.25 and 0.5 must not enter the sum.
  EXPECT_EQ(in_popup.screenPos(), Vec2(5.5f, 6.5f));
  popup.parent = in_popup.parent = nullptr;

  region.removeChild(in_region);
  EXPECT_EQ(in_region.parent, nullptr);
  tabs.tabs.clear();
}

// A region 2 x 2 whose view is 1 x 1 at its top left, holding a child 2 wide
// and 3 high at the view's top left.
TEST_F(GuiTree, ARegionShiftsItsChildrenByItsBarsButNotItsOwnParts) {
  GuiRegion region;
  Add(region, desktop, Rect(0, -1, 2, 1));
  region.view.rect = Rect(0, 0, 1, 1);
  EXPECT_EQ(region.horizontal.parent, &region);
  EXPECT_EQ(region.vertical.vertical, 1);
  PlainButton big;
  Add(big, region, Rect(0, -3, 2, 0));
  // The bars take their length from the child's extent, 2 across and 3 down, and their page from
  // the 1 x 1 view. That leaves 1 unit hidden across and 2 down.
  region.fitContent();
  EXPECT_EQ(region.horizontal.length, 2);
  EXPECT_EQ(region.vertical.length, 3);
  EXPECT_EQ(region.vertical.page, 1);
  EXPECT_TRUE(region.vertical.scrollable);
  EXPECT_EQ(region.firstScrollableRegion(), &region);

  region.vertical.scroll(true, 1.5f);
  region.horizontal.scroll(true, 0.25f);
  // From the view's corner (0, 1): 0 - 0.25 across and 1 + 1.5 up. The child then covers x from
  // -0.25 to 1.75 and y from -0.5 to 2.5.
  EXPECT_EQ(big.screenPos(), Vec2(-0.25f, 2.5f)) << "left by 0.25, up by 1.5";
  EXPECT_EQ(desktop.objAtPos(Vec2(0.5f, 0.5f)), &big) << "hit where it is shown, inside the view";
  // The shifted child does reach this point, but the view ends at y = 0, so the region itself
  // answers.
  EXPECT_EQ(desktop.objAtPos(Vec2(0.5f, -0.25f)), &region) << "below the view it is clipped";
  region.vertical.rect = Rect(1.9f, 0, 2, 1);
  EXPECT_EQ(region.vertical.screenPos(), Vec2(1.9f, 1)) << "a bar is not shifted by the offsets";
  EXPECT_EQ(region.view.screenPos(), Vec2(0, 1));

  // Removing the child recomputes what the region shows: nothing scrolls any more.
  region.removeChild(big);
  EXPECT_EQ(big.parent, nullptr);
  // The offset has to return to 0 as well, or what is added later would appear shifted with no bar
  // to scroll it back.
  EXPECT_EQ(region.vertical.offset, 0);
  EXPECT_FALSE(region.vertical.scrollable);
  EXPECT_EQ(region.firstScrollableRegion(), nullptr);
  desktop.children.remove(&region);
}

TEST_F(GuiTree, ACellListPlacesEachChildByItsColumnAndRow) {
  GuiCellList cells;
  cells.type = GO_LIST;
  Add(cells, desktop, Rect(0, -1, 1, 1));  // left-top (0, 1)
  cells.columns.add(0);
  cells.columns.add(0.5f);
  cells.rowHeight = 0.2f;
  PlainButton a, b, loose, lost;
  for (PlainButton* x : {&a, &b, &loose, &lost}) Add(*x, cells, Rect(0, -0.2f, 0.5f, 0));
  cells.cells.add(GuiCellList::Cell{&a, 0, 0});
  // Column 1 starts at 0.5 and row 3 lies 3 * 0.2 = 0.6 below the top at 1, so b is at (0.5, 0.4).
  // A scroll offset of 0.4 lifts it to 0.8.
  cells.cells.add(GuiCellList::Cell{&b, 1, 3});
  cells.cells.add(GuiCellList::Cell{&lost, 2, 0});  // past the columns
  struct Case {
    const PlainButton* child;
    float scroll;
    Vec2 want;
  };
  const Case cases[] = {
      {&a, 0, {0, 1}},      {&b, 0, {0.5f, 0.4f}},  {&b, 0.4f, {0.5f, 0.8f}},  // the scroll offset moves rows up
      {&loose, 0.4f, {0, 1}}, {&lost, 0.4f, {0, 1}},                          // no laid-out cell: at the list's corner
  };
  for (const Case& c : cases) {
    cells.scrollOffset = c.scroll;
    const Vec2 p = c.child->screenPos();
    // A small tolerance, since 0.2 and 0.4 have no exact float value and the row sum can be off in
    // the last digits.
    EXPECT_NEAR(p.x, c.want.x, 1e-6) << (c.child - &a) << " at " << c.scroll;
    EXPECT_NEAR(p.y, c.want.y, 1e-6) << (c.child - &a) << " at " << c.scroll;
  }
  // The last case leaves 0.4 behind, which would put b between 0.6 and 0.8 in height. Without
  // scrolling it covers 0.2 to 0.4, where the point below lies.
  cells.scrollOffset = 0;
  EXPECT_EQ(desktop.objAtPos(Vec2(0.75f, 0.3f)), &b) << "hit in its cell";
  cells.children.clear();
  desktop.children.remove(&cells);
}

TEST_F(GuiTree, NotifyingTheParentOfEverythingCoversThePlane) {
  Recorder w;
  Add(w, desktop);
  PlainButton b;
  Add(b, w);
  b.notifyParentAll();
  ASSERT_EQ(w.heard.size(), 1u);
  char want[200];
  // The old rectangle is a single point at the far right and bottom, the new one a point at the
  // far left and top, so only the two together span the plane. Formatting with %g as the Recorder
  // does makes the rounded texts match.
  std::snprintf(want, sizeof(want), "29 %g,%g,%g,%g %g,%g,%g,%g", FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX,
                FLT_MAX, -FLT_MAX, FLT_MAX);
  EXPECT_EQ(w.heard[0], want);
  const Rect saved = D.uiRect;
  D.uiRect = Rect(-1.2f, -0.9f, 1.2f, 0.9f);
  EXPECT_EQ(desktop.placementArea(), D.uiRect) << "a desktop places by the display's placement rectangle";
  EXPECT_EQ(b.placementArea(), b.clientArea());
  D.uiRect = saved;
}

TEST_F(GuiTree, DeletingAnObjectDropsItsQueuedCalls) {
  static int runs = 0;
  runs = 0;
  auto* b = new PlainButton;
  Add(*b, desktop);
  // The second argument ties a call to an object. Deleting b must drop this one and keep the call
  // tied to null, so the sum is 10 and not 11.
  Gui.callbacks.add([](void*) { ++runs; }, b);
  Gui.callbacks.add([](void*) { runs += 10; }, nullptr);
  delete b;
  EXPECT_EQ(desktop.childNum(), 0) << "it left its parent";
  Gui.callbacks.update();
  EXPECT_EQ(runs, 10);
}

TEST_F(GuiTree, LargeTreesStayBoundedWithoutDeepRecursionInTheFocusWalk) {
  // Sized up front, because the tree stores the addresses of its children and a growing vector
  // would move them.
  std::vector<PlainButton> wide(10000);
  for (PlainButton& b : wide) Add(b, desktop, Rect(0, 0, 1, 1));
  desktop.children.update(desktop.context());
  // All the buttons overlap, so the one added last is in front and takes the hit.
  EXPECT_EQ(desktop.objAtPos(Vec2(0.5f, 0.5f)), &wide.back());
  wide[0].activate();
  EXPECT_EQ(Gui.kbFocus, &wide[0]);
  desktop.children.clear();

  std::vector<Recorder> deep(1000);
  GuiObj* parent = &desktop;
  for (Recorder& w : deep) {
    Add(w, *parent, Rect(0, -1, 1, 0));  // each window fills its parent's client
    w.client = w.rect;
    parent = &w;
  }
  PlainButton leaf;
  Add(leaf, deep.back(), Rect(0, -1, 1, 0));
  leaf.activate();
  EXPECT_EQ(Gui.kbFocus, &leaf);
  EXPECT_EQ(desktop.objAtPos(Vec2(0.5f, -0.5f)), &leaf);
  desktop.children.update(desktop.context());
  // The child lists are emptied before the vector destroys the windows. The innermost window,
  // index 999, is cleared through the leaf, the rest from 998 outwards.
  leaf.parent->childList()->clear();
  for (int i = 998; i >= 0; --i) deep[size_t(i)].children.clear();
}

// --- The stored common data ---

using gui_object_bytes::Common;
using gui_object_bytes::CommonBytes;

bool LoadBytes(GuiObj& o, const std::vector<uint8_t>& b) {
  // The File reads from the vector's own memory, so the bytes have to live until load() returns.
  File f(b.data(), int(b.size()));
  return o.load(f);
}

TEST(GuiObjFile, CurrentVersionRoundTripsAndStartsWithItsBytes) {
  PlainButton a;
  a.visible = 1;
  a.disabled = 1;
  a.rect = Rect(-1, -0.5f, 0.25f, 2);
  // One letter within the first 256 code points and one beyond them, so storing a single byte per
  // character would not survive the round trip.
  a.desc = u"Zoom \u00e9\u4e2d";
  File f;
  f.openWriteMemBlocks(256);
  ASSERT_TRUE(a.save(f));
  f.pos(0);
  uint8_t head[3] = {};
  f.get(head, 3);
  // The stored data begins with the version, 4, followed by the visible and the disabled flag.
  EXPECT_EQ(head[0], 4);
  EXPECT_EQ(head[1], 1);
  EXPECT_EQ(head[2], 1);
  f.pos(0);
  PlainButton b;
  ASSERT_TRUE(b.load(f));
  EXPECT_EQ(b.visible, 1);
  EXPECT_EQ(b.disabled, 1);
  EXPECT_EQ(b.rect, a.rect);
  EXPECT_EQ(Compare(b.desc.text(), a.desc.text(), true), 0);
}

TEST(GuiObjFile, EveryOlderVersionReadsIntoTheCurrentFields) {
  Common c;
  c.shown = 1;
  c.disabled = 1;
  c.rect[0] = 1, c.rect[1] = 2, c.rect[2] = 3, c.rect[3] = 4;
  c.desc = u"tip";
  for (uint8_t version = 0; version <= 4; ++version) {
    PlainButton o;
    ASSERT_TRUE(LoadBytes(o, CommonBytes(version, c))) << int(version);
    EXPECT_EQ(o.visible, 1) << int(version);
    EXPECT_EQ(o.disabled, 1);
    EXPECT_EQ(o.rect, Rect(1, 2, 3, 4));
    // Version 0 stores no description, so the text must come out empty there.
    EXPECT_EQ(Compare(o.desc.text(), version == 0 ? u"" : u"tip", true), 0) << int(version);
  }
  // Version 0's byte is "hidden": 1 gives a hidden object and no description.
  const std::vector<uint8_t> v0{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PlainButton o;
  // Filled beforehand so that the check shows load() clearing an old description, not just leaving
  // an empty one alone.
  o.desc = u"old";
  ASSERT_TRUE(LoadBytes(o, v0));
  EXPECT_EQ(o.visible, 0);
  EXPECT_FALSE(o.desc.is());
}

TEST(GuiObjFile, DamagedDataFailsAndLeavesTheObjectReset) {
  Common c;
  c.rect[2] = c.rect[3] = 1;
  c.desc = u"description";
  for (uint8_t version = 0; version <= 4; ++version) {
    const std::vector<uint8_t> whole = CommonBytes(version, c);
    // Each shorter length is tried, from no bytes at all to one byte missing. The full length is
    // left out because it loads.
    for (size_t n = 0; n < whole.size(); ++n) {
      PlainButton o;
      // The object starts with values other than the defaults, otherwise a load that fails without
      // resetting would go unnoticed.
      o.visible = 1;
      o.rect = Rect(5, 5, 6, 6);
      o.desc = u"keep?";
      EXPECT_FALSE(LoadBytes(o, std::vector<uint8_t>(whole.begin(), whole.begin() + long(n))))
          << "version " << int(version) << " cut at " << n;
      EXPECT_EQ(o.visible, 0);
      EXPECT_EQ(o.rect, Rect(0, 0, 0, 0));
      EXPECT_FALSE(o.desc.is());
    }
  }
  std::vector<std::vector<uint8_t>> bad;
  for (int v = 5; v <= 255; ++v) {
    // The rest is a valid version 4 body, so only the version can be the reason for a refusal.
    std::vector<uint8_t> b = CommonBytes(4, c);
    if (v < 128) {
      b[0] = uint8_t(v);
    } else {
      // From 128 on the version takes two bytes, the low seven bits first with the top bit set.
      // 200 becomes 0xC8, then 1.
      b[0] = uint8_t(0x80 | (v & 0x7F));
      b.insert(b.begin() + 1, uint8_t(v >> 7));
    }
    bad.push_back(b);
  }
  bad.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0});  // five bytes: 0xFFFFFFFF
  // A reader that kept only the low byte of this number would see 4, the current version, and
  // accept it.
  bad.push_back({0x84, 0x80, 0x80, 0x80, 0x01, 1, 0});  // five bytes, low bits 4
  for (const auto& b : bad) {
    PlainButton o;
    EXPECT_FALSE(LoadBytes(o, b)) << int(b[0]);
  }
}

}  // namespace
