// The active displays and their modes, for the display's monitor list.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct DisplayMode {
  int w = 0, h = 0, refresh = 0;
};

struct DisplayInfo {
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;                       // full bounds in points
  int work_x = 0, work_y = 0, work_w = 0, work_h = 0;  // usable bounds
  DisplayMode current;
  bool primary = false;  // the display the origin of screen coordinates lies on
};

// At most max_count displays, in the system's order.
std::vector<DisplayInfo> ListDisplays(int max_count);
std::vector<DisplayMode> ListDisplayModes(int display);

}  // namespace platform
