// The main display's mode and a window's full-screen state, in place of
// CoreGraphics' display modes and the content view's full-screen mode.
#pragma once

#include "platform/window.h"

namespace platform {

// The main display's current mode size; false when it cannot be read.
bool MainDisplayMode(int& w, int& h);
// Makes w x h at refresh hertz the mode the window takes full screen; false when refused.
bool MainDisplaySetMode(Window* window, int w, int h, int refresh);
bool WindowFullScreen(Window* window);
// Enters or leaves full screen on the main display; false when refused.
bool WindowSetFullScreen(Window* window, bool on);

}  // namespace platform
