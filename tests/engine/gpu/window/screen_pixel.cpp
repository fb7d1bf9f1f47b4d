/*
 * Asks the X server itself, over a connection that each function opens and closes again before it
 * returns.
 */
#include "screen_pixel.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

void ScreenSize(int& w, int& h) {
  w = h = 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  w = DisplayWidth(display, DefaultScreen(display));
  h = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
}

bool ScreenPixel(platform::Window* window, uint8_t bgr[3]) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  platform::WindowRect r = platform::WindowContent(window);
  const int x = r.x + r.w / 2, y = r.y + r.h / 2;
  // A centre off the screen must be caught first, as XGetImage raises a BadMatch error outside the
  // root window; bgr is then left as it was.
  if (x < 0 || y < 0 || x >= DisplayWidth(display, DefaultScreen(display)) ||
      y >= DisplayHeight(display, DefaultScreen(display))) {
    XCloseDisplay(display);
    return false;
  }
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  const bool ok = image != nullptr;
  if (image) {
    unsigned long p = XGetPixel(image, 0, 0);
    // The shifts take blue from the lowest byte: a pixel of 0xFF0000 gives 0, 0, 255.
    bgr[0] = uint8_t(p), bgr[1] = uint8_t(p >> 8), bgr[2] = uint8_t(p >> 16);
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return ok;
}
