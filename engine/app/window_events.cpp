// Window-system notifications turned into engine input and window state.
//
// Map: application delegate | window delegate | view | event dispatch | install
#include "engine/app/window_events.h"

#include <cmath>

#include "engine/app/application.h"
#include "engine/app/frame_services.h"
#include "engine/app/state.h"
#include "engine/base/char_table.h"
#include "engine/input/input_host.h"
#include "engine/input/key_names.h"
#include "engine/input/keyboard.h"
#include "engine/input/keyboard_layout.h"
#include "engine/input/mouse.h"
#include "platform/cursor.h"
#include "platform/key_codes.h"
#include "platform/window_delegate.h"

namespace OV {

static bool app_is_active = false;
static int last_key_code = -1;  // the key whose characters arrive next
static bool resize_refused = false;

bool AppIsActive() { return app_is_active; }
bool ResizeRefused() { return resize_refused; }
void ClearResizeRefused() { resize_refused = false; }

// --- Application delegate ---

void OnAppActive(bool active) {
  app_is_active = active;
  App.setActive(active && !App.minimised);
}

// The system ends the application: no further event will come.
void OnTerminate() { App.quit_requested = true; }

// --- Window delegate ---

void OnMiniaturized(bool minimized) {
  App.minimised = minimized;
  App.setActive(app_is_active && !minimized);
}

void OnWindowMoved() {
  if (App.window.minimized() || App.window.maximized() || DisplayFull()) return;
  App.window_pos = App.window.pos();
}

// Without AppResizable the user may not drag the window's edge: a resize while
// the left button is held is refused, and so is every further one until the
// next pump. Resizes the program asks for do not come here.
bool OnWillResize(int, int) {
  if (!(App.flags & AppResizable) && platform::LeftMouseButtonDown()) resize_refused = true;
  return !resize_refused;
}

void OnShouldClose() {
  if (App.flags & AppNoClose) return;
  App.close();
}

// --- View ---

void OnFrameSizeChanged(int pixel_w, int pixel_h) { App.pending_resize.set(pixel_w, pixel_h); }

void OnDrawRect() {
  if (!DisplayCreated() || App.minimised) return;
  if (DisplayFull() && !App.active && !App.background_full) return;
  RecursiveLockGuard guard(*Services.display.lock);
  bool changing = Services.display.mode_changing && Services.display.mode_changing();
  if (!changing && StateDraw()) return;
  CallHook(Services.display.clear_col, 0.0f, 0.0f, 0.0f, 0.0f);
  CallHook(Services.display.flip);
}

void OnMouseButton(int button, bool down) {
  if (down)
    Mouse.push(button);
  else
    Mouse.release(button);
}

void OnScrollWheel(float dx, float dy) {
  Mouse.wheel.x -= dx;
  Mouse.wheel.y += dy;
}

void OnMouseInside(bool inside) {
  Mouse.inside = inside;
  Mouse.resetCursor();
}

void OnFilesDropped(const std::vector<std::string>& paths, int x, int y) {
  if (!App.drop_callback || paths.empty()) return;
  Memc<Str> names;
  for (const std::string& p : paths) names.add(DecodeOSName(p.c_str()));
  Vec2 pos = PixelToScreen(VecI2(x, y));  // window points, as the pointer's
  GuiObj* obj = Services.gui.obj_at_pos ? Services.gui.obj_at_pos(pos) : nullptr;
  App.drop_callback(names, obj, pos);
}

// --- Event dispatch ---

void OnMouseMoved(int dx, int dy) {
  Mouse.relative_delta += Vec2(float(dx - Mouse.warp.x), float(Mouse.warp.y - dy));
  Mouse.warp.zero();
}

void OnKeyDown(int code) {
  last_key_code = code;
  if (code < 0 || code > 127) return;
  uint8_t key = NativeKeyMap[code];
  Keyboard.push(key, code);
  if (!Keyboard.on(KB_LCTRL) && !Keyboard.on(KB_RCTRL)) return;
  // A control chord reports a control character; the letter or digit itself is queued.
  bool shift = Keyboard.on(KB_LSHIFT) || Keyboard.on(KB_RSHIFT);
  if (key >= 'A' && key <= 'Z')
    Keyboard.queue(shift ? char16_t(key) : char16_t(key - 'A' + 'a'), code);
  else if (key >= '0' && key <= '9')
    Keyboard.queue(char16_t(key), code);
}

void OnCharacters(const char* utf8) {
  Str text = DecodeUTF8(utf8);
  bool upper = (Keyboard.on(KB_LWIN) || Keyboard.on(KB_RWIN)) && (Keyboard.on(KB_LSHIFT) || Keyboard.on(KB_RSHIFT));
  for (int i = 0; i < text.length(); ++i) {
    char16_t c = text[i];
    // Private-use units of function and arrow keys are no text.
    bool typed = (c >= 0x20 && c < 0xF700 && c != 0x7F) || c >= 0xF900;
    if (!typed) continue;
    Keyboard.queue(upper ? CaseUp(c) : c, last_key_code);
  }
}

void OnKeyUp(int code) {
  if (code < 0 || code > 127) return;
  Keyboard.release(NativeKeyMap[code]);
}

void OnModifierFlags(uint32_t flags) {
  struct ModifierKey {
    uint8_t key;
    uint32_t mask;
    uint32_t swapped;  // the mask while Ctrl and Cmd change places
  };
  static constexpr ModifierKey Keys[] = {
      {KB_CAPS, platform::MOD_CAPS_LOCK, platform::MOD_CAPS_LOCK},
      {KB_RWIN, platform::MOD_RIGHT_COMMAND, platform::MOD_RIGHT_CONTROL},
      {KB_LWIN, platform::MOD_LEFT_COMMAND, platform::MOD_LEFT_CONTROL},
      {KB_RALT, platform::MOD_RIGHT_ALT, platform::MOD_RIGHT_ALT},
      {KB_LALT, platform::MOD_LEFT_ALT, platform::MOD_LEFT_ALT},
      {KB_RSHIFT, platform::MOD_RIGHT_SHIFT, platform::MOD_RIGHT_SHIFT},
      {KB_LSHIFT, platform::MOD_LEFT_SHIFT, platform::MOD_LEFT_SHIFT},
      {KB_RCTRL, platform::MOD_RIGHT_CONTROL, platform::MOD_RIGHT_COMMAND},
      {KB_LCTRL, platform::MOD_LEFT_CONTROL, platform::MOD_LEFT_COMMAND},
  };
  for (const ModifierKey& k : Keys) {
    bool down = (flags & (Keyboard.swap_ctrl_cmd ? k.swapped : k.mask)) != 0;
    if (down == Keyboard.on(k.key)) continue;
    if (down)
      Keyboard.push(k.key, -1);
    else
      Keyboard.release(k.key);
  }
}

void OnKeyboardLayoutChanged() { Keyboard.mapLayout(); }

// --- Install ---

void InstallWindowDelegate() {
  platform::WindowDelegate d;
  d.app_active = OnAppActive;
  d.terminate = OnTerminate;
  d.miniaturized = OnMiniaturized;
  d.moved = OnWindowMoved;
  d.will_resize = OnWillResize;
  d.frame_size_changed = OnFrameSizeChanged;
  d.should_close = OnShouldClose;
  d.draw = OnDrawRect;
  d.mouse_moved = OnMouseMoved;
  d.mouse_button = OnMouseButton;
  d.scroll_wheel = OnScrollWheel;
  d.mouse_inside = OnMouseInside;
  d.key_down = OnKeyDown;
  d.key_up = OnKeyUp;
  d.characters = OnCharacters;
  d.modifier_flags = OnModifierFlags;
  d.keyboard_layout_changed = OnKeyboardLayoutChanged;
  d.files_dropped = OnFilesDropped;
  platform::SetWindowDelegate(d);
}

}  // namespace OV
