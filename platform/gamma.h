// The main display's gamma transfer tables, in place of CoreGraphics': read
// and set through the window's gamma ramp (SDL2), which the X server keeps
// per screen. Values are 0..1 floats, one table per channel.
#pragma once

#include "platform/window.h"

namespace platform {

constexpr int GammaTableSize = 256;

// How many entries a table of the window's display holds; 0 when the display
// has no gamma ramp (headless drivers, servers without the extension).
int GammaTableCapacity(Window* window);
// Reads up to capacity entries per channel; the number read, 0 on failure.
int GammaTablesRead(Window* window, float* red, float* green, float* blue, int capacity);
// Sets GammaTableSize entries per channel; false when the display refuses.
bool GammaTablesSet(Window* window, const float* red, const float* green, const float* blue);

}  // namespace platform
