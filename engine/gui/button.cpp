// Button state and update: the click flags from mouse, Enter and touches, the
// modes that turn them into `on` and acting, and the hover highlight.
#include "engine/gui/button.h"

#include <algorithm>

#include "engine/gui/gui_manager.h"
#include "engine/gui/tabs.h"
#include "engine/input/input_state.h"
#include "engine/input/keyboard.h"
#include "engine/input/key_names.h"
#include "engine/input/mouse.h"
#include "engine/input/touch.h"
#include "engine/misc/time.h"

namespace OV {

Button::Button() { type = GO_BUTTON; focusable = 1; }
Button::~Button() { resetButton(); }

// Resets what Button adds, and focusable; the remaining base state is left to GuiObj::del, which
// Button::del calls afterwards.
void Button::resetButton() {
  mode = BUTTON_DEFAULT;
  sound = 1;
  imageColor = White;
  textAlign = 0;
  textSize = 1;
  text.del();
  items.del();
  image.clear();
  skin.clear();
  pushed = on = vertical = immediate = look = 0;
  focusable = pixelAlign = 1;
  lit = 0;
  user = nullptr;
  func_ = nullptr;
}

GuiObj& Button::del() {
  resetButton();
  return GuiObj::del();
}

Button& Button::func(void (*f)(void*), void* u, bool at_once) {
  func_ = f;
  user = u;
  immediate = at_once;
  return *this;
}

// Can return null when the manager has no skin either, so callers check the result.
const GuiSkin* Button::usedSkin() const { return skin ? skin() : Gui.skin(); }

// The sound does not depend on a callback being set. An immediate callback runs inside update,
// which still writes lit afterwards, so it must not destroy this button; otherwise the call is
// handed to Gui.callbacks.
void Button::act(bool click_sound) {
  if (click_sound && sound && (look <= 1 || (look >= 19 && look <= 21))) Gui.playClickSound();
  if (!func_) return;
  if (immediate) func_(user);
  else Gui.callbacks.add(func_, user);
}

Button& Button::set(bool state, int whence) {
  // Setting the state it already has does nothing, so the callback runs only on a real change.
  if (mode != BUTTON_TOGGLE || bool(on) == state) return *this;
  on = state;
  if (whence == 1) return *this;
  act(whence != 2);
  return *this;
}

float Button::textWidth(float height, bool padding) const {
  if (!text.is() && !items.elms()) return 0;
  const GuiSkin* s = usedSkin();
  if (!s) return 0;
  const SkinButton& caption = s->captionSettings(look);
  if (!caption.textStyle) return 0;
  if (height <= 0) height = rect.h();
  TextStyle style(*caption.textStyle());
  // Text size follows the button's height, and so does the padding. With height 0.1, textSize 1,
  // caption.textSize 0.5 and caption.textPadding 0.2, the text is 0.05 high and the padding adds 2
  // * 0.2 * 0.1 = 0.04.
  const float h = height * textSize * caption.textSize;
  style.size = Vec2(h, h);
  float w = style.textWidth(text.text(), items.data(), items.elms());
  if (padding) w += 2 * caption.textPadding * height;
  return w;
}

// --- Slots ---

GuiObj& Button::enabled(bool state) {
  // update returns early while the button is disabled, so a held state would otherwise stay on. A
  // toggle's state is a value the user chose and survives.
  if (!state && mode != BUTTON_TOGGLE) on = 0;
  return GuiObj::enabled(state);
}

GuiObj& Button::setDisabled(bool state) {
  if (state && mode != BUTTON_TOGGLE) on = 0;
  return GuiObj::setDisabled(state);
}

// A strip's looks follow its tabs' visibility.
void Button::visibilityChanged() {
  // The type test is what makes the cast valid.
  if (parent && parent->type == GO_TABS) static_cast<Tabs*>(parent)->setLooks();
}

GuiObj& Button::hide() {
  // The flag is compared around the base call so that the strip is refreshed only when visibility
  // really changed.
  const uint8_t was = visible;
  GuiObj::hide();
  if (was != visible) visibilityChanged();
  return *this;
}

GuiObj& Button::show() {
  const uint8_t was = visible;
  GuiObj::show();
  if (was != visible) visibilityChanged();
  return *this;
}

// --- Update ---

namespace {

// True as soon as a touch belongs to a button with a scrollable region, whether or not the finger
// has moved: the touch may still turn into a scroll.
bool DragScrolling(const Touch& t, const GuiObj& b) {
  return t.gui_object == &b && b.firstScrollableRegion() != nullptr;
}

// Turns the touches that belong to this button into click flags. Inside a scrollable region the
// press is held back and reported together with the release, and only if the finger lifts over the
// button; a toggle there flips on lifting, elsewhere on touching.
uint8_t TouchClicks(const Button& b, bool& hovered) {
  uint8_t flags = 0;
  for (int i = 0; i < Touches.elms(); ++i) {
    const Touch& t = Touches[i];
    if (t.gui_object != &b) continue;
    const bool over = Gui.objAtPos(t.position) == &b;
    if ((t.state & INPUT_ON) && over) hovered = true;
    const bool scrolling = DragScrolling(t, b);
    if ((t.state & INPUT_PUSHED) && !scrolling) flags |= CLICK_PRESSED;
    // A default button stops looking held when the finger slides off it; the other modes stay held
    // until the touch ends.
    if ((t.state & INPUT_ON) && (b.mode != BUTTON_DEFAULT || over)) flags |= CLICK_HELD;
    if ((t.state & INPUT_RELEASED) && over) flags |= CLICK_RELEASED | (scrolling ? CLICK_PRESSED : 0);
  }
  return flags;
}

}  // namespace

void Button::update(const GuiContext& ctx) {
  // A push() request lasts for one update and is cleared even when the button is disabled, so it
  // does not fire later.
  const bool was_pushed = pushed;
  pushed = 0;
  if (disabled || !ctx.enabled) return;

  uint8_t flags = 0;
  bool hovered = false;
  if (Gui.mouseHover == this) {
    hovered = true;
    if (Mouse.pushed(0)) flags |= CLICK_PRESSED;
    // A default button counts as held only if the press began on it; other modes also react when
    // the mouse is dragged in with the button down.
    if (Mouse.on(0) && (mode != BUTTON_DEFAULT || Gui.mousePressed == this)) flags |= CLICK_HELD;
    if ((Mouse.buttons[0] & INPUT_RELEASED) && Gui.mousePressed == this) flags |= CLICK_RELEASED;
  }
  if (kbFocused()) {
    if (Keyboard.pushed(KB_ENTER)) {
      Keyboard.state[KB_ENTER] &= uint8_t(~INPUT_PUSHED);  // consumed: no other object sees it
      // Enter sets all three flags at once, so whichever edge a mode waits for, it acts in this
      // frame.
      flags |= CLICK_HELD | CLICK_PRESSED | CLICK_RELEASED;
    } else if (mode == BUTTON_CONTINUOUS && Keyboard.on(KB_ENTER)) {
      flags |= CLICK_HELD;
    }
  }
  flags |= TouchClicks(*this, hovered);

  switch (mode) {
    case BUTTON_CONTINUOUS:
      on = was_pushed || (flags & (CLICK_HELD | CLICK_PRESSED));
      if (on) act(false);
      break;
    case BUTTON_TOGGLE:
      // Only the press edge flips the state; testing the held flag would flip it every frame.
      if ((flags & CLICK_PRESSED) || was_pushed) {
        on = !on;
        act(true);
      }
      break;
    case BUTTON_IMMEDIATE:
      if ((flags & CLICK_PRESSED) || was_pushed) {
        on = 1;
        act(true);
      } else {
        on = flags & CLICK_HELD ? 1 : 0;
      }
      break;
    default:
      // Held only shows the button as down; the act comes with the release. Moving the mouse away
      // before letting go raises no release flag and so cancels the click.
      on = flags & CLICK_HELD ? 1 : 0;
      if ((flags & CLICK_RELEASED) || was_pushed) act(true);
      break;
  }

  // Full at once under the pointer, then fading: from 1, a frame of 0.05 s leaves 1 - 6 * 0.05 =
  // 0.7, and the max stops it at 0.
  if (hovered) lit = 1;
  else lit = lit > 0 ? std::max(0.0f, lit - ButtonLitFallPerSecond * float(Time.delta)) : 0;
}

// --- Tab ---

Tab::~Tab() { children.clear(); }

GuiObj& Tab::del() {
  children.clear();
  return Button::del();
}

bool Tab::load(File& f) {
  if (!Button::load(f)) return false;
  // Set after Button::load, so the object counts as a tab whatever type the base load left.
  type = GO_TAB;
  return true;
}

void Tab::clientRectChanged(const Rect* old_rect, const Rect* new_rect) {
  if (parent && parent->type == GO_TABS) parent->childRectChanged(old_rect, new_rect, this);
}

// Passes this tab on, not the inner object, so the strip sees the change as coming from one of its
// own tabs. Under any other parent the change stops here.
void Tab::childRectChanged(const Rect* old_rect, const Rect* new_rect, GuiObj*) {
  if (parent && parent->type == GO_TABS) parent->childRectChanged(old_rect, new_rect, this);
}

}  // namespace OV
