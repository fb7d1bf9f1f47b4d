// GuiObj: the root of the engine GUI's retained tree. Every button, tab, text,
// desktop and window is one, placed under a parent in the parent's client
// space (y up, children from (0, -client height) to (client width, 0)); the
// desktops of the GUI manager are the roots. The base class owns visibility,
// the enabled state, the rectangle, the parent and the description, and keeps
// the manager's focus, hover, press and menu pointers valid as objects change.
// Many rules depend on the GUI type code, so the base switches on it (the
// kind table, gui_kind.h) rather than asking the object.
//
// Map: GuiContext | GuiChildren | GuiObj (fields, the 31 slots, the tree)
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/gui/gui_kind.h"
#include "engine/gui/text_item.h"
#include "engine/math/rect.h"
#include "engine/memory/memc.h"

namespace OV {

class File;
class GuiObj;
struct NavSearch;

// --- GuiContext: what a parent hands to its children's update, draw, test, nearest ---
struct GuiContext {
  uint8_t visible = 1, enabled = 1;
  Vec2 offset{0, 0};       // added to a child's rectangle to give screen coordinates
  Rect clip{0, 0, 0, 0};   // screen rectangle outside which nothing is drawn or hit
  Rect clientRect{0, 0, 0, 0};

  GuiContext() = default;
  // A child's context: the parent's flags ANDed with the object's own.
  GuiContext(const GuiContext& parent, const GuiObj& obj);
};

// --- GuiChildren: a container's child list, first = bottom-most ---
struct GuiChildren {
  uint8_t changed = 0;        // order or content changed since the last look
  GuiObj* kbChild = nullptr;  // the child (or descendant) that holds or last held the focus
  Memc<GuiObj*> children;

  int elms() const { return children.elms(); }
  GuiObj* operator[](int i) const { return children[i]; }

  int find(const GuiObj* obj) const;  // from the last; -1 when missing
  void add(GuiObj& obj, GuiObj& owner);  // in front, obj's parent := owner
  void remove(GuiObj* obj);  // order kept, obj deactivated and orphaned
  void clear();              // every child orphaned
  GuiObj* test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) const;  // last to first
  void nearest(const GuiContext& ctx, NavSearch& search) const;              // first to last
  void draw(const GuiContext& ctx) const;
  void update(const GuiContext& ctx);
  void moveToFront(GuiObj& obj);
};

// --- GuiObj ---
class GuiObj {
 public:
  uint8_t visible = 0;
  uint8_t disabled = 0;
  uint8_t updated = 0;  // already updated by the running child-list pass
  int8_t level = 0;     // stacking level among siblings; windows use 1
  uint8_t type = GO_NONE;
  GuiObj* parent = nullptr;
  Rect rect{0, 0, 0, 0};  // in the parent's client space
  Str desc;
  TextItems descItems;

  GuiObj() = default;
  GuiObj(const GuiObj&) = delete;
  GuiObj& operator=(const GuiObj&) = delete;

  // --- The virtual slots, in their order ---
  virtual GuiObj& del();                  // 0: leaves the tree, empties the object
  virtual GuiObj& hide();                 // 1
  virtual GuiObj& show();                 // 2
  virtual GuiObj& activate();             // 3
  virtual GuiObj& deactivate();           // 4
  virtual GuiObj& enabled(bool on);       // 5
  virtual GuiObj& setDisabled(bool on);   // 6
  virtual GuiObj& setDesc(const Str& text);           // 7
  virtual GuiObj& descEx(const TextItems& items);     // 8
  virtual GuiObj& setRect(const Rect& r);             // 9
  virtual GuiObj& size(const Vec2& s);                // 10: left-top kept, negative clamps to 0
  virtual GuiObj& posLU(const Vec2& p);               // 11-18: an anchor moved to p
  virtual GuiObj& posRU(const Vec2& p);
  virtual GuiObj& posLD(const Vec2& p);
  virtual GuiObj& posL(const Vec2& p);
  virtual GuiObj& posR(const Vec2& p);
  virtual GuiObj& posD(const Vec2& p);
  virtual GuiObj& posU(const Vec2& p);
  virtual GuiObj& posC(const Vec2& p);
  virtual GuiObj& move(const Vec2& delta);            // 19
  virtual GuiObj* test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit);  // 20
  virtual void nearest(const GuiContext& ctx, NavSearch& search);             // 21
  virtual void update(const GuiContext&) {}           // 22
  virtual void draw(const GuiContext&) {}             // 23
  virtual bool save(File& f) const;                   // 24: the common data
  virtual bool load(File& f);                         // 25: versions 0-4; reset on failure
  virtual ~GuiObj();                                  // 26, 27
  virtual void clientRectChanged(const Rect*, const Rect*) {}                // 28
  virtual void childRectChanged(const Rect*, const Rect*, GuiObj*) {}        // 29
  virtual GuiObj* getParent() const { return parent; }                       // 30

  // --- The tree ---
  bool contains(const GuiObj* obj) const;  // obj is this or a descendant
  GuiChildren* childList() const;          // null for kinds without a child list
  int childNum() const;
  GuiObj* child(int i) const;              // null out of range
  void removeChild(GuiObj& child);         // the per-kind removal from this parent
  Rect clientArea() const;                 // in the object's own client space
  Rect placementArea() const;              // a desktop: the display's placement rectangle
  Vec2 screenPos() const;                  // the left-top corner on the screen
  GuiObj* firstScrollableRegion() const;
  void notifyParentAll();

  // --- Focus ---
  bool acceptsKbFocus() const;
  void setKbFocus();
  void clearKbFocus();

  bool is() const { return type != GO_NONE; }
  bool kbFocused() const;  // holds the manager's keyboard focus

 protected:
  void notifyParent(const Rect* old_rect, const Rect* new_rect);
  void resetCommon();  // the fields del resets
};

// The focus child a container kind stores (null for kinds without one).
GuiObj** FocusChildSlot(GuiObj& container);
// The window among obj and its ancestors, nearest first.
GuiObj* NearestWindow(GuiObj* obj);
// The hit rectangle of an object: moved by the context's offset and cut by its clip.
Rect ScreenRect(const GuiContext& ctx, const Rect& r);
// Both edges belong to the rectangle; NaN never does.
inline bool RectContainsInclusive(const Rect& r, const Vec2& p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

}  // namespace OV
