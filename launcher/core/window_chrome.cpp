// Map: values | chrome and scale rules | applyWindowChrome | geometry log |
//      updateWindowPlacement (placement, backing scale, minimised, self-test, drag)
#include "launcher/core/window_chrome.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/env.h"
#include "launcher/core/app_host.h"
#include "launcher/core/display_service.h"
#include "launcher/core/launcher_services.h"
#include "launcher/core/launcher_ui.h"
#include "launcher/common/log_stamped.h"

namespace ivn {

// --- Values ---
bool borderlessChrome = true;
std::string chromeReason = "unset";
// Launcher units to window points; backingScale then takes points to drawable pixels.
float launcherScale = 1;
// applyWindowChrome sets a first value, and followBackingScale replaces it once the real window
// shows another ratio.
float backingScale = 1;

namespace {

// State kept between calls of updateWindowPlacement. Resetting it makes the next call frame 0
// again, which places the window anew and rereads the self-test variable.
struct Placement {
  int frame = 0;
  int lastMinimized = 0;
  int selfTest = -1;  // -1 not read yet
  OV::VecI2 selfTestStart{0, 0};
  bool dragging = false;
  // Cursor and window position at the start of a drag, and the position last asked for.
  OV::VecI2 dragCursor{0, 0}, dragWindow{0, 0}, lastSet{0, 0};
};
Placement placement;

void logLine(const std::string& text) { logStamped(text); }

std::string fixed3(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", double(value));
  return text;
}

std::string pair(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// Halving with rounding half away from zero.
int halfRounded(int sum) { return sum >= 0 ? (sum + 1) / 2 : -((-sum + 1) / 2); }

}  // namespace

// --- Chrome and scale rules ---
ChromeChoice chromeFor(const char* value) {
  // Only the first character counts, so "10" reads as 1. Null, empty or other text takes the
  // default, which is borderless as well.
  if (value && value[0] == '1') return {false, "IVN_LAUNCHER_OS_FRAME=1"};
  if (value && value[0] == '0') return {true, "IVN_LAUNCHER_OS_FRAME=0 (forced, bypasses the known-bad list)"};
  return {true, "default"};
}

ScaleChoice launcherScaleFor(const char* scaleValue, bool harness, int workAreaRows, int desktopRows) {
  if (scaleValue) {
    char* end = nullptr;
    double value = std::strtod(scaleValue, &end);
    // end equal to scaleValue means no number was found. Text after the number is ignored, so
    // "1.5x" gives 1.5; a value outside 0.5 to 3 falls through to the rules below.
    if (end != scaleValue && value >= 0.5 && value <= 3) return {float(value), "IVN_LAUNCHER_SCALE"};
  }
  // Tested after the explicit scale, so IVN_LAUNCHER_SCALE also works in harness runs.
  if (harness) return {1, "harness"};
  int rows = workAreaRows > 0 ? workAreaRows : desktopRows;
  if (rows <= 0) return {1, "no desktop size"};
  // Single precision throughout, as the size the window gets must not depend
  // on how the compiler widens: a quarter step per 360 rows, rounded.
  constexpr float PerRow = 1.0f / 360.0f;
  // Adding 0.5 before truncating rounds to the nearest step. 2160 rows are 6 steps, so 1.5; 1080
  // rows are 3 steps, 0.75, which the lower limit raises to 1.
  float scale = std::trunc(float(rows) * PerRow + 0.5f) * 0.25f;
  if (scale < 1) scale = 1;
  if (scale > 2) scale = 2;
  return {scale, "work area " + std::to_string(rows) + " rows"};
}

// Rounds to the nearest pixel: scale 1.25, backing 2 and 101 units make 252.5, which becomes 253.
int windowPixels(float scale, float backing, int units) { return int(std::trunc(scale * backing * float(units) + 0.5f)); }

bool centredPosition(const OV::RectI& area, int w, int h, OV::VecI2& target) {
  // On an empty area or window size target stays untouched, so callers must check the result.
  if (area.min.x >= area.max.x || area.min.y >= area.max.y) return false;
  if (w <= 0 || h <= 0) return false;
  // For the area (0,25)-(1920,1080) and an 800x600 window the centre is 960,553, as 552.5 rounds
  // up, and the target is 560,253.
  int cx = halfRounded(area.min.x + area.max.x);
  int cy = halfRounded(area.min.y + area.max.y);
  target = OV::VecI2(cx - w / 2, cy - h / 2);
  return true;
}

void resetWindowPlacement() {
  borderlessChrome = true;
  chromeReason = "unset";
  launcherScale = 1;
  backingScale = 1;
  placement = Placement();
}

// --- applyWindowChrome ---
void applyWindowChrome() {
  AppHost& app = appHost();
  ChromeChoice chrome = chromeFor(OV::EnvGet("IVN_LAUNCHER_OS_FRAME"));
  borderlessChrome = chrome.borderless;
  chromeReason = chrome.reason;
  app.addFlags(borderlessChrome ? AppNoTitleBar : AppMinimizable);
  app.setAlignment(0, 0);

  OV::RectI work = app.desktopWorkArea();
  // The values are not looked at: "0" in either variable also makes this a harness run.
  bool harness = OV::EnvGet("IVN_LAUNCHER_UI_DEMO") || OV::EnvGet("OV_AUTO_QUIT");
  ScaleChoice scale = launcherScaleFor(OV::EnvGet("IVN_LAUNCHER_SCALE"), harness, work.max.y - work.min.y,
                                       app.desktopSize().y);
  launcherScale = scale.scale;
  app.addFlags(AppMetalRetina);

  const char* retina = OV::EnvGet("OV_METAL_RETINA");
  bool retinaOff = false;
  if (retina && *retina) {
    char* end = nullptr;
    long value = std::strtol(retina, &end, 10);
    // Only text that parses as zero turns the backing scale off; without the end check, strtol's 0
    // for a word would do so too.
    retinaOff = end != retina && value == 0;
  }
  backingScale = retinaOff ? 1.0f : macApps().displayScale();

  // Both scales have to be settled by now, since the size asked for is their product with the
  // launcher's units.
  int width = windowPixels(launcherScale, backingScale, LauncherWindowWidth);
  int height = windowPixels(launcherScale, backingScale, LauncherWindowHeight);
  display().mode(width, height, false);
  logLine(std::string("[window] chrome=") + (borderlessChrome ? "borderless" : "os-frame") + " (" + chromeReason +
          ") size=" + std::to_string(width) + "x" + std::to_string(height) + " scale=" + fixed3(launcherScale) +
          " (" + scale.reason + ") backing=" + fixed3(backingScale));
}

void initLauncherWindow() {
  uiShowWindowButtons(borderlessChrome);
  logWindowGeometry("init");
}

// The first value takes launcher units to pixels, the second window points to pixels.
std::pair<float, float> windowDpScale() { return {launcherScale * backingScale, backingScale}; }

// --- Geometry log ---
OV::Str formatRectI(const OV::RectI& r) {
  // Appended piece by piece: GCC 12 misreports `"(" + std::string&&` (-Wrestrict).
  std::string text = "(";
  text += pair(r.min.x, r.min.y);
  text += ")-(";
  text += pair(r.max.x, r.max.y);
  text += ") ";
  text += std::to_string(r.max.x - r.min.x);
  text += "x";
  text += std::to_string(r.max.y - r.min.y);
  return OV::Str(text.c_str());
}

void logWindowGeometry(const char* name) {
  AppHost& app = appHost();
  OV::Str line = OV::Str("[window] ") + name + ": rect=" + formatRectI(app.windowRect(false)) +
                 " client=" + formatRectI(app.windowRect(true)) + " desktop=" + formatRectI(app.desktopWorkArea()) +
                 " res=" + std::to_string(display().width()).c_str() + "x" +
                 std::to_string(display().height()).c_str();
  logStamped(line);
}

// --- updateWindowPlacement ---
namespace {

void placeFirstFrame(AppHost& app) {
  OV::VecI2 old = app.windowPos();
  const char* pos = OV::EnvGet("IVN_LAUNCHER_WINDOW_POS");
  int x = 0, y = 0;
  // Both numbers must parse, or the window is centred instead. The position is used as given, with
  // no check against the work area.
  if (pos && std::sscanf(pos, "%d,%d", &x, &y) == 2) {
    app.setWindowPos(x, y);
    logLine("[window] placed by IVN_LAUNCHER_WINDOW_POS: " + pair(old.x, old.y) + " -> " + pair(x, y));
    return;
  }
  // The whole window rectangle is centred, not the client one, so a system title bar counts
  // towards the height.
  OV::RectI frame = app.windowRect(false);
  OV::VecI2 target;
  if (!centredPosition(app.desktopWorkArea(), frame.max.x - frame.min.x, frame.max.y - frame.min.y, target)) return;
  if (target.x == old.x && target.y == old.y) return;
  app.setWindowPos(target.x, target.y);
  logLine("[window] centred: " + pair(old.x, old.y) + " -> " + pair(target.x, target.y));
}

void followBackingScale(AppHost& app) {
  OV::VecI2 points = app.windowPointSize();
  int pixelW = display().width(), pixelH = display().height();
  if (points.x <= 0 || pixelW <= 0) return;
  float ratio = float(pixelW) / float(points.x);
  // The 0.02 tolerance keeps rounding in the window size from changing the scale: 2000 px over
  // 1001 pt is 1.998 and leaves 2 in place. Ratios outside 0.5 to 4 are dropped.
  if (ratio < 0.5f || ratio > 4 || std::fabs(ratio - backingScale) < 0.02f) return;
  logLine("[window] backing scale " + fixed3(backingScale) + " -> " + fixed3(ratio) + " (drawable " +
          std::to_string(pixelW) + "x" + std::to_string(pixelH) + " px, window " + std::to_string(points.x) + "x" +
          std::to_string(points.y) + " pt)");
  // Only the factor changes here, not the drawable's size; windowDpScale returns the new value
  // from its next call on.
  backingScale = ratio;
}

// c is the frame number. Frame 30 moves the window, 45 logs the distance covered and moves it
// back, and 60 logs what remains; a window that obeys shows 37,21 and then 0,0. The 15 frames
// between give each move time to take effect.
void runSelfTest(AppHost& app, int c) {
  OV::VecI2 pos = app.windowPos();
  OV::VecI2& start = placement.selfTestStart;
  if (c == 30) {
    start = pos;
    app.setWindowPos(pos.x + 37, pos.y + 21);
    logLine("[window] selftest: move(+37,+21) from " + pair(pos.x, pos.y));
  } else if (c == 45) {
    logLine("[window] selftest: after move pos=" + pair(pos.x, pos.y) +
            " delta=" + pair(pos.x - start.x, pos.y - start.y));
    app.setWindowPos(start.x, start.y);
  } else if (c == 60) {
    logLine("[window] selftest: after pos() restore pos=" + pair(pos.x, pos.y) +
            " delta=" + pair(pos.x - start.x, pos.y - start.y));
  }
}

// A machine with two states: when idle, bit 2 inside the strip starts a drag; while dragging, the
// window follows the cursor until bit 1 clears.
void dragStep(AppHost& app) {
  uint8_t button = app.mouseButtonState();
  if (placement.dragging) {
    OV::VecI2 cursor = app.cursorPos();
    if (button & 1) {
      // Worked out from the drag's start, not the previous step, so errors do not add up: a window
      // at 100,100 whose cursor went from 500,300 to 520,290 goes to 120,90.
      OV::VecI2 target(placement.dragWindow.x + cursor.x - placement.dragCursor.x,
                       placement.dragWindow.y + cursor.y - placement.dragCursor.y);
      // Compared with the last request, not the window's actual position, so a window system that
      // adjusts the position does not cause a new call every frame.
      if (target.x == placement.lastSet.x && target.y == placement.lastSet.y) return;
      app.setWindowPos(target.x, target.y);
      placement.lastSet = target;
      return;
    }
    placement.dragging = false;
    OV::VecI2 pos = app.windowPos();
    logLine("[window] drag end: pos=" + pair(pos.x, pos.y) + " cursor-moved=" +
            pair(cursor.x - placement.dragCursor.x, cursor.y - placement.dragCursor.y));
    return;
  }
  if (!(button & 2)) return;
  OV::VecI2 mouse = app.mousePos();
  int stripRows = int(std::trunc(float(DragStripHeight) * launcherScale + 0.5f));
  if (mouse.y < 0 || mouse.y >= stripRows || mouse.x < 0 || mouse.x >= display().width()) return;
  // Being within the strip's rows is not enough; the UI must also report the strip as hovered.
  if (!uiHoverOnDragStrip()) return;
  placement.dragging = true;
  placement.dragCursor = app.cursorPos();
  placement.dragWindow = app.windowPos();
  // Starting from the current position means a press without movement sends no setWindowPos.
  placement.lastSet = placement.dragWindow;
  logLine("[window] drag begin: cursor=" + pair(placement.dragCursor.x, placement.dragCursor.y) +
          " pos=" + pair(placement.dragWindow.x, placement.dragWindow.y));
}

}  // namespace

// The frame counter sets the schedule: placement on the first call, a geometry log at 10, the
// minimised state every tenth call. The backing scale is checked on each call, because the window
// can change its ratio at any time.
void updateWindowPlacement() {
  AppHost& app = appHost();
  int c = placement.frame;
  if (placement.selfTest < 0) {
    const char* value = OV::EnvGet("IVN_LAUNCHER_WINDOW_SELFTEST");
    // Replaces the -1, so the environment is read only once until a reset.
    placement.selfTest = value && value[0] == '1';
  }
  if (c == 10) logWindowGeometry("shown");
  if (c == 0) placeFirstFrame(app);
  followBackingScale(app);
  // Polled, so a window minimised and restored between two checks leaves no log line.
  if (c % 10 == 0) {
    int minimized = app.windowMinimized() ? 1 : 0;
    if (minimized != placement.lastMinimized) {
      placement.lastMinimized = minimized;
      logLine("[window] minimized=" + std::to_string(minimized));
    }
  }
  if (placement.selfTest) runSelfTest(app, c);
  // With the system's frame, its own title bar moves the window.
  if (borderlessChrome) dragStep(app);
  ++placement.frame;
}

}  // namespace ivn
