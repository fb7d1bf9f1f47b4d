// The display's monitors and modes: the reset results and their texts, the
// full-screen mode choice and the windowed fit that validate a resolution,
// and the density and render resolutions the renderer draws at.
#pragma once
#include <cstdint>

#include "engine/math/rect.h"
#include "engine/math/vec_int.h"
#include "engine/memory/memc.h"

namespace OV {

enum RESET_RESULT : int {
  RESET_OK = 0,
  RESET_ERROR_NOT_CREATED = 1,
  RESET_ERROR_SET_DISPLAY_MODE = 2,
  RESET_ERROR_SET_FULLSCREEN_STATE = 3,
  RESET_ERROR_RESIZE_TARGET = 4,
  RESET_ERROR_RESIZE_BUFFERS = 5,
  RESET_ERROR_RENDER_TARGET_CREATE = 6,
};
const char* ResetResultText(int result);  // "RESET_UNKNOWN" for any other value

struct DisplayMonitor {
  int32_t id = 0;  // the system's display id
  RectI full{0, 0, 0, 0};  // the primary monitor's only
  RectI work{0, 0, 0, 0};
  bool primary = false;
  Memc<VecI2> modes;  // distinct sizes, by height then width
};

// The one display's monitor list: filled once, before the window exists.
struct DisplayMonitorList {
  Memc<DisplayMonitor> monitors;
  Memc<VecI2> fallbackModes;  // full-screen modes when the primary monitor lists none
};
extern DisplayMonitorList DisplayMonitors;

// The mode for a requested size: an equal one at once, else the closest area
// (on a tie the later in the list); -1 for an empty list.
int FullScreenModeFor(const Memc<VecI2>& modes, const VecI2& requested);
// Inserts each size once, keeping the order by height, then width.
void AddDisplayMode(Memc<VecI2>& modes, const VecI2& size);

}  // namespace OV
