// Windows: size limits and the client area, the bar buttons, showing, hiding
// and fading, the frame's fading and hit test; modal windows and dialogs.
#include "engine/gui/window.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/gui/gui_manager.h"
#include "engine/gui/nav_search.h"
#include "engine/gui/panel.h"
#include "engine/gui/panel_image.h"
#include "engine/input/input_state.h"
#include "engine/input/mouse.h"
#include "engine/input/touch.h"
#include "engine/math/color_ops.h"
#include "engine/misc/time.h"
#include "engine/render/display.h"

namespace OV {

// --- Construction and reset ---

Window::Window() {
  type = GO_WINDOW;
  level = 1;
  fadeProgress = 0;
  fade = FADE_NONE;
}

Window::~Window() { resetWindow(); }

// Shared by the destructor and del(). The fade fields and effectiveAlpha go to zero, the same
// state hide() leaves, so a later fadeIn() starts from nothing.
void Window::resetWindow() {
  children.clear();
  title.del();
  titleItems.del();
  skin.clear();
  for (Button& b : buttons) b.del();
  windowFlags = WIN_MOVABLE;
  resizeEdges = EDGE_ALL;
  bar = 1;
  fade = FADE_NONE;
  activeEdges = 0;
  order = 0;
  client = Rect(0, 0, 0, 0);
  alpha = fadeProgress = effectiveAlpha = 0;
}

GuiObj& Window::del() {
  resetWindow();
  GuiObj::del();
  // Set after the base reset, so level ends at the constructor's 1 whatever GuiObj::del() leaves
  // in it.
  level = 1;
  return *this;
}

// The window's own skin wins over the shared one. Either may be missing, so callers test the
// result for null.
const GuiSkin* Window::usedSkin() const { return skin ? skin() : Gui.skin(); }

Window& Window::setup() {
  type = GO_WINDOW;
  static constexpr uint8_t looks[3] = {19, 20, 21};
  for (int i = 0; i < 3; ++i) {
    buttons[i].parent = this;
    buttons[i].look = looks[i];
  }
  buttons[MINIMIZE].func(nullptr, nullptr);
  buttons[MAXIMIZE].func(MaximizeToggle, this);
  // The choice is made once, here: changing Gui.windowCloseFades later does not alter the close
  // button of a window already set up.
  if (Gui.windowCloseFades)
    buttons[CLOSE].func([](void* w) { static_cast<Window*>(w)->fadeOut(); }, this);
  else
    buttons[CLOSE].func([](void* w) { static_cast<Window*>(w)->hide(); }, this);
  return *this;
}

// --- Geometry ---

SizeLimits Window::sizeLimit() const {
  // The upper limit never falls below 4 units on an axis, so a window may be larger than a small
  // screen: a screen 3.2 wide still allows 4.
  return {Vec2(WindowMinSize, WindowMinSize), Vec2(std::max(D.screenSize.x, 4.0f), std::max(D.screenSize.y, 4.0f))};
}

const Panel* Window::panel(bool active_look) const {
  const GuiSkin* s = usedSkin();
  if (!s) return nullptr;
  const SkinWindow& w = s->window;
  if (bar) return (active_look ? w.activePanelWithBar : w.panelWithBar)();
  return (active_look ? w.activePanel : w.panel)();
}

Rect Window::extendedRect() const {
  const Panel* p = panel(false);
  return p ? p->extendedRect(rect) : rect;
}

Rect Window::clientFor(const Rect& r) const {
  const Panel* p = panel(false);
  if (!p) return r;
  // The padding holds widths, not coordinates: min is the left and bottom border, max the right
  // and top one. Hence min is added and max subtracted.
  const Rect pad = p->innerPadding(r);
  return Rect(r.min.x + pad.min.x, r.min.y + pad.min.y, r.max.x - pad.max.x, r.max.y - pad.max.y);
}

namespace {

float LimitSize(float size, float min, float max) {
  // The maximum is tested first, so it wins if the limits cross, where std::clamp would be
  // undefined. A NaN size fails both comparisons and comes back as NaN, which setRect() relies on
  // to reject it.
  if (size >= max) return max;
  return std::max(size, min);
}

}  // namespace

// Applies a rectangle with its size held to sizeLimit(). The top left corner is the anchor: a
// width cut from 5 to 4 moves the right edge, a height cut moves the bottom one. Client area, bar
// buttons, children and parent then follow in that order. An unchanged rectangle returns at once
// and lays out nothing.
GuiObj& Window::setRect(const Rect& r) {
  if (r == rect) return *this;
  const SizeLimits lim = sizeLimit();
  const float w = LimitSize(r.w(), lim.min.x, lim.max.x), h = LimitSize(r.h(), lim.min.y, lim.max.y);
  // The new rectangle is built from these four values alone, so testing them keeps NaN out of rect
  // and client.
  if (std::isnan(w) || std::isnan(h) || std::isnan(r.min.x) || std::isnan(r.max.y)) return *this;
  const Rect old = rect, old_client = SizeRectOf(client);
  rect = Rect(r.min.x, r.max.y - h, r.min.x + w, r.max.y);
  client = clientFor(rect);
  layoutBarButtons();
  // Children are placed relative to the client area's top left corner, so they are given the old
  // and new area in that space, not in the parent's.
  const Rect new_client = SizeRectOf(client);
  for (int i = children.elms() - 1; i >= 0; --i) children[i]->clientRectChanged(&old_client, &new_client);
  if (visible) notifyParent(&old, &rect);
  return *this;
}

// The client area in its own space: the origin is the top left corner and y points up, so the
// content lies between -h and 0.
Rect Window::SizeRectOf(const Rect& c) { return Rect(0, -c.h(), c.w(), 0); }

GuiObj& Window::move(const Vec2& d) {
  if (d.x == 0 && d.y == 0) return *this;
  // client is kept in the same space as rect and must shift with it. Its size stays the same, so
  // the children need no notice.
  client.min += d;
  client.max += d;
  return GuiObj::move(d);
}

Window& Window::layoutBarButtons() {
  const GuiSkin* s = usedSkin();
  float h = rect.max.y - client.max.y;
  // Without a bar the client area reaches nearly to the top, so the buttons take their height from
  // the padding of the panel with a bar if that is larger.
  if (!bar && s && s->window.panelWithBar) h = std::max(h, s->window.panelWithBar->innerPadding(rect).max.y);
  // Written as a negation so that NaN takes the fallback as well as zero and negative heights.
  if (!(h > 0)) h = s ? s->lookD.value[0] : 0.055f;
  Vec2 offset = s ? s->window.buttonOffset : Vec2(0, 0);
  if (const Panel* p = panel(false)) {
    float factor = 1;
    if (p->scale(rect, factor)) offset *= factor;
  }
  // In client space: the bar lies above the client area's top (y = 0).
  const bool right = Gui.barButtonsRight != 0;
  // x is the edge the next button touches, and each one placed moves it on by its width. With
  // buttons on the right, a client 1.0 wide, no offset and square buttons of 0.05, close takes
  // 0.95 to 1.0 and maximize 0.90 to 0.95. On the left the offset is mirrored and the row grows
  // rightwards.
  float x = right ? client.w() + offset.x : -offset.x;
  for (int i : {CLOSE, MAXIMIZE, MINIMIZE}) {
    Button& b = buttons[i];
    // A hidden button takes no room, so the next one moves up into its place.
    if (!b.visible) continue;
    float aspect = 1;
    if (s) {
      const PanelImage* img = s->window.button[i].normal();
      // The width follows the image's proportions; without a usable image the button is square.
      if (img && img->image.h() > 0) aspect = float(img->image.w()) / float(img->image.h());
    }
    const float w = h * aspect;
    const Rect br = right ? Rect(x - w, offset.y, x, offset.y + h) : Rect(x, offset.y, x + w, offset.y + h);
    b.rect = br;
    x = right ? x - w : x + w;
  }
  return *this;
}

Window& Window::maximizeToggle() {
  const Rect a = parent ? parent->placementArea() : D.uiRect;
  // Takes over just the edges that may be resized; the others stay where the window has them.
  auto target = [this](const Rect& area) {
    return Rect(resizeEdges & EDGE_LEFT ? area.min.x : rect.min.x, resizeEdges & EDGE_BOTTOM ? area.min.y : rect.min.y,
                resizeEdges & EDGE_RIGHT ? area.max.x : rect.max.x, resizeEdges & EDGE_TOP ? area.max.y : rect.max.y);
  };
  Rect t = target(a);
  // Already at the full area, so the toggle goes to the area with its coordinates halved: -1..1
  // becomes -0.5..0.5. The size from before maximizing is not remembered.
  if (t == rect) t = target(Rect(a.min * 0.5f, a.max * 0.5f));
  setRect(t);
  return *this;
}

void Window::MaximizeToggle(void* w) { static_cast<Window*>(w)->maximizeToggle(); }

// --- Showing and fading ---

GuiObj& Window::show() {
  GuiObj::show();
  // Showing cancels a running fade and gives full strength at once; fadeIn() puts the earlier
  // progress back afterwards.
  fade = FADE_NONE;
  fadeProgress = 1;
  effectiveAlpha = alpha;
  return *this;
}

GuiObj& Window::hide() {
  if (visible) {
    // Read before GuiObj::hide(), since kbWindow may no longer name this window after it.
    const bool was_kb_window = Gui.kbWindow == this;
    GuiObj::hide();
    if (was_kb_window && parent)
      if (GuiChildren* list = parent->childList())
        for (int i = list->elms() - 1; i >= 0; --i) {
          GuiObj* o = (*list)[i];
          if (o == this || o->type != GO_WINDOW || !o->visible) continue;
          // A window on its way out would soon lose the keyboard again, so the search goes on to
          // the next one down the list.
          if (static_cast<GuiWindowBase*>(o)->fade == FADE_OUT) continue;
          o->activate();
          break;
        }
  }
  // Done for a window already hidden too, so that no fade or leftover progress survives a hide().
  fade = FADE_NONE;
  fadeProgress = effectiveAlpha = 0;
  return *this;
}

void Window::fadeIn() {
  if (visible && fade != FADE_OUT) return;
  // show() sets the progress to 1, so it is saved first. A window caught at 0.4 while fading out
  // then brightens from 0.4 instead of jumping.
  const float was = fadeProgress;
  show();
  if (visible && Gui.windowFade) {
    fade = FADE_IN;
    fadeProgress = was;
    updateAlpha();
  }
}

void Window::fadeOut() {
  if (!visible) return;
  if (!Gui.windowFade) {
    hide();
    return;
  }
  // This only marks the fade; the window stays visible until updateFade() brings the progress to 0
  // and calls hide().
  fade = FADE_OUT;
  // An open menu that belongs to this window goes at once and does not wait for the fade to
  // finish.
  if (Gui.menu && contains(Gui.menu)) Gui.menu->hide();
}

void Window::fadeToggle() {
  if (visible && fade != FADE_OUT) fadeOut();
  else fadeIn();
}

void Window::setFade(bool on) {
  if (on) fadeIn();
  else fadeOut();
}

// --- The frame ---

void Window::updateFade() {
  const float dt = float(Time.delta);
  if (fade == FADE_IN) {
    // The speed is progress per unit of Time.delta: a speed of 5 and a delta of 0.02 add 0.1 a
    // frame, so a full fade takes ten frames.
    fadeProgress += Gui.windowFadeInSpeed * dt;
    if (fadeProgress >= 1) {
      fadeProgress = 1;
      fade = FADE_NONE;
    }
  } else if (fade == FADE_OUT) {
    fadeProgress -= Gui.windowFadeOutSpeed * dt;
    if (fadeProgress <= 0) {
      fadeProgress = 0;
      fade = FADE_NONE;
      hide();
    }
  }
  updateAlpha();
}

// How far a dragged edge stays inside the placement area's opposite edge, and
// how much of a moved window stays inside it.
constexpr float WindowKeepInside = 0.03f;

// While the left button is down the drag or resize belongs to the window the
// press began on, wherever the pointer has gone since; without it, the hover.
bool Window::holdsMouse() const { return Mouse.on(0) ? Gui.mousePressed == this : Gui.mouseHover == this; }

void Window::findEdges(const GuiContext& ctx) {
  // The right button has its own way of resizing in pointerInput(), so holding it switches the
  // edges off.
  const bool resizing = holdsMouse() && (windowFlags & WIN_RESIZABLE) && fade != FADE_OUT && !Mouse.on(1);
  if (!resizing) {
    activeEdges = 0;
    return;
  }
  if (Mouse.on(0)) return;  // a drag in progress keeps its edges
  // rect is in the parent's space and the mouse in screen space, so the offset is taken off first.
  const Vec2 p = Mouse.position - ctx.offset, px = D.pixelSize;
  uint8_t edges = 0;
  // Anything beyond the edge counts, as does one pixel inside it, so the border that test() adds
  // outside the window grabs the edge. Both axes are tested separately, so a corner gives two
  // edges.
  if (p.x <= rect.min.x + px.x) edges |= EDGE_LEFT;
  else if (p.x >= rect.max.x - px.x) edges |= EDGE_RIGHT;
  if (p.y <= rect.min.y + px.y) edges |= EDGE_BOTTOM;
  else if (p.y >= rect.max.y - px.y) edges |= EDGE_TOP;
  activeEdges = edges & resizeEdges;
}

// Tries an edge drag, a double click on the bar, a right button resize and then a plain drag; the
// first that applies ends the step. Needs activeEdges from findEdges() of the same frame.
void Window::pointerInput(const GuiContext& ctx) {
  const bool has_area = parent != nullptr;
  // Without a parent the area is practically endless, so the margins below never bind.
  const Rect area = has_area ? parent->placementArea() : Rect(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX);
  const Vec2 d = Mouse.position_delta;
  const bool finite = std::isfinite(d.x) && std::isfinite(d.y);
  const bool hovered = Gui.mouseHover == this && finite;
  if (finite && Mouse.on(0) && holdsMouse() && activeEdges && (d.x || d.y)) {
    const SizeLimits lim = sizeLimit();
    const Vec2 cur = rect.size();
    // The largest size this drag may reach: the screen's, or the present size if that is larger,
    // within the limits. With a limit of 4 and a screen of 3.2, a window 3.6 wide may stay at 3.6
    // and one 1.0 wide may grow to 3.2. Without the present size, an oversized window would snap
    // smaller at the first movement.
    const Vec2 hi(std::min(lim.max.x, std::max({lim.min.x, D.screenSize.x, cur.x})),
                  std::min(lim.max.y, std::max({lim.min.y, D.screenSize.y, cur.y})));
    Rect r = rect;
    // The edge follows the mouse within the size range, then is held WindowKeepInside away from
    // the area's far side so that a strip of the window stays in reach.
    if (activeEdges & EDGE_RIGHT)
      r.max.x = std::max(std::clamp(r.max.x + d.x, r.min.x + lim.min.x, r.min.x + hi.x), area.min.x + WindowKeepInside);
    if (activeEdges & EDGE_LEFT)
      r.min.x = std::min(std::clamp(r.min.x + d.x, r.max.x - hi.x, r.max.x - lim.min.x), area.max.x - WindowKeepInside);
    if (activeEdges & EDGE_TOP)
      r.max.y = std::max(std::clamp(r.max.y + d.y, r.min.y + lim.min.y, r.min.y + hi.y), area.min.y + WindowKeepInside);
    if (activeEdges & EDGE_BOTTOM)
      r.min.y = std::min(std::clamp(r.min.y + d.y, r.max.y - hi.y, r.max.y - lim.min.y), area.max.y - WindowKeepInside);
    // The size is already within the limits, so setRect() does not cut it from the top left corner
    // and the edges not dragged stay put.
    setRect(r);
    return;
  }
  const Vec2 p = Mouse.position - ctx.offset;
  if (hovered && (windowFlags & WIN_RESIZABLE) && (Mouse.buttons[0] & INPUT_DOUBLE) && p.y > client.max.y) {
    maximizeToggle();
    // The edges have just moved away from the pointer, so those found before the toggle no longer
    // apply.
    activeEdges = 0;
    return;
  }
  if (hovered && (windowFlags & WIN_RESIZABLE) && Mouse.on(1) && (d.x || d.y)) {
    // The right button resizes by the allowed edges: right before left, bottom before top.
    const SizeLimits lim = sizeLimit();
    const Vec2 cur = rect.size();
    const Vec2 hi(std::min(lim.max.x, std::max({lim.min.x, D.screenSize.x, cur.x})),
                  std::min(lim.max.y, std::max({lim.min.y, D.screenSize.y, cur.y})));
    Rect r = rect;
    if (resizeEdges & EDGE_RIGHT) r.max.x = std::clamp(r.max.x + d.x, r.min.x + lim.min.x, r.min.x + hi.x);
    else if (resizeEdges & EDGE_LEFT) r.min.x = std::clamp(r.min.x + d.x, r.max.x - hi.x, r.max.x - lim.min.x);
    if (resizeEdges & EDGE_BOTTOM) r.min.y = std::clamp(r.min.y + d.y, r.max.y - hi.y, r.max.y - lim.min.y);
    else if (resizeEdges & EDGE_TOP) r.max.y = std::clamp(r.max.y + d.y, r.min.y + lim.min.y, r.min.y + hi.y);
    setRect(r);
    return;
  }
  drag(area, has_area);
}

void WindowResizeStep(float& lo, float& hi, bool may_move, bool low_resizable, bool high_resizable, float a, float b,
                      float min, float max) {
  // When both ends move the same way, the part they share becomes a move and the rest a resize.
  // With 0..1, a = 0.1 and b = 0.3, the span moves to 0.1..1.1 and the remaining 0.2 takes the
  // high edge to 1.3.
  if (may_move && ((a > 0 && b > 0) || (a < 0 && b < 0))) {
    const float e = std::fabs(a) < std::fabs(b) ? a : b;
    lo += e, hi += e, a -= e, b -= e;
  }
  if (low_resizable && high_resizable) {
    if (a > 0 && b < 0) {
      const float g = std::min({a, -b, (hi - (lo + min)) * 0.5f});
      lo += g, hi -= g, a -= g, b += g;
    } else if (a < 0 && b > 0) {
      const float g = std::min({-a, b, (max - hi + lo) * 0.5f});
      lo -= g, hi += g, a += g, b -= g;
    }
    lo += a, hi += b;
  } else if (low_resizable) {
    lo += a;
  } else if (high_resizable) {
    hi += b;
  }
  // The low edge gives way first: 0.5..0.6 with a minimum of 0.2 becomes 0.4..0.6. The high edge
  // is then checked against the corrected low one.
  lo = std::clamp(lo, hi - max, hi - min);
  hi = std::clamp(hi, lo + min, lo + max);
}

namespace {

// Mouse and touches are brought to one form, so that drag() handles them alike.
struct DragPointer {
  Vec2 pos, delta;
};

}  // namespace

void Window::drag(const Rect& area, bool has_area) {
  if (!(windowFlags & (WIN_MOVABLE | WIN_RESIZABLE))) return;
  Memc<DragPointer> pointers;
  // With an active edge the mouse is resizing, so it must not move the window as well.
  if (Mouse.on(0) && holdsMouse() && !activeEdges) pointers.New() = {Mouse.position, Mouse.position_delta};
  for (int i = 0; i < Touches.elms(); ++i) {
    const Touch& t = Touches[i];
    if (t.gui_object == this && (t.state & INPUT_ON)) pointers.New() = {t.position, t.delta};
  }
  for (const DragPointer& p : pointers)
    if (!std::isfinite(p.delta.x) || !std::isfinite(p.delta.y) || !std::isfinite(p.pos.x) || !std::isfinite(p.pos.y)) return;
  if (!pointers.elms()) return;
  if (pointers.elms() > 1 && (windowFlags & WIN_RESIZABLE)) {
    // A pinch: the pointers below the centre of their previous positions pull the low edge, those above the high one.
    Vec2 centre(0, 0);
    for (const DragPointer& p : pointers) centre += p.pos - p.delta;
    centre /= float(pointers.elms());
    Vec2 low(0, 0), high(0, 0), low_n(0, 0), high_n(0, 0);
    for (const DragPointer& p : pointers) {
      // Sides are judged by where the pointers were before this frame's movement. Previous x of
      // 0.2 and 0.6 give a centre of 0.4, so the first pulls the left edge and the second the
      // right. A pointer exactly on the centre pulls neither, so two fingers level with each other
      // leave the height alone.
      const Vec2 prev = p.pos - p.delta;
      if (prev.x < centre.x) low.x += p.delta.x, ++low_n.x;
      if (prev.x > centre.x) high.x += p.delta.x, ++high_n.x;
      if (prev.y < centre.y) low.y += p.delta.y, ++low_n.y;
      if (prev.y > centre.y) high.y += p.delta.y, ++high_n.y;
    }
    auto avg = [](float sum, float n) { return n > 0 ? sum / n : 0.0f; };
    const SizeLimits lim = sizeLimit();
    const Vec2 cur = rect.size();
    const Vec2 hi(std::min(lim.max.x, std::max({lim.min.x, D.screenSize.x, cur.x})),
                  std::min(lim.max.y, std::max({lim.min.y, D.screenSize.y, cur.y})));
    Rect r = rect;
    const bool may_move = windowFlags & WIN_MOVABLE;
    WindowResizeStep(r.min.x, r.max.x, may_move, resizeEdges & EDGE_LEFT, resizeEdges & EDGE_RIGHT, avg(low.x, low_n.x),
                     avg(high.x, high_n.x), lim.min.x, hi.x);
    WindowResizeStep(r.min.y, r.max.y, may_move, resizeEdges & EDGE_BOTTOM, resizeEdges & EDGE_TOP, avg(low.y, low_n.y),
                     avg(high.y, high_n.y), lim.min.y, hi.y);
    setRect(r);
    return;
  }
  if (!(windowFlags & WIN_MOVABLE)) return;
  Vec2 move_by(0, 0);
  for (const DragPointer& p : pointers) move_by += p.delta;
  // Several pointers on a window that cannot be resized move it by their mean: 0.1 and 0.3 give
  // 0.2.
  move_by /= float(pointers.elms());
  if (has_area) {
    // At least the smaller of the size and the margin stays inside the area.
    const Vec2 keep(std::min(rect.w(), WindowKeepInside), std::min(rect.h(), WindowKeepInside));
    // For an area 0..2 and a window 0.5..1.0 the move is held to -0.97..1.47, which leaves 0.03 of
    // the window inside at either end.
    move_by.x = std::clamp(move_by.x, area.min.x + keep.x - rect.max.x, area.max.x - keep.x - rect.min.x);
    move_by.y = std::clamp(move_by.y, area.min.y + keep.y - rect.max.y, area.max.y - keep.y - rect.min.y);
  }
  move(move_by);
}

void Window::update(const GuiContext& ctx) {
  const GuiContext inside = ChildContext(ctx, *this);
  if (!inside.visible) {
    activeEdges = 0;
    return;
  }
  // Edges come before pointer input, which acts on them. Both take the outer context because rect
  // is in the parent's space.
  findEdges(ctx);
  if (ctx.enabled) pointerInput(ctx);
  updateFade();
  // The input and the end of a fade can hide the window, so visible is tested again before the
  // children run. The fade itself goes on in a disabled window.
  if (!inside.enabled || !visible) return;
  children.update(inside);
  GuiContext bar_ctx = inside;
  // The buttons are placed in client space but lie above the client area, so they keep the inner
  // offset and take the outer clip.
  bar_ctx.clip = ctx.clip;
  for (int i : {MINIMIZE, MAXIMIZE, CLOSE}) buttons[i].update(bar_ctx);
}

GuiObj* Window::test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) {
  if (!visible || fade == Gui.windowNoHitFade) return nullptr;
  Rect r(rect.min + ctx.offset, rect.max + ctx.offset);
  // Only edges that can be resized get the extra grab border, and the clip below cuts it back to
  // what the parent shows.
  if (windowFlags & WIN_RESIZABLE) {
    const float b = Gui.windowResizeBorder;
    if (resizeEdges & EDGE_RIGHT) r.max.x += b;
    if (resizeEdges & EDGE_LEFT) r.min.x -= b;
    if (resizeEdges & EDGE_TOP) r.max.y += b;
    if (resizeEdges & EDGE_BOTTOM) r.min.y -= b;
  }
  r.intersect(ctx.clip);
  if (!RectContainsInclusive(r, pos)) return nullptr;
  // The window is the answer unless something inside it is hit: children are asked first, then the
  // bar buttons.
  hit = this;
  const GuiContext inside = ChildContext(ctx, *this);
  if (GuiObj* h = children.test(inside, pos, hit)) return h;
  GuiContext bar_ctx = inside;
  bar_ctx.clip = ctx.clip;
  for (int i : {CLOSE, MAXIMIZE, MINIMIZE})
    if (GuiObj* h = buttons[i].test(bar_ctx, pos, hit)) return h;
  return this;
}

void Window::nearest(const GuiContext& ctx, NavSearch& search) {
  // A window fading out offers no targets, so navigation cannot land on something about to vanish.
  if (!visible || fade == FADE_OUT) return;
  const Rect r = ScreenRect(ctx, rect);
  if (!search.ahead(r)) return;
  search.cover(r);
  const GuiContext inside = ChildContext(ctx, *this);
  children.nearest(inside, search);
  GuiContext bar_ctx = inside;
  bar_ctx.clip = ctx.clip;
  for (int i : {CLOSE, MAXIMIZE, MINIMIZE}) buttons[i].nearest(bar_ctx, search);
}

// --- Docking ---

namespace {

// How near an edge of the parent's area a window's edge counts as docked to it.
constexpr float DockDistance = 0.03f;

// One axis: the window's low and high edges lo..hi, the old and new area o0..o1, n0..n1.
float DockMove(float lo, float hi, float o0, float o1, float n0, float n1) {
  const float old_size = o1 - o0, new_size = n1 - n0;
  // A growing area takes along a window docked to one edge: with 0..2 becoming 0..3, a window at
  // 1.5..1.98 is within DockDistance of the high edge and moves by 1. One docked to both edges or
  // to neither stays.
  if (new_size > old_size) {
    const bool at_high = std::fabs(hi - o1) <= DockDistance, at_low = std::fabs(lo - o0) <= DockDistance;
    if (at_high && !at_low) return n1 - o1;
    if (at_low && !at_high) return n0 - o0;
    return 0;
  }
  if (new_size < old_size) {
    // A shrinking area pushes the window in by its overhang, but by no more than the edge moved.
    // With 0..2 becoming 0..1.5, a window at 1.0..1.8 moves by -0.3. One at 1.0..2.2 moves by -0.5
    // and keeps the 0.2 it already hung over.
    if (hi > n1 && lo >= n0) return -std::min(hi - n1, std::max(0.0f, o1 - n1));
    if (lo < n0 && hi <= n1) return std::min(n0 - lo, std::max(0.0f, n0 - o0));
  }
  return 0;
}

}  // namespace

void Window::clientRectChanged(const Rect* old_area, const Rect* new_area) {
  if (!old_area || !new_area) return;
  Rect o = *old_area, n = *new_area;
  if (parent)
    if (GuiChildren* list = parent->childList())
      for (int i = list->elms() - 1; i >= 0; --i) {
        const GuiObj* c = (*list)[i];
        if (c->type != GO_MENU_BAR || !c->visible) continue;
        o.max.y -= c->rect.h();  // the menu bar's strip is no room for windows
        n.max.y -= c->rect.h();
        break;
      }
  move(Vec2(DockMove(rect.min.x, rect.max.x, o.min.x, o.max.x, n.min.x, n.max.x),
            DockMove(rect.min.y, rect.max.y, o.min.y, o.max.y, n.min.y, n.max.y)));
  // Shrinking comes after the docking move and only if the window exceeds the new area on some
  // axis.
  if (!(windowFlags & WIN_RESIZABLE) || (rect.w() <= n.w() && rect.h() <= n.h())) return;
  size(Vec2(std::min(rect.w(), n.w()), std::min(rect.h(), n.h())));
  // Brings a left edge that sticks out back in, by at most the width the area lost: 0.2 outside
  // with 0.5 lost moves it by 0.2. The top edge is treated the same way below.
  const float dx = rect.min.x < n.min.x ? std::min(n.min.x - rect.min.x, std::max(0.0f, o.w() - n.w())) : 0;
  const float dy = rect.max.y > n.max.y ? std::min(rect.max.y - n.max.y, std::max(0.0f, o.h() - n.h())) : 0;
  move(Vec2(dx, -dy));
}

// --- ModalWindow ---

GuiObj* ModalWindow::test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) {
  if (!visible) return nullptr;
  if (GuiObj* h = Window::test(ctx, pos, hit)) return h;
  // Every position outside the window lands on the background, so nothing beneath a visible modal
  // window is hit, even while Window::test() turns hits down during a fade.
  hit = &background;
  return &background;
}

void ModalWindow::nearest(const GuiContext& ctx, NavSearch& search) {
  // Drops the candidates gathered so far, so navigation stays within the modal window.
  if (visible) search.candidates.clear();
  Window::nearest(ctx, search);
}

namespace {

bool PressedOn(const GuiObj& obj) {
  if (Mouse.pushed(0) && Gui.mouseHover == &obj) return true;
  for (int i = 0; i < Touches.elms(); ++i)
    if ((Touches[i].state & INPUT_PUSHED) && Touches[i].gui_object == &obj) return true;
  return false;
}

}  // namespace

void ModalWindow::update(const GuiContext& ctx) {
  Window::update(ctx);
  // A press beside the window goes through the close button, so it closes the way setup() chose.
  if (ctx.visible && visible && PressedOn(background)) buttons[CLOSE].push();
}

void ModalWindow::draw(const GuiContext& ctx) {
  if (!visible) return;
  const bool had_clip = D.state.clipOn;
  const Rect old_clip = D.state.clipRect;
  // The clip is lifted so that the dimming covers the whole screen, and put back before the window
  // itself is drawn.
  D.state.clip(nullptr);
  // Tied to effectiveAlpha, so the dimming fades together with the window.
  const float a = GuiShadowFactor(effectiveAlpha * 0.75f);
  // Clamped because converting an out of range float to uint8_t is undefined; the 0.5 rounds, so
  // 0.5 gives 128.
  D.screenRect.draw(Color(0, 0, 0, uint8_t(std::clamp(a, 0.0f, 1.0f) * 255 + 0.5f)), true);
  D.state.clip(had_clip ? &old_clip : nullptr);
  Window::draw(ctx);
}

// --- Dialog ---

GuiObj* Dialog::test(const GuiContext& ctx, const Vec2& pos, GuiObj*& hit) {
  // modal is read at each call, here and in the three methods below. The qualified calls bypass
  // virtual dispatch, so a plain dialog skips the modal layer and its background entirely.
  return modal ? ModalWindow::test(ctx, pos, hit) : Window::test(ctx, pos, hit);
}
void Dialog::nearest(const GuiContext& ctx, NavSearch& search) {
  if (modal) ModalWindow::nearest(ctx, search);
  else Window::nearest(ctx, search);
}
void Dialog::update(const GuiContext& ctx) {
  if (modal) ModalWindow::update(ctx);
  else Window::update(ctx);
}
void Dialog::draw(const GuiContext& ctx) {
  if (modal) ModalWindow::draw(ctx);
  else Window::draw(ctx);
}

}  // namespace OV
