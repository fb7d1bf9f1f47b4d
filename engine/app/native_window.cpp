/*
 * Wraps the platform's window calls in a small value that holds one pointer and does not own it,
 * so copies refer to the same window and none closes it. Positions and sizes are asked from the
 * platform at each call, not cached; size is derived from rect, and move from pos and setPos.
 */
#include "engine/app/native_window.h"

#include "engine/app/application.h"
#include "platform/window.h"

namespace OV {

VecI2 NativeWindow::pos() const {
  if (!window_) return VecI2(0, 0);
  platform::WindowRect f = platform::WindowFrame(window_);
  return VecI2(f.x, f.y);
}

void NativeWindow::setPos(int x, int y) const { platform::WindowSetFramePos(window_, x, y); }

void NativeWindow::move(int dx, int dy) const {
  if (!window_ || (!dx && !dy)) return;
  VecI2 p = pos();
  setPos(p.x + dx, p.y + dy);
}

RectI NativeWindow::rect(bool client) const {
  if (!window_) return RectI(0, 0, 0, 0);
  platform::WindowRect r = client ? platform::WindowContent(window_) : platform::WindowFrame(window_);
  // The maximum is exclusive: x 100 with width 800 gives 900, and size gets 800 back by
  // subtracting.
  return RectI(r.x, r.y, r.x + r.w, r.y + r.h);
}

VecI2 NativeWindow::size(bool client) const {
  RectI r = rect(client);
  return r.max - r.min;
}

void NativeWindow::setSize(int w, int h, bool client) const {
  if (!window_) return;
  if (!client) {
    // The platform takes a content size, so a frame width of 816 with side borders of 8 each
    // becomes 800.
    platform::WindowBorders b = platform::WindowBorderSizes(window_);
    w -= b.left + b.right;
    h -= b.top + b.bottom;
  }
  platform::WindowSetContentSize(window_, w, h);
}

void NativeWindow::minimize() const { platform::WindowMinimize(window_); }

void NativeWindow::activate() const {
  if (!window_ || !(*this == App.window)) return;
  platform::WindowShow(window_);
  platform::WindowRaise(window_);
}

bool NativeWindow::maximized() const { return platform::WindowMaximized(window_); }
bool NativeWindow::minimized() const { return platform::WindowMinimized(window_); }

}  // namespace OV
