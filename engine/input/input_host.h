// What the input devices read from the application and the display above them.
// The application frame fills the hooks when it starts, the display binding
// its conversions and the cursor drawing; an unset hook gives what is noted
// beside it.
//
// Screen units (the display's 2D space): origin at the centre of the window's
// client, y up; the display's own conversions say how window points map to them.
#pragma once
#include <cstdint>

#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec_int.h"

namespace OV {

struct InputHost {
  // --- Application ---
  bool (*app_active)() = nullptr;            // unset: active
  uint32_t (*app_flags)() = nullptr;         // unset: 0
  void (*app_close)() = nullptr;             // a close request (Alt+F4)
  VecI2 (*client_origin)() = nullptr;        // the client's top-left corner on the desktop; unset: 0, 0
  VecI2 (*desktop_size)() = nullptr;         // unset: 0, 0 (no clamping to the desktop)

  // --- Display ---
  VecI2 (*resolution)() = nullptr;           // the client in pixels; unset: 1 x 1
  bool (*full_screen)() = nullptr;           // unset: windowed
  void (*toggle_full_screen)(bool window_size) = nullptr;
  float (*drag_scale)() = nullptr;           // unset: 1
  // Conversions between window pixels (points: the pointer's own unit) and
  // screen units. Unset there is no screen space: every pixel is the origin
  // of the screen and every screen position the client's top-left pixel.
  Vec2 (*pixel_to_screen)(const VecI2& pixel) = nullptr;
  VecI2 (*screen_to_pixel)(const Vec2& screen) = nullptr;
  // Draws a cursor image over a screen rectangle; unset: nothing is drawn.
  void (*draw_image)(const void* image, const Rect& rect) = nullptr;

  // --- GUI ---
  int (*keyboard_focus_type)() = nullptr;    // the type byte of the focused GUI object; unset or -1: none
};
extern InputHost InputConfig;

// --- The hooks with their stand-ins ---
bool InputAppActive();
uint32_t InputAppFlags();
VecI2 InputClientOrigin();
VecI2 InputDesktopSize();
VecI2 InputResolution();
bool InputFullScreen();
float InputDragScale();
Vec2 PixelToScreen(const VecI2& pixel);
VecI2 ScreenToPixel(const Vec2& screen);
float ScreenAspect();  // width / height of the resolution

}  // namespace OV
