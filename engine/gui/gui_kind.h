// The GUI type codes and what the base class reads of each: where the kind
// keeps its child list and focus child, when it accepts the keyboard focus and
// what its client area measures. Codes without a class here keep their rules
// so that the table stays whole.
#pragma once
#include <cstdint>

namespace OV {

enum GUI_OBJ_TYPE : uint8_t {
  GO_NONE = 0,       // an empty object, never shown
  GO_BUTTON = 1,
  GO_MENU = 4,       // popup menu
  GO_DESKTOP = 6,
  GO_LIST = 8,       // list with child objects in cells
  GO_MENU_BAR = 9,
  GO_REGION = 11,    // scrollable region with two scroll bars
  GO_SCROLLBAR = 12,
  GO_TABS = 14,
  GO_TEXT = 15,
  GO_TEXTBOX = 16,   // multi-line text editing
  GO_TEXTLINE = 17,  // single-line text editing
  GO_WINDOW = 19,
  GO_TAB = 20,
  GO_TYPES = 21,
};

enum GUI_CHILDREN : uint8_t {
  GUI_CHILDREN_NONE,
  GUI_CHILDREN_FOCUS_ONLY,  // a focus child, no list (popups)
  GUI_CHILDREN_LIST,        // a child list with its focus child
  GUI_CHILDREN_TABS,        // its tabs, no focus child
};
enum GUI_FOCUS : uint8_t {
  GUI_FOCUS_NEVER,
  GUI_FOCUS_FLAG,    // the kind's own focusable flag
  GUI_FOCUS_ALWAYS,
  GUI_FOCUS_TAB,     // focusable, visible and enabled, or it has a focus child
};
enum GUI_CLIENT : uint8_t {
  GUI_CLIENT_OWN,      // its own size
  GUI_CLIENT_POPUP,    // the popup's client rectangle
  GUI_CLIENT_DESKTOP,  // the desktop rectangle, screen space
  GUI_CLIENT_VIEW,     // the region's view rectangle
  GUI_CLIENT_PARENT,   // the parent's client area
  GUI_CLIENT_RECT,     // the object's client rectangle (text editing, windows)
};

struct GuiKind {
  uint8_t children, focus, client;
  bool focusContainer;  // stores a focus child along the focus chain
};

inline constexpr GuiKind GuiKinds[GO_TYPES] = {
    /* 0 none      */ {GUI_CHILDREN_NONE, GUI_FOCUS_NEVER, GUI_CLIENT_OWN, false},
    /* 1 button    */ {GUI_CHILDREN_NONE, GUI_FOCUS_FLAG, GUI_CLIENT_OWN, false},
    /* 2           */ {GUI_CHILDREN_NONE, GUI_FOCUS_FLAG, GUI_CLIENT_OWN, false},
    /* 3           */ {GUI_CHILDREN_NONE, GUI_FOCUS_FLAG, GUI_CLIENT_OWN, false},
    /* 4 popup     */ {GUI_CHILDREN_FOCUS_ONLY, GUI_FOCUS_ALWAYS, GUI_CLIENT_POPUP, true},
    /* 5           */ {GUI_CHILDREN_NONE, GUI_FOCUS_FLAG, GUI_CLIENT_OWN, false},
    /* 6 desktop   */ {GUI_CHILDREN_LIST, GUI_FOCUS_NEVER, GUI_CLIENT_DESKTOP, true},
    /* 7 unused    */ {GUI_CHILDREN_NONE, GUI_FOCUS_NEVER, GUI_CLIENT_OWN, false},
    /* 8 cell list */ {GUI_CHILDREN_LIST, GUI_FOCUS_FLAG, GUI_CLIENT_OWN, true},
    /* 9 menu bar  */ {GUI_CHILDREN_NONE, GUI_FOCUS_ALWAYS, GUI_CLIENT_OWN, false},
    /* 10 unused   */ {GUI_CHILDREN_NONE, GUI_FOCUS_NEVER, GUI_CLIENT_OWN, false},
    /* 11 region   */ {GUI_CHILDREN_LIST, GUI_FOCUS_ALWAYS, GUI_CLIENT_VIEW, true},
    /* 12 bar      */ {GUI_CHILDREN_NONE, GUI_FOCUS_FLAG, GUI_CLIENT_OWN, false},
    /* 13          */ {GUI_CHILDREN_NONE, GUI_FOCUS_FLAG, GUI_CLIENT_OWN, false},
    /* 14 tabs     */ {GUI_CHILDREN_TABS, GUI_FOCUS_ALWAYS, GUI_CLIENT_PARENT, true},
    /* 15 text     */ {GUI_CHILDREN_NONE, GUI_FOCUS_NEVER, GUI_CLIENT_OWN, false},
    /* 16 text box */ {GUI_CHILDREN_NONE, GUI_FOCUS_ALWAYS, GUI_CLIENT_RECT, false},
    /* 17 line     */ {GUI_CHILDREN_NONE, GUI_FOCUS_ALWAYS, GUI_CLIENT_RECT, false},
    /* 18          */ {GUI_CHILDREN_NONE, GUI_FOCUS_ALWAYS, GUI_CLIENT_OWN, false},
    /* 19 window   */ {GUI_CHILDREN_LIST, GUI_FOCUS_ALWAYS, GUI_CLIENT_RECT, true},
    /* 20 tab      */ {GUI_CHILDREN_LIST, GUI_FOCUS_TAB, GUI_CLIENT_PARENT, true},
};

inline const GuiKind& KindOf(uint8_t type) { return GuiKinds[type < GO_TYPES ? type : 0]; }
// Kinds 16 and 17 keep the keyboard's text input on while they hold the focus.
inline bool WantsTextInput(uint8_t type) { return type == GO_TEXTBOX || type == GO_TEXTLINE; }

}  // namespace OV
