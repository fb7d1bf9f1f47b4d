/*
 * Lets the input devices ask about the application and the display without null checks: a wrapper
 * calls its hook in InputConfig when one is set and otherwise returns a fixed neutral value.
 */
#include "engine/input/input_host.h"

namespace OV {

InputHost InputConfig;

bool InputAppActive() { return InputConfig.app_active ? InputConfig.app_active() : true; }
uint32_t InputAppFlags() { return InputConfig.app_flags ? InputConfig.app_flags() : 0; }
VecI2 InputClientOrigin() { return InputConfig.client_origin ? InputConfig.client_origin() : VecI2(0, 0); }
VecI2 InputDesktopSize() { return InputConfig.desktop_size ? InputConfig.desktop_size() : VecI2(0, 0); }
bool InputFullScreen() { return InputConfig.full_screen ? InputConfig.full_screen() : false; }
float InputDragScale() { return InputConfig.drag_scale ? InputConfig.drag_scale() : 1.0f; }

// Raises each side to at least 1 whatever the hook reports, so ScreenAspect never divides by zero:
// 0 x 720 becomes 1 x 720.
VecI2 InputResolution() {
  VecI2 r = InputConfig.resolution ? InputConfig.resolution() : VecI2(1, 1);
  if (r.x < 1) r.x = 1;
  if (r.y < 1) r.y = 1;
  return r;
}

float ScreenAspect() {
  VecI2 r = InputResolution();
  return float(r.x) / float(r.y);
}

Vec2 PixelToScreen(const VecI2& pixel) {
  return InputConfig.pixel_to_screen ? InputConfig.pixel_to_screen(pixel) : Vec2(0, 0);
}

VecI2 ScreenToPixel(const Vec2& screen) {
  return InputConfig.screen_to_pixel ? InputConfig.screen_to_pixel(screen) : VecI2(0, 0);
}

}  // namespace OV
