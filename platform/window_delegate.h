// What the event pump tells the engine: the application's and the window's
// notifications and the view's input, one callback each. Unset callbacks are
// skipped. Positions are screen points; key codes are the engine's physical
// position codes (platform/key_codes.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct WindowDelegate {
  // The application became active (frontmost) or resigned.
  void (*app_active)(bool active) = nullptr;
  // The system asks the application to end (session end): nothing more will come.
  void (*terminate)() = nullptr;

  void (*miniaturized)(bool minimized) = nullptr;
  void (*moved)() = nullptr;
  // The user or the window manager resized the content to w x h points; false
  // refuses it and the window goes back to its size.
  bool (*will_resize)(int w, int h) = nullptr;
  void (*frame_size_changed)(int pixel_w, int pixel_h) = nullptr;  // the view's new size
  void (*should_close)() = nullptr;                                 // the close button
  void (*draw)() = nullptr;                                         // the view needs drawing

  // Movement since the last event, y downwards; the cursor's new desktop location
  // is already recorded (platform/cursor.h).
  void (*mouse_moved)(int dx, int dy) = nullptr;
  void (*mouse_button)(int button, bool down) = nullptr;  // 0 left, 1 right, 2 middle, 3...
  // Wheel deltas in the reference system's sense: x positive to the left, y positive up.
  void (*scroll_wheel)(float dx, float dy) = nullptr;
  void (*mouse_inside)(bool inside) = nullptr;

  void (*key_down)(int code) = nullptr;     // a press or an auto-repeat
  void (*key_up)(int code) = nullptr;
  void (*characters)(const char* utf8) = nullptr;  // text the last key typed
  void (*modifier_flags)(uint32_t flags) = nullptr;  // MOD_ bits of platform/key_codes.h
  void (*keyboard_layout_changed)() = nullptr;

  // Files dropped on the window, with the pointer's position in the window's content.
  void (*files_dropped)(const std::vector<std::string>& paths, int x, int y) = nullptr;
};

void SetWindowDelegate(const WindowDelegate& delegate);
const WindowDelegate& CurrentWindowDelegate();

}  // namespace platform
