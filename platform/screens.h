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

// The active displays: at most `max` ids (display 0 is the main one); 0 when none is known.
int ActiveDisplays(int* ids, int max);
int MainDisplayId();
struct DisplayModeSize {
  int w = 0, h = 0;
};
// Every mode of a display, as the system lists them (sizes may repeat); -1 when unknown.
int DisplayModes(int id, DisplayModeSize* out, int max);

}  // namespace platform
