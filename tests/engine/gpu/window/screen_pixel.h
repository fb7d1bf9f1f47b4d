// What the X server shows: kept apart from the tests, as Xlib's macros clash with GoogleTest's names.
#pragma once
#include <cstdint>

#include "platform/window.h"

// The X screen's size; 0 x 0 without a display.
void ScreenSize(int& w, int& h);
// The pixel at the centre of the window's content (B, G, R); false without a display.
bool ScreenPixel(platform::Window* window, uint8_t bgr[3]);
