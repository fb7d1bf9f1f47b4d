#include "engine/app/frame_services.h"

#include <cmath>

#include "engine/app/application.h"
#include "platform/window.h"

namespace OV {

FrameServices Services;

bool DisplayCreated() { return Services.display.created && Services.display.created(); }

bool DisplayFull() {
  if (Services.display.full) return Services.display.full();
  return Services.display.requested_full;
}

VecI2 DisplayResolution() {
  if (Services.display.resolution) return Services.display.resolution();
  return Services.display.requested;
}

void DisplayModeSet(int w, int h, int full) {
  if (Services.display.mode_set) {
    Services.display.mode_set(w, h, full);
    return;
  }
  Services.display.requested.set(w, h);
  // A negative value leaves the stored full-screen choice alone, while the size above is replaced
  // regardless.
  if (full >= 0) Services.display.requested_full = full != 0;
}

bool DisplayMainMonitor(MainMonitor& m) {
  if (Services.display.main_monitor && Services.display.main_monitor(m)) return true;
  m.full = RectI(0, 0, App.desktop_size.x, App.desktop_size.y);
  m.work = App.desktop_work_area;
  const RectI& b = App.window_border;
  const RectI& s = App.window_border_saved;
  // Borders are signed like the frame's offset from the content: left and top
  // are at most 0, right and bottom at least 0.
  m.client = VecI2(App.desktop_size.x - (b.max.x - b.min.x), App.desktop_size.y - (b.max.y - b.min.y));
  // Uses the saved borders, not the current ones: a work area 1920 wide with borders from -8 to 8
  // gives 1920 - 16 = 1904.
  m.work_client = VecI2(m.work.max.x - m.work.min.x - (s.max.x - s.min.x),
                        m.work.max.y - m.work.min.y - (s.max.y - s.min.y));
  return true;
}

float BackingScale() {
  if (Services.metal.backing_scale) return Services.metal.backing_scale();
  if (!(App.flags & AppMetalRetina)) return 1;
  return platform::WindowBackingScale(App.window.handle());
}

}  // namespace OV
