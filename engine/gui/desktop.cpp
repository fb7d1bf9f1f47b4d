/*
 * Sets up the root object over the screen rectangle and finds the object under a point. The search
 * starts from the desktop's own context and tries the line moved for the input method, then the
 * children, then the desktop itself. Deletion withdraws the desktop from the manager before
 * emptying it.
 */
#include "engine/gui/desktop.h"

#include "engine/gui/gui_manager.h"
#include "engine/render/display.h"

namespace OV {

Desktop::Desktop() {
  Desktop::del();
  type = GO_DESKTOP;
  visible = 1;
  rect = D.screenRect;
}

Desktop::~Desktop() { Desktop::del(); }

GuiObj& Desktop::del() {
  if (Gui.desktop == this) Gui.desktop = nullptr;
  children.clear();
  return GuiObj::del();
}

GuiContext Desktop::context() const {
  GuiContext ctx;
  ctx.visible = 1;
  ctx.enabled = !disabled;
  ctx.offset = Vec2(0, 0);
  ctx.clip = ctx.clientRect = rect;
  return ctx;
}

GuiObj* Desktop::objAtPos(const Vec2& pos) {
  if (!visible) return nullptr;
  GuiContext ctx = context();
  GuiObj* hit = nullptr;

  // A text line moved clear of the input-method window is tested where it shows.
  Vec2 offset(0, 0);
  if (GuiObj* moved = Gui.inputMethodOffset(offset)) {
    GuiContext shifted = ctx;
    shifted.offset += offset;
    if (GuiObj* h = moved->test(shifted, pos, hit)) return h;
    const Vec2 top_left = moved->screenPos() + offset;
    // Y grows upwards: a top of 0.5 and a height of 0.1 give a band from 0.4 to 0.5, tested across
    // the full screen width.
    const float bottom = top_left.y - moved->rect.h();
    if (pos.x >= D.screenRect.min.x && pos.x <= D.screenRect.max.x && pos.y >= bottom && pos.y <= top_left.y)
      return moved;
  }

  if (GuiObj* h = children.test(ctx, pos, hit)) return h;
  return RectContainsInclusive(rect, pos) ? this : nullptr;
}

}  // namespace OV
