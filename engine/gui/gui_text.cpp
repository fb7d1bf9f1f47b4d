// Text labels: the style chain and drawing.
#include "engine/gui/gui_text.h"

#include "engine/gui/gui_manager.h"
#include "engine/render/display.h"

namespace OV {

Text::~Text() { resetText(); }

void Text::resetText() {
  wrap = 0;
  style.clear();
  skin.clear();
  text.del();
  items.del();
}

GuiObj& Text::del() {
  resetText();
  return GuiObj::del();
}

const TextStyle* Text::usedStyle() const {
  if (style) return style();
  // An own skin without a text style ends the search with null; the manager's skin is not tried,
  // and draw then shows nothing.
  if (skin) return skin->text ? skin->text() : nullptr;
  const GuiSkin* s = Gui.skin();
  return s && s->text ? s->text() : nullptr;
}

void Text::draw(const GuiContext& ctx) {
  if (!visible || (!text.is() && !items.elms())) return;
  const TextStyle* s = usedStyle();
  if (!s) return;
  const Rect r(rect.min + ctx.offset, rect.max + ctx.offset);
  // The display's clip is shared state, so it is saved before this label's clip replaces it and
  // put back after drawing, null standing for no clip.
  const bool had_clip = D.state.clipOn;
  const Rect old_clip = D.state.clipRect;
  D.state.clip(&ctx.clip);
  s->drawText(r, text.text(), items.data(), items.elms(), wrap != 0, r.w());
  D.state.clip(had_clip ? &old_clip : nullptr);
}

}  // namespace OV
