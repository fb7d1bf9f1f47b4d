// Button drawing by the skin's look: the state's panel image and colour with
// the highlight, the button's image, the label, the look's image and the
// focus mark.
#include <cmath>

#include "engine/gui/button.h"
#include "engine/gui/gui_manager.h"
#include "engine/gui/panel_image.h"
#include "engine/image/image.h"
#include "engine/math/color_ops.h"
#include "engine/render/display.h"

namespace OV {

namespace {

// Rounds each edge to a whole pixel of the target. With screenHalf.x 1.6 and 1920 pixels a step is
// 3.2 / 1920, so 0.1004 is 60.24 steps and becomes 60, or 0.1. Without a target size there is no
// step to divide by, and r comes back unchanged.
Rect SnapToPixels(const Rect& r) {
  const DisplayState& s = D.state;
  if (s.targetSize.x <= 0 || s.targetSize.y <= 0) return r;
  const Vec2 px(2 * s.screenHalf.x / float(s.targetSize.x), 2 * s.screenHalf.y / float(s.targetSize.y));
  auto snap = [](float v, float step) { return std::round(v / step) * step; };
  return Rect(snap(r.min.x, px.x), snap(r.min.y, px.y), snap(r.max.x, px.x), snap(r.max.y, px.y));
}

// image fitted into box keeping its aspect, centred.
Rect Fit(const Image& image, const Rect& box) {
  if (image.w() <= 0 || image.h() <= 0) return box;
  const float aspect = float(image.w()) / float(image.h());
  float w = box.w(), h = box.h();
  // The limiting side decides. A 200x100 image has aspect 2: in a 3x1 box the width shrinks to 2,
  // in a 1x1 box the height shrinks to 0.5.
  if (w > h * aspect) w = h * aspect;
  else h = w / aspect;
  const Vec2 c = (box.min + box.max) * 0.5f;
  return Rect(c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2);
}

float AspectWidth(const Image& image, float h) {
  return image.h() > 0 ? h * float(image.w()) / float(image.h()) : h;
}

void DrawImage(const Image& image, const Color& color, const Color& add, const Rect& r, bool vertical) {
  if (vertical) image.drawVertical(color, add, r);
  else image.draw(color, add, r);
}

}  // namespace

void Button::draw(const GuiContext& ctx) {
  if (!visible) return;
  const GuiSkin* s = usedSkin();
  if (!s) return;
  bool look_image = false;
  const SkinButton& l = s->look(look, &look_image);
  const bool off = disabled || !ctx.enabled;
  // Panel and colour are picked by the same two tests, so they belong to the same state. The panel
  // may be null, which also changes how the image is placed below.
  const PanelImage* panel = (off ? (on ? l.disabledOn : l.disabled) : (on ? l.on : l.normal))();
  const Color state_color = off ? (on ? l.disabledOnColor : l.disabledColor) : (on ? l.onColor : l.normalColor);

  Rect r(rect.min + ctx.offset, rect.max + ctx.offset);
  if (panel) {
    Rect extended;
    // The panel may reach beyond the button, so r grows before the clip test; otherwise a visible
    // overhang could be dropped.
    if (panel->extendedRect(r, extended)) r = extended;
  }
  Rect visible_part = r;
  // Nothing is left to show when min lies past max. Leaving here comes before the clip is changed,
  // so there is nothing to restore.
  if (visible_part.intersect(ctx.clip).min.x > visible_part.max.x || visible_part.min.y > visible_part.max.y) return;
  // Kept for the last line of the method: an exit added between here and there must restore the
  // clip too.
  const bool had_clip = D.state.clipOn;
  const Rect old_clip = D.state.clipRect;
  D.state.clip(&ctx.clip);
  if (pixelAlign) r = SnapToPixels(r);
  const Color highlight = ColorScaleRGB(s->highlightColor, lit);

  const SkinButton& caption = s->captionSettings(look);
  const bool labelled = (text.is() || items.elms()) && caption.textStyle;
  // Uses rect and not r, so a panel that extends past the button does not enlarge its label.
  const float text_h = rect.h() * textSize * caption.textSize;
  Rect text_area = r;
  // The negative amount insets the area by the padding that textWidth counts twice.
  if (labelled) text_area.extendX(-caption.textPadding * rect.h());

  if (panel) {
    if (vertical) panel->drawVertical(state_color, highlight, r);
    else panel->draw(state_color, highlight, r);
  }
  if (const Image* img = image()) {
    const Color tint = ColorMul(imageColor, state_color);
    Rect box = r;
    // With panel and label the image keeps its aspect at the left of the text area, and the label
    // uses that same area without moving aside. With a panel alone it is fitted and centred;
    // without a panel it is stretched over r.
    if (panel && labelled) {
      box = Rect(text_area.min.x, text_area.min.y, text_area.min.x + AspectWidth(*img, text_area.h()), text_area.max.y);
    } else if (panel) {
      box = Fit(*img, r);
    }
    img->draw(tint, highlight, box);
  }
  if (labelled) {
    // A copy, because size, alignment and colour are changed for this button while the skin's
    // style is shared.
    TextStyle style(*caption.textStyle());
    style.size = Vec2(text_h, text_h);
    style.align.x = textAlign;
    style.color = ColorMul(style.color, state_color);
    style.drawText(text_area, text.text(), items.data(), items.elms(), false);
  }
  if (look_image) {
    // The cast holds only because look() reported an image look through look_image.
    const auto& ib = static_cast<const SkinImageButton&>(l);
    if (const Image* img = ib.image()) {
      const Color tint = ColorMul(ib.imageColor, state_color);
      Rect box = Fit(*img, r);
      // Look 1 puts the image at the right end at full height if it fits. With r from 0 to 0.3 and
      // 0.1 high, a 200x100 image spans 0.1 to 0.3; a 400x100 one is 0.4 wide, so it is centred
      // and spans -0.05 to 0.35.
      if (look == 1) {
        const float w = AspectWidth(*img, r.h());
        box = w <= r.w() ? Rect(r.max.x - w, r.min.y, r.max.x, r.max.y)
                         : Rect((r.min.x + r.max.x - w) / 2, r.min.y, (r.min.x + r.max.x + w) / 2, r.max.y);
      }
      DrawImage(*img, tint, Color(0, 0, 0, 0), box, vertical);
    }
  }
  // Drawn before the old clip returns, so the focus mark is cut to ctx.clip as well.
  if (kbFocused() && Gui.drawFocus) Gui.drawFocus(*this, r, s);
  D.state.clip(had_clip ? &old_clip : nullptr);
}

}  // namespace OV
