// What the base class's rules read of each kind: the child list, focus child,
// client rectangle, focusable flag, a window's fade state and order, a popup's
// owner and embedded item list, the selection of tab strips and menu bars, a
// cell list's cells (a region's view and bars: region.h). The classes of each kind derive from the
// record of its code (a Button from GuiFocusable, a Window from GuiWindowBase)
// so that the base can reach these fields by the type code alone.
#pragma once
#include <cstdint>

#include "engine/gui/gui_obj.h"

namespace OV {

// Kinds 1, 2, 3, 5, 12, 13: a focusable flag (Button, button.h) and nothing else the base reads.
class GuiFocusable : public GuiObj {
 public:
  uint8_t focusable = 0;
};

// Kinds 6, 8, 11, 19, 20: a child list. Its children are hit, searched,
// updated and drawn in the context of its client area.
class GuiContainer : public GuiObj {
 public:
  GuiChildren children;
  ~GuiContainer() override;
  GuiObj* test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) override;
  void nearest(const GuiContext& ctx, NavSearch& search) override;
  void update(const GuiContext& ctx) override;
  void draw(const GuiContext& ctx) override;
};

// What a container hands its children: its client area in screen space as the
// offset's origin, the clip cut to it.
GuiContext ChildContext(const GuiContext& ctx, const GuiObj& container);

// Kind 4: a popup menu, placed in screen space.
class GuiPopup : public GuiObj {
 public:
  GuiObj* owner = nullptr;    // the object that opened it; null: its parent
  GuiObj* kbChild = nullptr;  // its focus child
  GuiObj* items = nullptr;    // the embedded item list, the focus child when none other
  Rect client{0, 0, 0, 0};    // the client rectangle in screen space
};

// Kind 8: children placed in cells. A cell's place in the list is its
// column's start across and its row's start down from the top (row index x
// row height), moved up by the list's scroll offset.
class GuiCellList : public GuiContainer {
 public:
  struct Cell {
    GuiObj* child = nullptr;
    int column = 0, row = 0;
  };
  uint8_t focusable = 0;
  Memc<float> columns;  // each column's start, in the list's space
  float rowHeight = 0;
  float scrollOffset = 0;
  Memc<Cell> cells;
  // Zero for a child without a laid-out cell (none, or one outside the columns).
  Vec2 cellPos(const GuiObj* child) const;
  // Each child is hit and drawn in its cell, as screenPos places it.
  GuiObj* test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) override;
  void draw(const GuiContext& ctx) override;
};

// Kind 9: a menu bar; its selected item's popup is followed by the focus chain.
class GuiMenuBar : public GuiObj {
 public:
  int selected = -1;
  Memc<GuiObj*> popups;  // one per item
  GuiObj* selectedPopup() const;
};

// Kind 11, the scrollable region, is GuiRegion (region.h).

// Kind 14: a tab strip; its tabs are its child list, the selected tab is followed.
class GuiTabs : public GuiObj {
 public:
  GuiChildren tabs;
  int selected = -1;
  GuiObj* selectedTab() const { return selected >= 0 && selected < tabs.elms() ? tabs[selected] : nullptr; }
  ~GuiTabs() override;
};

// Kind 20 is Tab (tab.h): a button whose page is its child list.

// Kinds 16, 17: text editing objects with a client rectangle of their own.
class GuiTextEdit : public GuiObj {
 public:
  Rect client{0, 0, 0, 0};  // in the object's parent space
};

// Kind 19: windows. fadeIn turns a fade-out back from where it is.
class GuiWindowBase : public GuiContainer {
 public:
  enum FADE : uint8_t { FADE_NONE = 0, FADE_IN = 1, FADE_OUT = 2 };
  uint8_t fade = FADE_NONE;
  float fadeProgress = 1;   // 0 gone .. 1 fully shown
  uint32_t order = 0;       // among windows of one level, the higher stays in front
  Rect client{0, 0, 0, 0};  // the client rectangle in the parent's space
  virtual void fadeIn();
  // Drawn as active: the application is active and this window holds the keyboard focus.
  bool active() const;
};

}  // namespace OV
