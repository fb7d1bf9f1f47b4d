#include "engine/input/input_host.h"

#include <cmath>

namespace OV {

InputHost InputConfig;

bool InputAppActive() { return InputConfig.app_active ? InputConfig.app_active() : true; }
uint32_t InputAppFlags() { return InputConfig.app_flags ? InputConfig.app_flags() : 0; }
VecI2 InputClientOrigin() { return InputConfig.client_origin ? InputConfig.client_origin() : VecI2(0, 0); }
VecI2 InputDesktopSize() { return InputConfig.desktop_size ? InputConfig.desktop_size() : VecI2(0, 0); }
bool InputFullScreen() { return InputConfig.full_screen ? InputConfig.full_screen() : false; }
float InputDragScale() { return InputConfig.drag_scale ? InputConfig.drag_scale() : 1.0f; }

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
  if (InputConfig.pixel_to_screen) return InputConfig.pixel_to_screen(pixel);
  VecI2 r = InputResolution();
  float aspect = ScreenAspect();
  return {(float(pixel.x) / float(r.x) * 2 - 1) * aspect, 1 - float(pixel.y) / float(r.y) * 2};
}

VecI2 ScreenToPixel(const Vec2& screen) {
  if (InputConfig.screen_to_pixel) return InputConfig.screen_to_pixel(screen);
  VecI2 r = InputResolution();
  float aspect = ScreenAspect();
  return {int32_t(std::lround((screen.x / aspect + 1) * 0.5f * float(r.x))),
          int32_t(std::lround((1 - screen.y) * 0.5f * float(r.y)))};
}

}  // namespace OV
