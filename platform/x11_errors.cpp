#include "platform/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

namespace platform {
namespace {

XErrorHandler previous = nullptr;
std::atomic<int> passed{0};

// Without an EWMH window manager SDL gives the focus to a window right after
// it is mapped. A reparenting manager (twm) maps the window before its own
// frame, so for that moment the window is mapped but not viewable, and the
// server refuses the focus with BadMatch: the window manager focuses it a
// moment later.
int OnXError(Display* display, XErrorEvent* error) {
  if (error->request_code == X_SetInputFocus && error->error_code == BadMatch) {
    passed.fetch_add(1);
    return 0;
  }
  return previous ? previous(display, error) : 0;
}

}  // namespace

void PassOverWindowManagerRaces() {
  const XErrorHandler old = XSetErrorHandler(OnXError);
  if (old != OnXError) previous = old;
}

int PassedOverXErrors() { return passed.load(); }

}  // namespace platform
