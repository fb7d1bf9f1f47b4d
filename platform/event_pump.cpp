/*
 * Empties SDL's event queue and turns each event into a call of the window delegate, leaving the
 * types it does not handle to the joysticks. Between events it keeps the delegate, the paths of an
 * unfinished drop and whether the window is minimized. The cursor location and the accepted window
 * size are brought up to date before the matching handler runs.
 */
#include "platform/event_pump.h"

#include <SDL.h>

#include "platform/cursor.h"
#include "platform/file_drop.h"
#include "platform/joysticks.h"
#include "platform/key_codes.h"
#include "platform/sdl_window.h"
#include "platform/window.h"
#include "platform/window_delegate.h"

namespace platform {

namespace {

WindowDelegate delegate;
FileDrop drop;
// Lets a restore or maximize event count as the end of a minimize only when one came before it.
bool window_minimized = false;

// An unset handler is skipped. The handler and its arguments are copies, so a handler may replace
// the delegate while it runs.
template <typename F, typename... A>
void Call(F f, A... a) {
  if (f) f(a...);
}

// SDL numbers buttons 1 left, 2 middle, 3 right, 4.. extra; the engine 0 left, 1 right, 2 middle.
int ButtonNumber(int sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    // Extra buttons follow the engine's first three: SDL's 4 becomes 3.
    default: return sdl_button - 1;
  }
}

// A size the program did not set is the user's (or the window manager's); the
// engine may refuse it, and the window then goes back to the size it had.
bool AcceptResize() {
  Window* window = MainWindow();
  int w = 0, h = 0, known_w = 0, known_h = 0;
  SDL_GetWindowSize(SdlWindow(window), &w, &h);
  WindowKnownContentSize(window, known_w, known_h);
  // A size already known was set by the program or accepted earlier, so the engine is not asked
  // about it.
  if (w == known_w && h == known_h) return true;
  if (delegate.will_resize && !delegate.will_resize(w, h)) {
    // An event for the restored size then matches the known one and raises no second question.
    SDL_SetWindowSize(SdlWindow(window), known_w, known_h);
    return false;
  }
  WindowAcceptContentSize(window, w, h);
  return true;
}

void WindowEvent(const SDL_WindowEvent& w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: Call(delegate.app_active, true); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: Call(delegate.app_active, false); break;
    case SDL_WINDOWEVENT_MINIMIZED:
      window_minimized = true;
      Call(delegate.miniaturized, true);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      if (!window_minimized) break;
      window_minimized = false;
      Call(delegate.miniaturized, false);
      break;
    case SDL_WINDOWEVENT_MOVED: Call(delegate.moved); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      // A refused size is never reported as a frame change.
      if (!AcceptResize()) break;
      int pw = 0, ph = 0;
      WindowPixelSize(MainWindow(), pw, ph);
      // Without a usable pixel size, the size carried by the event stands in.
      if (pw <= 0 || ph <= 0) pw = w.data1, ph = w.data2;
      Call(delegate.frame_size_changed, pw, ph);
      break;
    }
    case SDL_WINDOWEVENT_CLOSE: Call(delegate.should_close); break;
    case SDL_WINDOWEVENT_EXPOSED: Call(delegate.draw); break;
    case SDL_WINDOWEVENT_ENTER: Call(delegate.mouse_inside, true); break;
    case SDL_WINDOWEVENT_LEAVE: Call(delegate.mouse_inside, false); break;
    default: break;
  }
}

void KeyEvent(const SDL_KeyboardEvent& k) {
  int scancode = k.keysym.scancode;
  // Modifiers are sent as the whole set of flags, on press and release alike, and never as key
  // codes.
  if (IsModifierScancode(scancode)) {
    Call(delegate.modifier_flags, uint32_t(ModifierFlagsFromSdl(k.keysym.mod)));
    return;
  }
  int code = KeyCodeFromScancode(scancode);
  if (code == KEY_CODE_NONE) return;
  // SDL repeats the key-down event while a key is held, and those repeats are passed on too.
  if (k.type == SDL_KEYDOWN)
    Call(delegate.key_down, code);
  else
    Call(delegate.key_up, code);
}

void MouseMotion(const SDL_MouseMotionEvent& m) {
  // The event's position is relative to the window: with the content at 100,50 a position of 30,40
  // is noted as 130,90. It is noted first, so the handler reads the new location.
  WindowRect r = WindowContent(MainWindow());
  CursorNoteLocation(r.x + m.x, r.y + m.y);
  Call(delegate.mouse_moved, int(m.xrel), int(m.yrel));
}

uint32_t WakeEventType() {
  // The static registers the type once, even when several threads make the first call together.
  static const uint32_t type = SDL_RegisterEvents(1);
  return type;
}

void Dispatch(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: Call(delegate.terminate); break;
    case SDL_WINDOWEVENT: WindowEvent(e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: KeyEvent(e.key); break;
    case SDL_TEXTINPUT: Call(delegate.characters, static_cast<const char*>(e.text.text)); break;
    case SDL_KEYMAPCHANGED: Call(delegate.keyboard_layout_changed); break;
    case SDL_MOUSEMOTION: MouseMotion(e.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      Call(delegate.mouse_button, ButtonNumber(e.button.button), e.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_MOUSEWHEEL: {
      // A flipped wheel reports its values negated; the sign undoes that, so the handler gets one
      // convention for both.
      float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      Call(delegate.scroll_wheel, -e.wheel.preciseX * sign, e.wheel.preciseY * sign);
      break;
    }
    case SDL_DROPFILE:
      drop.add(e.drop.file);
      // add has copied the path, and the buffer SDL allocated belongs to the receiver.
      SDL_free(e.drop.file);
      break;
    case SDL_DROPCOMPLETE: {
      std::vector<std::string> paths = drop.complete();
      // A drop that held only text completes without paths and is not reported.
      if (paths.empty()) break;
      int x = 0, y = 0;
      // The drop point is the cursor location, made relative to the window's content.
      CursorLocation(x, y);
      WindowRect r = WindowContent(MainWindow());
      Call(delegate.files_dropped, paths, x - r.x, y - r.y);
      break;
    }
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
      // Dropped text is ignored, but its buffer must still be freed.
      if (e.drop.file) SDL_free(e.drop.file);
      break;
    default: JoystickHandleEvent(&e); break;
  }
}

}  // namespace

void SetWindowDelegate(const WindowDelegate& d) { delegate = d; }
const WindowDelegate& CurrentWindowDelegate() { return delegate; }

int PumpPendingEvents() {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return 0;
  SDL_Event e;
  int n = 0;
  while (SDL_PollEvent(&e)) {
    if (e.type == WakeEventType()) continue;  // only ends a wait; its sender said what it wants
    Dispatch(e);
    n++;
  }
  return n;
}

void WakeEventWait() {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_Event e{};
  e.type = WakeEventType();
  SDL_PushEvent(&e);
}

bool WaitForEvent(int ms) {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
  if (ms < 0) return SDL_WaitEvent(nullptr) == 1;
  return SDL_WaitEventTimeout(nullptr, ms) == 1;
}

bool EventPending() {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
  // Peeping looks only at SDL's queue, so the system's events are gathered into it first. A
  // wake-up counts as pending here.
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

}  // namespace platform
