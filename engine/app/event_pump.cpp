// The event pump before every frame: optional wait while active, taking and
// sending every pending event, waiting while inactive, then the view's pending
// resize; the refusal of edge drags lasts one pump.
#include "engine/app/application.h"
#include "engine/app/frame_services.h"
#include "engine/app/redraw.h"
#include "engine/app/window_events.h"
#include "engine/misc/time.h"
#include "platform/event_pump.h"

namespace OV {

void Application::pumpEvents() {
  if (active_wait && active && Time.frame >= 2) platform::WaitForEvent(active_wait < 0 ? -1 : active_wait);

  double deadline = -1;
  for (;;) {
    if (platform::PumpPendingEvents()) RedrawRequest();  // input, window changes, wake-ups
    if (active || quit_requested) break;
    if ((flags & AppWorkInBackground) && background_wait >= 0) {
      if (!background_wait) break;
      double now = Time.currentTime();
      if (deadline < 0) deadline = now + background_wait / 1000.0;
      int left = int((deadline - now) * 1000 + 0.5);
      if (left <= 0 || !platform::WaitForEvent(left)) break;
      continue;
    }
    if (!platform::WaitForEvent(-1)) {
      quit_requested = true;
      break;
    }
  }

  if (pending_resize.x >= 1 && pending_resize.y >= 1) {
    MainMonitor m;
    DisplayMainMonitor(m);
    VecI2 monitor = m.full.max - m.full.min;
    bool keep_full = DisplayFull() && pending_resize == DisplayResolution() && monitor == pending_resize;
    DisplayModeSet(pending_resize.x, pending_resize.y, keep_full ? 1 : 0);
    pending_resize.set(-1, -1);
    RedrawRequest();
  }
  ClearResizeRefused();
}

}  // namespace OV
