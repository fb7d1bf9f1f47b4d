// Drawing a window: straight to the screen while it is opaque, else into the
// temporary target and composited back with its alpha, scaled about its
// area's centre as it fades; the panel, the title clear of the bar buttons,
// the children and the buttons; the resize cursor under the pointer.
#include <algorithm>

#include "engine/gui/gui_manager.h"
#include "engine/gui/panel.h"
#include "engine/gui/window.h"
#include "engine/input/mouse.h"
#include "engine/render/display.h"
#include "engine/render/renderer.h"
#include "engine/render/temp_target.h"

namespace OV {

float WindowFadeScale(float fade_progress, float fade_scale) {
  const float c = std::clamp(fade_scale, 0.0f, 2.0f);
  if (c == 1) return 1;
  return (1 - c) * fade_progress + c;
}

WindowTitle AvoidBarButtons(const Rect& rect, float align_x, float width, bool buttons_right, bool has_buttons,
                            float inner, float pad) {
  WindowTitle t{rect, align_x};
  if (!has_buttons) return t;  // the edge to keep clear of is the rectangle's own
  const bool from_left = align_x >= WindowTitleLeftAlign;
  const float start = rect.min.x + (rect.max.x - rect.min.x - width) * (0.5f - 0.5f * align_x);
  if (!buttons_right) {
    const float edge = inner + pad;
    if (from_left) {
      t.rect.min.x = edge;
    } else if (start < edge) {
      t.rect.min.x = edge;
      if (width > t.rect.max.x - t.rect.min.x) t.alignX = 1;
    }
    return t;
  }
  const float edge = inner - pad;
  if (!from_left && start + width > edge) {
    t.rect.max.x = edge;
    if (width > t.rect.max.x - t.rect.min.x) t.alignX = 1;
  }
  return t;
}

const ImagePtr* WindowResizeCursor(uint8_t edges) {
  switch (edges) {
    case EDGE_RIGHT:
    case EDGE_LEFT: return &Gui.resizeX;
    case EDGE_TOP:
    case EDGE_BOTTOM: return &Gui.resizeY;
    case EDGE_TOP | EDGE_RIGHT: return &Gui.resizeRU2;
    case EDGE_TOP | EDGE_LEFT: return &Gui.resizeRD;
    case EDGE_BOTTOM | EDGE_RIGHT: return &Gui.resizeRD2;
    case EDGE_BOTTOM | EDGE_LEFT: return &Gui.resizeRU;
    default: return nullptr;
  }
}

namespace {

// The previous 2D clip, put back when the scope ends.
class ClipScope {
 public:
  ClipScope() : on_(D.state.clipOn), rect_(D.state.clipRect) {}
  ~ClipScope() { D.state.clip(on_ ? &rect_ : nullptr); }

 private:
  bool on_;
  Rect rect_;
};

bool Empty(const Rect& r) { return !(r.min.x <= r.max.x && r.min.y <= r.max.y); }

// Set while a window draws into the temporary target: there is one, so a
// translucent window inside it draws straight into it.
bool IntoTempTarget = false;

// Only a device with a bound target has a temporary target to draw into.
bool TempTargetUsable() {
  return !IntoTempTarget && D.created() && Renderer.current.color[0] && Renderer.rtSize.x > 0 &&
         Renderer.rtSize.y > 0;
}

Rect ScaledAbout(const Rect& r, const Vec2& centre, float s) {
  return Rect(centre + (r.min - centre) * s, centre + (r.max - centre) * s);
}

}  // namespace

void Window::drawTitle(const GuiContext& ctx, const GuiContext& inside, const GuiSkin& s, bool active_look) const {
  if (!bar || (!title.is() && !titleItems.elms())) return;
  const TextStyleRef& ref = active_look ? s.window.activeTitleTextStyle : s.window.titleTextStyle;
  if (!ref) return;
  TextStyle style(*ref());
  const float t = rect.max.y - client.max.y, pad = t * s.window.titleTextPadding;
  style.size = Vec2(t * s.window.titleTextSize, t * s.window.titleTextSize);
  const Rect full(client.min.x + pad + ctx.offset.x, client.max.y + ctx.offset.y, client.max.x - pad + ctx.offset.x,
                  rect.max.y + ctx.offset.y);
  // The inner edge of the first shown button of minimise, maximise, close (in
  // client space, laid out from the outer edge inward).
  const bool right = Gui.barButtonsRight != 0;
  bool has_buttons = false;
  float inner = 0;
  for (int i : {MINIMIZE, MAXIMIZE, CLOSE}) {
    if (!buttons[i].visible) continue;
    inner = (right ? buttons[i].rect.min.x : buttons[i].rect.max.x) + inside.offset.x;
    has_buttons = true;
    break;
  }
  const bool from_left = style.align.x >= WindowTitleLeftAlign;
  const float width = from_left ? 0 : style.lineWidth(title.text(), titleItems.data(), titleItems.elms());
  const WindowTitle placed = AvoidBarButtons(full, style.align.x, width, right, has_buttons, inner, pad);
  style.align.x = placed.alignX;
  Rect clip = placed.rect;
  clip.intersect(ctx.clip);
  if (Empty(clip)) return;
  ClipScope keep;
  D.state.clip(&clip);
  style.drawText(placed.rect, title.text(), titleItems.data(), titleItems.elms());
}

void Window::drawResizeCursor(const GuiContext& ctx) const {
  if (Gui.mouseHover != this) return;
  const ImagePtr* cursor = WindowResizeCursor(activeEdges);
  const Image* image = cursor ? (*cursor)() : nullptr;
  if (!image || image->w() <= 0 || image->h() <= 0) return;
  const float h = WindowResizeCursorHeight, w = h * float(image->w()) / float(image->h());
  Vec2 corner(Mouse.position.x - w * 0.5f, Mouse.position.y + h * 0.5f);
  D.alignScreenToPixel(corner);
  ClipScope keep;
  D.state.clip(&ctx.clip);
  image->draw(Rect(corner.x, corner.y - h, corner.x + w, corner.y));
}

void Window::draw(const GuiContext& ctx) {
  if (!visible) return;
  const bool is_active = active();
  Rect area;  // the window's drawing on the screen
  const bool through_target = effectiveAlpha < WindowOpaqueAlpha && TempTargetUsable();
  {
    ClipScope keep;
    if (through_target) {
      area = extendedRect();
      area.min += ctx.offset;
      area.max += ctx.offset;
      area.intersect(D.screenRect);
      if (Empty(area)) return;  // wholly off the screen
      // One pixel more all round, so that filtering at the area's edges reads
      // transparent black, not what the target held before.
      Rect cleared = area;
      cleared.extend(D.pixelSize);
      D.state.clip(nullptr);
      BeginTempTarget();
      IntoTempTarget = true;
      FillRectColor(Color(0, 0, 0, 0), cleared);
    }
    D.state.clip(&ctx.clip);

    const GuiContext inside = ChildContext(ctx, *this);
    const GuiSkin* s = usedSkin();
    if (const Panel* p = panel(is_active)) {
      const Color c = s ? (is_active ? s->window.activeColor : s->window.normalColor) : White;
      p->draw(c, Rect(rect.min + ctx.offset, rect.max + ctx.offset));
    }
    if (s) drawTitle(ctx, inside, *s, is_active);
    children.draw(inside);
    GuiContext bar_ctx = inside;
    bar_ctx.clip = ctx.clip;
    if (!is_active) bar_ctx.enabled = 0;
    for (int i : {MINIMIZE, MAXIMIZE, CLOSE}) buttons[i].draw(bar_ctx);

    if (through_target) {
      // The target holds the window premultiplied over transparent black:
      // every channel takes the window's alpha.
      const ImageRTC* temp = EndTempTarget();
      IntoTempTarget = false;
      const float s_fade = WindowFadeScale(fadeProgress, Gui.windowFadeScale);
      const Vec2 centre = area.center();
      Rect shown = ScaledAbout(area, centre, s_fade);
      const float a = std::clamp(effectiveAlpha, 0.0f, 1.0f);
      if (temp && !Empty(shown)) {
        D.state.clip(&shown);
        const BlendMode blend = D.state.swapBlend(BLEND_PREMUL);
        DrawTempTarget(*temp, Vec4(a, a, a, a), ScaledAbout(D.screenRect, centre, s_fade));
        D.state.setBlend(blend);
      }
    }
  }
  drawResizeCursor(ctx);
}

}  // namespace OV
