// The GUI object's base slots and the tree rules: the context, the child list,
// showing and hiding, rectangles and anchors, activation and deactivation, the
// keyboard-focus chain, hit tests and the per-kind tree queries. The stored
// form is in gui_obj_file.cpp.
//
// Map: context | child list | kind records | slots | activation | focus | tree queries
#include "engine/gui/gui_obj.h"

#include <cfloat>

#include "engine/gui/gui_manager.h"
#include "engine/gui/gui_obj_kinds.h"
#include "engine/gui/nav_search.h"
#include "engine/gui/region.h"
#include "engine/gui/tab.h"
#include "engine/input/input_host.h"
#include "engine/input/keyboard.h"
#include "engine/input/touch.h"
#include "engine/render/display.h"

namespace OV {

// --- Context ---

GuiContext::GuiContext(const GuiContext& p, const GuiObj& obj) : GuiContext(p) {
  // Both flags only narrow on the way down: below a hidden or disabled object the derived contexts
  // stay hidden or disabled, whatever the descendants' own flags say.
  visible = p.visible && obj.visible;
  enabled = p.enabled && !obj.disabled;
}

// The shift comes before the cut because ctx.clip is already in screen space while r is in the
// space ctx.offset describes.
Rect ScreenRect(const GuiContext& ctx, const Rect& r) {
  Rect s(r.min + ctx.offset, r.max + ctx.offset);
  return s.intersect(ctx.clip);
}

// --- Child list ---

int GuiChildren::find(const GuiObj* obj) const {
  for (int i = children.elms() - 1; i >= 0; --i)
    if (children[i] == obj) return i;
  return -1;
}

// Leaving the old parent first keeps an object out of two lists. The new child goes to the end, so
// it is drawn last and hit first.
void GuiChildren::add(GuiObj& obj, GuiObj& owner) {
  if (obj.parent) obj.parent->removeChild(obj);
  children.add(&obj);
  obj.parent = &owner;
  changed = 1;
}

void GuiChildren::remove(GuiObj* obj) {
  int i = find(obj);
  if (i < 0) return;
  children.remove(i, true);
  // The parent link is still set here because deactivate climbs it to hand focus and the pressed
  // state to an ancestor; clearing it first would lose both.
  obj->deactivate();
  obj->parent = nullptr;
  changed = 1;
}

// Cuts the links only: the children are not freed, hidden or deactivated.
void GuiChildren::clear() {
  for (GuiObj* c : children) c->parent = nullptr;
  children.clear();
  kbChild = nullptr;
  changed = 1;
}

// Runs from the back of the list, the reverse of draw, so of two overlapping children the one
// drawn on top is hit.
GuiObj* GuiChildren::test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) const {
  for (int i = children.elms() - 1; i >= 0; --i)
    if (GuiObj* h = children[i]->test(ctx, pos, hit)) return h;
  return nullptr;
}

void GuiChildren::nearest(const GuiContext& ctx, NavSearch& search) const {
  for (int i = 0; i < children.elms(); ++i) children[i]->nearest(ctx, search);
}

void GuiChildren::draw(const GuiContext& ctx) const {
  for (int i = 0; i < children.elms(); ++i) children[i]->draw(ctx);
}

void GuiChildren::update(const GuiContext& ctx) {
  // The marks are cleared in a pass of their own because the loop below may start over and relies
  // on them to skip finished children.
  for (GuiObj* c : children) c->updated = 0;
  changed = 0;
  // A child that adds, removes or reorders restarts the visit; the ones done are skipped.
  for (int i = 0; i < children.elms(); ++i) {
    GuiObj* c = children[i];
    if (!c || c->updated) continue;
    c->updated = 1;
    c->update(ctx);
    // c is not read after its own update, which may have removed it. Example: in A, B, C the
    // update of B moves it to the end, giving A, C, B; going on at index 2 would miss C, while the
    // restart skips A and visits C.
    if (!changed) continue;
    changed = 0;
    i = -1;
  }
}

namespace {

int AncestorCount(const GuiObj* o) {
  int n = 0;
  for (GuiObj* p = o->parent; p; p = p->parent) ++n;
  return n;
}

// The level decides first. Between windows of one level the order decides, and equal orders pass,
// so an activated window can rise above its peers.
bool PassesInFront(const GuiObj& obj, const GuiObj& next) {
  if (obj.level != next.level) return obj.level > next.level;
  if (obj.type == GO_MENU && next.type == GO_MENU) return AncestorCount(&next) >= AncestorCount(&obj);
  if (obj.type == GO_WINDOW && next.type == GO_WINDOW)
    return static_cast<const GuiWindowBase&>(obj).order >= static_cast<const GuiWindowBase&>(next).order;
  return true;
}

}  // namespace

// Moves by swapping neighbours, so the other children keep their relative order, and stops at the
// first one it may not pass. With levels 0, 0, 1 the first child ends at index 1, still behind the
// level 1 child.
void GuiChildren::moveToFront(GuiObj& obj) {
  int i = find(&obj);
  if (i < 0) return;
  for (; i + 1 < children.elms(); ++i) {
    if (!PassesInFront(obj, *children[i + 1])) break;
    children.swapElms(i, i + 1);
    changed = 1;
  }
}

// --- Kind records ---

GuiContainer::~GuiContainer() { children.clear(); }

// Builds the space a container's children live in: the origin is the left top corner of its area
// and y grows upward, so children lie at negative y. With offset (0.1, 0.5) and area (0.2, -0.6)
// to (0.8, -0.1), the screen area is (0.3, -0.1) to (0.9, 0.4) and the child offset is (0.3, 0.4).
// screenPos adds up the same offsets and must change together with this.
GuiContext ChildContext(const GuiContext& ctx, const GuiObj& c) {
  GuiContext child(ctx, c);
  Rect area = c.rect;  // in the parent's space
  switch (c.type) {
    case GO_DESKTOP: break;  // its children lie in screen space
    case GO_WINDOW: area = static_cast<const GuiWindowBase&>(c).client; break;
    case GO_REGION: area = static_cast<const GuiRegion&>(c).view.rect; break;
    case GO_TAB:
    // Tabs and strips add no offset and no clip of their own; only the visible and enabled flags
    // are combined.
    case GO_TABS: return child;  // the parent's client space
    default: break;
  }
  Rect screen(area.min + ctx.offset, area.max + ctx.offset);
  child.offset = c.type == GO_DESKTOP ? ctx.offset : Vec2(screen.min.x, screen.max.y);
  if (c.type == GO_REGION) {
    auto& r = static_cast<const GuiRegion&>(c);
    // Scrolling shifts the content against the view: a horizontal offset moves children left, a
    // vertical one moves them up.
    child.offset += Vec2(-r.horizontal.offset, r.vertical.offset);
  }
  child.clip.intersect(screen);
  child.clientRect = screen;
  return child;
}

// Children lie over their container, so the container itself is hit only when none of them is.
GuiObj* GuiContainer::test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) {
  if (!visible) return nullptr;
  if (GuiObj* h = children.test(ChildContext(ctx, *this), pos, hit)) return h;
  return GuiObj::test(ctx, pos, hit);
}

void GuiContainer::nearest(const GuiContext& ctx, NavSearch& search) {
  if (!visible) return;
  // Unlike a plain object, a container that is the start goes on to its children, and it never
  // offers itself as a candidate.
  if (search.start == this) search.state = 1;
  const GuiContext child = ChildContext(ctx, *this);
  if (search.ahead(child.clip)) children.nearest(child, search);
}

// Hidden containers still update their children, which see the hidden state in the context; only
// drawing, hit tests and the navigation search stop here.
void GuiContainer::update(const GuiContext& ctx) { children.update(ChildContext(ctx, *this)); }
void GuiContainer::draw(const GuiContext& ctx) {
  if (visible) children.draw(ChildContext(ctx, *this));
}
// The tabs may outlive the strip, so their parent pointers are cleared before it goes.
GuiTabs::~GuiTabs() { tabs.clear(); }

// Rows run downward from the top. With a row height of 0.1 and a scroll offset of 0.05, row 2
// gives y = -0.2 + 0.05 = -0.15. A child without a cell, or with a column out of range or a
// negative row, gets (0, 0).
Vec2 GuiCellList::cellPos(const GuiObj* child) const {
  for (const Cell& c : cells) {
    if (c.child != child) continue;
    if (c.column < 0 || c.column >= columns.elms() || c.row < 0) return Vec2(0, 0);
    return Vec2(columns[c.column], -float(c.row) * rowHeight + scrollOffset);
  }
  return Vec2(0, 0);
}

GuiObj* GuiCellList::test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) {
  if (!visible) return nullptr;
  const GuiContext inside = ChildContext(ctx, *this);
  for (int i = children.elms() - 1; i >= 0; --i) {
    GuiContext cell = inside;
    // The same shift is applied in draw and in screenPos; if one differed, objects would be hit
    // away from where they are seen.
    cell.offset += cellPos(children[i]);
    if (GuiObj* h = children[i]->test(cell, pos, hit)) return h;
  }
  return GuiObj::test(ctx, pos, hit);
}

void GuiCellList::draw(const GuiContext& ctx) {
  if (!visible) return;
  const GuiContext inside = ChildContext(ctx, *this);
  for (int i = 0; i < children.elms(); ++i) {
    GuiContext cell = inside;
    cell.offset += cellPos(children[i]);
    children[i]->draw(cell);
  }
}

GuiObj* GuiMenuBar::selectedPopup() const {
  return selected >= 0 && selected < popups.elms() ? popups[selected] : nullptr;
}

bool GuiWindowBase::active() const { return InputAppActive() && Gui.kbWindow == this; }

void GuiWindowBase::fadeIn() {
  if (fade == FADE_IN) return;
  fade = FADE_IN;  // from the current progress
  // A window that was fading out is still visible, so only the direction turns; the parent is told
  // of a new rectangle only when it was hidden.
  if (!visible) GuiObj::show();
}

// --- Slots ---

GuiObj::~GuiObj() {
  // After an earlier del the parent is null and the type GO_NONE, so this second run has no list
  // to leave.
  GuiObj::del();
  desc.del();
  descItems.del();
}

void GuiObj::resetCommon() {
  disabled = 0;
  visible = 0;
  level = 0;
  type = GO_NONE;
  rect = Rect(0, 0, 0, 0);
  parent = nullptr;
}

// The order matters: deactivate needs the parent link, and removal from a list or region reads the
// rectangle and the visible flag, so resetCommon comes last.
GuiObj& GuiObj::del() {
  deactivate();
  if (parent) parent->removeChild(*this);
  // A deferred call that would reach this object must not run on freed memory.
  Gui.callbacks.removeUser(this);
  desc.del();
  descItems.del();
  resetCommon();
  return *this;
}

// A null old rectangle means the object was not shown before, a null new one that it is not shown
// now; both null report a change made while hidden.
void GuiObj::notifyParent(const Rect* old_rect, const Rect* new_rect) {
  if (parent) parent->childRectChanged(old_rect, new_rect, this);
}

GuiObj& GuiObj::hide() {
  if (!visible) return *this;
  // Cleared before deactivate, which may hide this same object again as an open popup; the check
  // above then ends the recursion.
  visible = 0;
  deactivate();
  notifyParent(&rect, nullptr);
  return *this;
}

// An object that was never created or was deleted has type GO_NONE and stays hidden. Showing does
// not move the focus; activate does.
GuiObj& GuiObj::show() {
  if (visible || type == GO_NONE) return *this;
  visible = 1;
  notifyParent(nullptr, &rect);
  return *this;
}

GuiObj& GuiObj::enabled(bool on) {
  if (on == !disabled) return *this;
  if (!on) clearKbFocus();
  disabled = !on;
  return *this;
}

GuiObj& GuiObj::setDisabled(bool on) {
  if (on == bool(disabled)) return *this;
  if (on) clearKbFocus();
  disabled = on;
  return *this;
}

GuiObj& GuiObj::setDesc(const Str& text) {
  desc = text;
  return *this;
}

GuiObj& GuiObj::descEx(const TextItems& items) {
  if (&items != &descItems) descItems = items;
  return *this;
}

GuiObj& GuiObj::setRect(const Rect& r) {
  if (r == rect) return *this;
  const Rect old_client = clientArea(), old = rect;
  rect = r;
  const Rect new_client = clientArea();
  // Children hear of the new client area before the parent hears of the new rectangle. Going
  // backward keeps the remaining indices valid if a child takes itself out.
  if (GuiChildren* list = childList())
    for (int i = list->elms() - 1; i >= 0; --i) (*list)[i]->clientRectChanged(&old_client, &new_client);
  if (visible)
    notifyParent(&old, &rect);
  else
    notifyParent(nullptr, nullptr);
  return *this;
}

// The left top corner stays fixed. Size (0.2, 0.1) on (0.1, -0.5) to (0.4, -0.2) gives (0.1, -0.3)
// to (0.3, -0.2).
GuiObj& GuiObj::size(const Vec2& s) {
  const float w = s.x > 0 ? s.x : 0, h = s.y > 0 ? s.y : 0;  // NaN counts as 0 too
  return setRect(Rect(rect.min.x, rect.max.y - h, rect.min.x + w, rect.max.y));
}

// Each of these turns a target for one anchor point into a shift, so the size is kept. With the
// left top corner at (0.5, -0.3), a target of (0.2, -0.1) moves the object by (-0.3, 0.2).
GuiObj& GuiObj::posLU(const Vec2& p) { return move(p - Vec2(rect.min.x, rect.max.y)); }
GuiObj& GuiObj::posRU(const Vec2& p) { return move(p - rect.max); }
GuiObj& GuiObj::posLD(const Vec2& p) { return move(p - rect.min); }
GuiObj& GuiObj::posL(const Vec2& p) { return move(p - Vec2(rect.min.x, rect.center().y)); }
GuiObj& GuiObj::posR(const Vec2& p) { return move(p - Vec2(rect.max.x, rect.center().y)); }
GuiObj& GuiObj::posD(const Vec2& p) { return move(p - Vec2(rect.center().x, rect.min.y)); }
GuiObj& GuiObj::posU(const Vec2& p) { return move(p - Vec2(rect.center().x, rect.max.y)); }
GuiObj& GuiObj::posC(const Vec2& p) { return move(p - rect.center()); }

GuiObj& GuiObj::move(const Vec2& d) {
  if (d.x == 0 && d.y == 0) return *this;  // -0 compares equal to 0
  const Rect old = rect;
  rect.min += d;
  rect.max += d;
  if (visible)
    notifyParent(&old, &rect);
  else
    notifyParent(nullptr, nullptr);
  return *this;
}

// The rectangle is clipped first, so a part scrolled or cut out of view cannot be hit. Disabled
// objects are hit too.
GuiObj* GuiObj::test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) {
  if (!visible || !RectContainsInclusive(ScreenRect(ctx, rect), pos)) return nullptr;
  hit = this;
  return this;
}

void GuiObj::nearest(const GuiContext& ctx, NavSearch& search) {
  if (!visible) return;
  if (search.start == this) {
    search.state = 1;
    return;
  }
  // The position is clipped to what shows, but the area passed is that of the whole rectangle.
  search.add(ScreenRect(ctx, rect), this, rect.w() * rect.h());
}

// --- Activation ---

namespace {

// Begins with o itself and accepts null, so a popup or window counts as its own nearest.
GuiObj* NearestOfType(GuiObj* o, uint8_t type) {
  for (; o; o = o->parent)
    if (o->type == type) return o;
  return nullptr;
}

// A Tab shows only while it is its strip's selected tab.
bool Shown(const GuiObj& o) {
  if (o.type == GO_TAB && o.parent && o.parent->type == GO_TABS)
    return static_cast<const GuiTabs*>(o.parent)->selectedTab() == &o;
  return o.visible;
}

// activate uses childList() unchecked after this test, so a kind named here must have a child
// list.
bool HasListParent(const GuiObj& o) {
  if (!o.parent) return false;
  const uint8_t t = o.parent->type;
  return t == GO_DESKTOP || t == GO_LIST || t == GO_REGION || t == GO_WINDOW || t == GO_TAB;
}

}  // namespace

// Showing comes before setKbFocus because a hidden object does not accept focus.
GuiObj& GuiObj::activate() {
  // Open popups that do not hold this object close, from the front-most down.
  for (GuiObj* p = Gui.menu; p && p->type == GO_MENU && p != this;) {
    if (p->contains(this)) break;
    // Read before hide, which may change the links.
    GuiObj* next = p->parent;
    p->hide();
    p = next;
  }

  if (type == GO_WINDOW) {
    auto& w = static_cast<GuiWindowBase&>(*this);
    // A window already fading in needs neither branch.
    if (w.fade == GuiWindowBase::FADE_OUT)
      w.fadeIn();
    else if (w.fade == GuiWindowBase::FADE_NONE)
      show();
  } else {
    // Set before setKbFocus, whose final walk starts at the active desktop.
    if (type == GO_DESKTOP) Gui.desktop = static_cast<Desktop*>(this);
    show();
  }

  setKbFocus();

  // Raises every enclosing window within its own parent, not just the innermost.
  for (GuiObj* o = this; o; o = o->parent)
    if (o->type == GO_WINDOW && HasListParent(*o)) o->parent->childList()->moveToFront(*o);

  // Gui.menu is left as it was when the object or an ancestor is not shown; otherwise it becomes
  // the nearest popup, or null outside popups.
  if (!visible) return *this;
  for (GuiObj* p = parent; p; p = p->parent)
    if (!Shown(*p)) return *this;
  Gui.menu = NearestOfType(this, GO_MENU);
  return *this;
}

GuiObj& GuiObj::deactivate() {
  clearKbFocus();

  if (Gui.menu) {
    // Closes only the popups inside this object, from the front-most down; the first one outside
    // ends the loop.
    for (GuiObj* p = Gui.menu; p && p->type == GO_MENU;) {
      if (!contains(p)) break;
      GuiObj* next = p->parent;
      p->hide();
      p = next;
    }
    // Tested again because the hides above may already have moved Gui.menu.
    if (contains(Gui.menu)) Gui.menu = NearestOfType(parent, GO_MENU);
  }

  if (contains(Gui.mouseHover)) Gui.mouseHover = nullptr;
  // The press passes to the parent, while hover and touches are simply dropped.
  if (contains(Gui.mousePressed)) Gui.mousePressed = parent;
  for (int i = 0; i < Touches.elms(); ++i)
    if (contains(static_cast<GuiObj*>(Touches[i].gui_object))) Touches[i].gui_object = nullptr;
  return *this;
}

// --- Focus ---

GuiObj** FocusChildSlot(GuiObj& c) {
  switch (KindOf(c.type).children) {
    case GUI_CHILDREN_LIST:
      if (c.type == GO_TAB) return &static_cast<Tab&>(c).children.kbChild;
      return &static_cast<GuiContainer&>(c).children.kbChild;
    case GUI_CHILDREN_FOCUS_ONLY: return &static_cast<GuiPopup&>(c).kbChild;
    default: return nullptr;
  }
}

GuiObj* NearestWindow(GuiObj* o) { return NearestOfType(o, GO_WINDOW); }

bool GuiObj::kbFocused() const { return Gui.kbFocus == this; }

bool GuiObj::acceptsKbFocus() const {
  const bool usable = visible && !disabled;
  switch (KindOf(type).focus) {
    case GUI_FOCUS_ALWAYS: return usable;
    case GUI_FOCUS_FLAG:
      if (type == GO_LIST) return usable && static_cast<const GuiCellList*>(this)->focusable;
      return usable && static_cast<const GuiFocusable*>(this)->focusable;
    case GUI_FOCUS_TAB: {
      auto* tab = static_cast<const Tab*>(this);
      // A tab with a remembered child accepts focus even if it is not focusable itself, so the
      // chain can pass through it to that child.
      return (tab->focusable && usable) || tab->children.kbChild;
    }
    default: return false;
  }
}

namespace {

// The next link of the focus chain below o; null where the chain ends.
GuiObj* FocusLink(GuiObj& o) {
  switch (o.type) {
    case GO_MENU: return static_cast<GuiPopup&>(o).kbChild;
    case GO_WINDOW:
    case GO_DESKTOP:
    case GO_LIST:
    case GO_REGION: return static_cast<GuiContainer&>(o).children.kbChild;
    case GO_TAB: return static_cast<Tab&>(o).children.kbChild;
    case GO_MENU_BAR: return static_cast<GuiMenuBar&>(o).selectedPopup();
    case GO_TABS: {
      GuiObj* tab = static_cast<GuiTabs&>(o).selectedTab();
      return tab && tab->acceptsKbFocus() ? tab : nullptr;
    }
    default: return nullptr;
  }
}

void FocusMoved(GuiObj* focus) {
  if (focus != Gui.kbFocus) {
    // Stored before hideTextMenu, since taking that menu out of the desktop runs deactivate, which
    // reads Gui.kbFocus.
    Gui.kbFocus = focus;
    Gui.kbWindow = NearestWindow(focus);
    Gui.hideTextMenu();
  }
  Keyboard.refreshTextInput();
}

}  // namespace

// Works in two passes: upward, writing what each container remembers, then downward from the
// active desktop along those links to find the real focus. An object on an inactive desktop
// therefore changes only the memory of its own containers.
void GuiObj::setKbFocus() {
  if (type == GO_NONE) return;
  // A desktop or list activated directly forgets its remembered child, so the chain can end at
  // itself.
  if (type == GO_DESKTOP || type == GO_LIST) *FocusChildSlot(*this) = nullptr;

  // Each container on the way up remembers the nearest focusable object below it.
  GuiObj* start = this;
  for (GuiObj* c = parent; c; c = c->parent) {
    if (!KindOf(c->type).focusContainer) continue;
    GuiObj* found = nullptr;
    for (GuiObj* o = start; o && o != c; o = o->parent)
      if (o->acceptsKbFocus()) {
        found = o;
        break;
      }
    // Each search covers only the stretch between two containers. When nothing there accepts focus
    // the slot is set to null, which also erases an older memory.
    if (GuiObj** slot = FocusChildSlot(*c)) *slot = found;
    start = c;
  }

  GuiObj* focus = Gui.desktop;
  while (focus)
    if (GuiObj* next = FocusLink(*focus))
      focus = next;
    else
      break;
  FocusMoved(focus);
}

void GuiObj::clearKbFocus() {
  GuiObj* c = parent;
  while (c && !KindOf(c->type).focusContainer) c = c->parent;
  if (c) {
    if (c->type == GO_MENU) {
      auto& popup = static_cast<GuiPopup&>(*c);
      // A popup falls back to its item list instead of losing its focus child.
      if (contains(popup.kbChild)) popup.kbChild = popup.items;
    } else if (GuiObj** slot = FocusChildSlot(*c)) {
      if (contains(*slot)) *slot = nullptr;
    }
  }
  if (!contains(Gui.kbFocus)) return;
  // Focus goes to the nearest ancestor that accepts it, or to null when there is none.
  GuiObj* focus = parent;
  while (focus && !focus->acceptsKbFocus()) focus = focus->parent;
  Gui.kbFocus = focus;
  Gui.kbWindow = NearestWindow(focus);
  Gui.hideTextMenu();
  Keyboard.refreshTextInput();
}

// --- Tree queries ---

bool GuiObj::contains(const GuiObj* obj) const {
  // An object contains itself, and null is contained by nothing, so callers pass the global
  // pointers unchecked.
  for (; obj; obj = obj->getParent())
    if (obj == this) return true;
  return false;
}

// Popups hold only a focus child and no list, so they give null, as do kinds without children.
GuiChildren* GuiObj::childList() const {
  auto* self = const_cast<GuiObj*>(this);
  switch (KindOf(type).children) {
    case GUI_CHILDREN_LIST:
      if (type == GO_TAB) return &static_cast<Tab*>(self)->children;
      return &static_cast<GuiContainer*>(self)->children;
    case GUI_CHILDREN_TABS: return &static_cast<GuiTabs*>(self)->tabs;
    default: return nullptr;
  }
}

int GuiObj::childNum() const {
  const GuiChildren* list = childList();
  return list ? list->elms() : 0;
}

GuiObj* GuiObj::child(int i) const {
  const GuiChildren* list = childList();
  return list && i >= 0 && i < list->elms() ? (*list)[i] : nullptr;
}

void GuiObj::removeChild(GuiObj& c) {
  switch (type) {
    case GO_DESKTOP:
    case GO_WINDOW: static_cast<GuiContainer*>(this)->children.remove(&c); return;
    case GO_TAB: static_cast<Tab*>(this)->children.remove(&c); return;
    case GO_TABS: static_cast<GuiTabs*>(this)->tabs.remove(&c); return;
    case GO_LIST:
    case GO_REGION: {
      // Copied before the removal, which deactivates the child. A child that was hidden is
      // reported with both rectangles null.
      const Rect r = c.rect;
      const bool was_visible = c.visible;
      static_cast<GuiContainer*>(this)->children.remove(&c);
      childRectChanged(was_visible ? &r : nullptr, nullptr, &c);
      return;
    }
    default: return;  // a parent without a rule keeps nothing
  }
}

namespace {

Rect SizeRect(const Rect& r) { return Rect(0, -r.h(), r.w(), 0); }

}  // namespace

Rect GuiObj::clientArea() const {
  switch (KindOf(type).client) {
    case GUI_CLIENT_DESKTOP: return rect;
    case GUI_CLIENT_PARENT: return parent ? parent->clientArea() : Rect(0, 0, 0, 0);
    case GUI_CLIENT_POPUP: return SizeRect(static_cast<const GuiPopup*>(this)->client);
    case GUI_CLIENT_VIEW: return SizeRect(static_cast<const GuiRegion*>(this)->view.rect);
    case GUI_CLIENT_RECT:
      if (type == GO_WINDOW) return SizeRect(static_cast<const GuiWindowBase*>(this)->client);
      return SizeRect(static_cast<const GuiTextEdit*>(this)->client);
    default: return SizeRect(rect);
  }
}

Rect GuiObj::placementArea() const { return type == GO_DESKTOP ? D.uiRect : clientArea(); }

// Gives the left top corner on screen by adding each ancestor's origin. With a corner of (0.1,
// -0.05) in a window whose client corner is (0.2, 0.5), the result is (0.3, 0.45). Tabs, strips
// and desktops add nothing.
Vec2 GuiObj::screenPos() const {
  Vec2 p(rect.min.x, rect.max.y);
  const GuiObj* below = this;
  for (const GuiObj* o = parent; o; below = o, o = o->parent) {
    switch (o->type) {
      case GO_WINDOW: {
        const Rect& c = static_cast<const GuiWindowBase*>(o)->client;
        p += Vec2(c.min.x, c.max.y);
        break;
      }
      case GO_REGION: {
        auto* r = static_cast<const GuiRegion*>(o);
        if (r->isPart(below)) break;  // its view and bars lie in its parent's space
        p += Vec2(r->view.rect.min.x - r->horizontal.offset, r->view.rect.max.y + r->vertical.offset);
        break;
      }
      case GO_LIST:
        p += Vec2(o->rect.min.x, o->rect.max.y) + static_cast<const GuiCellList*>(o)->cellPos(below);
        break;
      case GO_MENU: {
        const Rect& c = static_cast<const GuiPopup*>(o)->client;
        return p + Vec2(c.min.x, c.max.y);  // popups lie in screen space
      }
      default: break;
    }
  }
  return p;
}

// The search starts with the object itself, and a region scrollable in either direction is enough.
GuiObj* GuiObj::firstScrollableRegion() const {
  for (const GuiObj* o = this; o; o = o->parent) {
    if (o->type != GO_REGION) continue;
    auto* r = static_cast<const GuiRegion*>(o);
    if (r->horizontal.scrollable || r->vertical.scrollable) return const_cast<GuiObj*>(o);
  }
  return nullptr;
}

void GuiObj::notifyParentAll() {
  // Two rectangles whose union is the whole plane.
  const Rect old_rect(FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX), new_rect(-FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX);
  // Each rectangle is a single point at an opposite corner of the plane, so only their union
  // covers it. They are sent even when the object is hidden.
  notifyParent(&old_rect, &new_rect);
}

}  // namespace OV
