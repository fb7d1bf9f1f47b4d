// The display's mode changes: trying a mode and falling back to the old one,
// the full-screen toggle, the main display's mode and the window's
// full-screen state, the reset that rebuilds what depends on the resolution,
// and the main monitor's rectangles.
//
// Map: main monitor | mode changes | display mode | reset
#include "engine/base/exit.h"
#include "engine/render/display.h"
#include "engine/render/renderer.h"
#include "platform/displays.h"
#include "platform/full_screen.h"
#include "platform/screens.h"

namespace OV {

// --- Main monitor ---

void DisplayClass::mainMonitor(RectI& full, RectI& work, VecI2& maxClient, VecI2& maxWorkClient) const {
  // With no primary monitor in the list, the stored desktop size and work area stand in.
  const DisplayMonitor* primary = primaryMonitor();
  full = primary ? primary->full : RectI(0, 0, desktopSize.x, desktopSize.y);
  work = primary ? primary->work : desktopWorkArea;
  // windowFrame: a, b (the full-screen client) and c, d (the work-area client).
  maxClient.set(full.max.x - full.min.x + windowFrame[0].x - windowFrame[1].x,
                full.max.y - full.min.y + windowFrame[0].y - windowFrame[1].y);
  // Both frame offsets are added here, while the full-screen size subtracts its second one. A 1920
  // wide work area with c.x = 8 and d.x = 8 gives 1936.
  maxWorkClient.set(work.max.x - work.min.x + windowFrame[2].x + windowFrame[3].x,
                    work.max.y - work.min.y + windowFrame[2].y + windowFrame[3].y);
}

VecI2 DisplayClass::mainScreenSize() const {
  int w = 0, h = 0;
  // The platform's current mode comes first; desktopSize serves only when the query fails.
  if (platform::MainDisplayMode(w, h)) return VecI2(w, h);
  return desktopSize;
}

// --- Mode changes ---

int DisplayClass::modeTry(int width, int height, int full, bool fit) {
  // A size below 1 keeps the current one and a negative full keeps the current state, so
  // modeTry(0, 0, 1, false) goes full screen at the present size.
  if (width < 1) width = resolution.x;
  if (height < 1) height = resolution.y;
  const bool wantFull = full < 0 ? fullScreen : full != 0;
  if (resolution == VecI2(width, height) && fullScreen == wantFull) return RESET_OK;
  // Before creation the request is only stored, without going through modeFind.
  if (!created()) {
    resolution.set(width, height);
    fullScreen = wantFull;
    renderResolutionUpdate();
    return RESET_OK;
  }
  RecursiveLockGuard guard(lock);
  const VecI2 oldResolution = resolution;
  const bool oldFull = fullScreen;
  // Written before modeFind, which gets no size of its own and works on these fields. A failure
  // below leaves them changed; putting the old values back is up to the caller, as mode does.
  resolution.set(width, height);
  fullScreen = wantFull;
  if (!modeFind(fit)) return RESET_ERROR_NOT_CREATED;
  // Fitting may lead back to the old mode, and then the costly reset is skipped.
  if (resolution == oldResolution && fullScreen == oldFull) return RESET_OK;
  const int result = reset();
  if (result != RESET_OK) return result;
  if (app.mouseClipUpdate && (!app.active || app.active())) app.mouseClipUpdate();
  return RESET_OK;
}

void DisplayClass::modeSet(int width, int height, int full) {
  // Unlike mode, this has no way back: any failure ends the program.
  const int result = modeTry(width, height, full, false);
  if (result != RESET_OK) Exit(Str("Can't set display mode: ") + ResetResultText(result));
}

void DisplayClass::mode(int width, int height, int full, bool fit) {
  // Copied first because modeTry overwrites both fields. The old mode is then tried without
  // fitting, and the program ends only if that fails too.
  const VecI2 oldResolution = resolution;
  const bool oldFull = fullScreen;
  const int result = modeTry(width, height, full, fit);
  if (result == RESET_OK) return;
  const int restored = modeTry(oldResolution.x, oldResolution.y, oldFull, false);
  if (restored != RESET_OK)
    Exit(Str("Can't set new display mode: ") + ResetResultText(result) + "\nCan't set old display mode: " +
         ResetResultText(restored));
}

void DisplayClass::toggleFullScreen(bool useWindowedSize) {
  if (!created()) {
    fullScreen = !fullScreen;
    return;
  }
  // A windowedSize component below 1 would make modeTry keep the current one.
  if (fullScreen) return mode(windowedSize.x, windowedSize.y, 0, false);
  if (useWindowedSize) return mode(windowedSize.x, windowedSize.y, 1, false);
  const DisplayMonitor* primary = primaryMonitor();
  const RectI full = primary ? primary->full : RectI(0, 0, desktopSize.x, desktopSize.y);
  mode(full.max.x - full.min.x, full.max.y - full.min.y, 1, false);
}

// --- Display mode ---

bool DisplayClass::setDisplayMode(int reason) {
  VecI2 target = desktopSize;
  bool enter = false;
  // Reason 2 enters full screen regardless of focus, reason 1 only while the app is active or has
  // no active callback, and any other value goes back to the desktop size.
  if (fullScreen && (reason == 2 || (reason == 1 && (!app.active || app.active())))) {
    target = resolution;
    enter = true;
  }
  if (!window) return false;
  if (app.mouseRelease) app.mouseRelease();
  // The window leaves full screen before the mode changes and enters again at the end, even when
  // the mode was already right.
  if (platform::WindowFullScreen(window)) platform::WindowSetFullScreen(window, false);

  int w = 0, h = 0;
  const bool known = platform::MainDisplayMode(w, h);
  // When the current mode can't be read, only the desktop size is taken as already set.
  bool ok = known ? VecI2(w, h) == target : target == desktopSize;
  if (!ok) {
    // The matching mode with the highest refresh rate; on a tie the later in the list.
    const std::vector<platform::DisplayMode> modes = platform::ListDisplayModes(platform::MainDisplayId());
    int best = -1;
    // Counting down with a strict comparison lets the later entry win: rates 60, 120, 120 pick
    // index 2.
    for (int i = int(modes.size()) - 1; i >= 0; --i)
      if (modes[size_t(i)].w == target.x && modes[size_t(i)].h == target.y &&
          (best < 0 || modes[size_t(i)].refresh > modes[size_t(best)].refresh))
        best = i;
    if (best < 0) return false;
    ok = platform::MainDisplaySetMode(window, target.x, target.y, modes[size_t(best)].refresh);
  }
  if (ok && enter) ok = platform::WindowSetFullScreen(window, true);
  return ok;
}

// --- Reset ---

int DisplayClass::reset() {
  RecursiveLockGuard guard(lock);
  // Keeps resetting true until the function returns, on the early error returns as well. Declared
  // after the guard, it is destroyed first, so the flag clears while the lock is still held.
  struct Flag {
    bool& on;
    explicit Flag(bool& f) : on(f) { on = true; }
    ~Flag() { on = false; }
  } flag(resetting);
  if (!created()) return RESET_ERROR_NOT_CREATED;
  // The old targets go before the mode changes, so after an error below there are none until a
  // later reset succeeds.
  Renderer.rtDel();
  if (!setDisplayMode(1)) return RESET_ERROR_SET_DISPLAY_MODE;
  // Capabilities are read again once the mode is set and before the targets are created.
  getCaps();
  if (!Renderer.rtCreate()) return RESET_ERROR_RENDER_TARGET_CREATE;
  if (app.windowAdjust) app.windowAdjust();
  after(true);
  if (Renderer.eyeAdaptation.texture) resetEyeAdaptation(1);
  if (app.ignoreFrameDeltas) app.ignoreFrameDeltas(2);
  return RESET_OK;
}

}  // namespace OV
