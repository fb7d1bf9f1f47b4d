// The main screen: its current mode size and its work area (the part that
// panels and docks leave free), in screen points, origin top-left.
#pragma once

namespace platform {

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// False (and zeros) when no screen is known.
bool MainScreenSize(int& w, int& h);
bool MainScreenWorkArea(ScreenRect& area);
float MainScreenBackingScale();  // pixels per point, 1 when unknown

}  // namespace platform
