// The launcher window: its chrome and interface scale chosen before the
// window exists, the window buttons once the interface runs, and the
// per-frame placement (first-frame centring, backing-scale changes, the
// minimised state, an optional placement self-test and the borderless
// window's drag by its top strip). Every decision is logged with "[window] ".
#pragma once
#include <string>
#include <utility>

#include "engine/base/str.h"
#include "engine/math/rect.h"
#include "engine/math/vec_int.h"

namespace ivn {

// The window's size in launcher-scale units.
inline constexpr int LauncherWindowWidth = 1280;
inline constexpr int LauncherWindowHeight = 760;
// Height of the top strip by which the borderless window is dragged, in units.
inline constexpr int DragStripHeight = 44;

extern bool borderlessChrome;
extern std::string chromeReason;
extern float launcherScale;
extern float backingScale;

void applyWindowChrome();
void initLauncherWindow();
void updateWindowPlacement();
std::pair<float, float> windowDpScale();
void logWindowGeometry(const char* name);
OV::Str formatRectI(const OV::RectI& rect);

// --- Rules, exposed for their own tests ---
struct ChromeChoice {
  bool borderless = true;
  const char* reason = "default";
};
ChromeChoice chromeFor(const char* osFrameValue);  // IVN_LAUNCHER_OS_FRAME, may be null

struct ScaleChoice {
  float scale = 1;
  std::string reason;
};
// scaleValue: IVN_LAUNCHER_SCALE (may be null); harness: a demo or auto-quit run.
ScaleChoice launcherScaleFor(const char* scaleValue, bool harness, int workAreaRows, int desktopRows);

// Pixels of a window side: trunc(scale * backing * units + 0.5).
int windowPixels(float scale, float backing, int units);

// The top-left corner that centres a w x h frame in the work area; false when
// the work area is empty or the frame has no size.
bool centredPosition(const OV::RectI& workArea, int w, int h, OV::VecI2& target);

// Puts every placement value back to its start (tests; the process does it once).
void resetWindowPlacement();

}  // namespace ivn
