// Map: reset results | mode lists | monitors | validation | resolutions
#include "engine/render/display_modes.h"

#include <cstdlib>

#include "engine/file/display_lock.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/misc/density.h"
#include "engine/render/display.h"
#include "platform/screens.h"

namespace OV {

// Shared monitor state: listMonitors fills the monitors, and modeFind reads them through
// primaryMonitor. fallbackModes serves when there is no primary monitor or its mode list is empty.
DisplayMonitorList DisplayMonitors;

// --- Reset results ---

const char* ResetResultText(int result) {
  // The result code is the index, so the order of the texts must match the codes.
  static constexpr const char* kTexts[] = {"RESET_OK",
                                           "RESET_ERROR_NOT_CREATED",
                                           "RESET_ERROR_SET_DISPLAY_MODE",
                                           "RESET_ERROR_SET_FULLSCREEN_STATE",
                                           "RESET_ERROR_RESIZE_TARGET",
                                           "RESET_ERROR_RESIZE_BUFFERS",
                                           "RESET_ERROR_RENDER_TARGET_CREATE"};
  return result >= 0 && result < 7 ? kTexts[result] : "RESET_UNKNOWN";
}

// --- Mode lists ---

static int CompareModes(const VecI2& a, const VecI2& b) {
  // Height decides first and width breaks ties, so 1920x1080 sorts before 1600x1200.
  if (a.y != b.y) return a.y < b.y ? -1 : 1;
  if (a.x != b.x) return a.x < b.x ? -1 : 1;
  return 0;
}

void AddDisplayMode(Memc<VecI2>& modes, const VecI2& size) {
  // Searches from the end for the insertion point, which keeps the list ascending. It relies on
  // the list being sorted already.
  int at = modes.elms();
  while (at > 0 && CompareModes(modes[at - 1], size) > 0) --at;
  // The scan stopped at the first entry not greater than size, so a duplicate can only be the one
  // just before; it is dropped.
  if (at > 0 && !CompareModes(modes[at - 1], size)) return;
  modes.NewAt(at) = size;
}

int FullScreenModeFor(const Memc<VecI2>& modes, const VecI2& requested) {
  // 64-bit, because the product of two large sides can exceed an int.
  const int64_t area = int64_t(requested.x) * requested.y;
  int best = -1;
  int64_t best_diff = 0;
  // An exact match wins at once; otherwise the closest pixel count does. For 1600x900, 1280x720 is
  // 518400 pixels away and 1920x1080 is 633600, so 1280x720 is chosen. Going backwards with a
  // strict comparison lets the later entry win a tie. An empty list returns -1.
  for (int i = modes.elms() - 1; i >= 0; --i) {
    const VecI2& m = modes[i];
    if (m.x == requested.x && m.y == requested.y) return i;
    const int64_t diff = std::llabs(int64_t(m.x) * m.y - area);
    if (best < 0 || diff < best_diff) best = i, best_diff = diff;
  }
  return best;
}

// --- Monitors ---

void DisplayClass::listMonitors() {
  int ids[256];
  const int n = platform::ActiveDisplays(ids, 256);
  const int main_id = platform::MainDisplayId();
  for (int i = 0; i < n; ++i) {
    // Monitors are matched by id and refreshed in place, so listing again adds no duplicates.
    DisplayMonitor* m = nullptr;
    for (DisplayMonitor& e : DisplayMonitors.monitors)
      if (e.id == ids[i]) m = &e;
    if (!m) {
      m = &DisplayMonitors.monitors.New();
      m->id = ids[i];
    }
    m->primary = ids[i] == main_id;
    // Only the primary monitor gets its rectangles here, taken from the desktop values.
    if (m->primary) {
      m->full = RectI(0, 0, desktopSize.x, desktopSize.y);
      m->work = desktopWorkArea;
    }
    platform::DisplayModeSize found[512];
    const int count = platform::DisplayModes(ids[i], found, 512);
    // Collected in a temporary list, where AddDisplayMode sorts and removes duplicates, then
    // copied over the monitor's old modes.
    Memc<VecI2> modes;
    modes.reserve(128);
    for (int k = 0; k < count; ++k)
      if (found[k].w > 0 && found[k].h > 0) AddDisplayMode(modes, VecI2(found[k].w, found[k].h));
    m->modes.clear();
    for (const VecI2& s : modes) m->modes.add(s);
  }
}

// Null when no entry is marked primary; modeFind then uses the desktop's size and work area.
const DisplayMonitor* DisplayClass::primaryMonitor() const {
  const DisplayMonitor* found = nullptr;
  for (const DisplayMonitor& m : DisplayMonitors.monitors)
    if (m.primary) found = &m;
  return found;
}

// --- Validation ---

static int Nearest(float v) { return int(v >= 0 ? v + 0.5f : v - 0.5f); }

namespace {

// The display lock when the display has published it (DisplayLock), else none.
struct HeldDisplayLock {
  // The pointer is copied once, so the destructor unlocks the same lock that was taken, even if
  // DisplayLock changes in between.
  RecursiveLock* lock = DisplayLock;
  HeldDisplayLock() {
    if (lock) lock->lock();
  }
  ~HeldDisplayLock() {
    if (lock) lock->unlock();
  }
};

}  // namespace

// Settles resolution for the current screen, and with fit set may also turn fullScreen on, though
// it never turns it off. It fails only in full screen with no modes to choose from, which
// createDevice treats as fatal.
bool DisplayClass::modeFind(bool fit) {
  HeldDisplayLock guard;
  const DisplayMonitor* primary = primaryMonitor();
  const RectI full = primary ? primary->full : RectI(0, 0, desktopSize.x, desktopSize.y);
  const RectI work = primary ? primary->work : desktopWorkArea;
  const float s = deviceReady ? MetalBackingScale() : backingScale;
  const VecI2 full_size(full.max.x - full.min.x, full.max.y - full.min.y);
  const VecI2 work_size(work.max.x - work.min.x, work.max.y - work.min.y);
  // The monitor size is multiplied by the backing scale to compare pixels with pixels: 1440x900 at
  // scale 2 needs at least 2880x1800. Both sides must reach it.
  if (fit && resolution.x >= Nearest(s * full_size.x) && resolution.y >= Nearest(s * full_size.y)) fullScreen = true;
  if (fullScreen) {
    const Memc<VecI2>& modes = primary && primary->modes.elms() ? primary->modes : DisplayMonitors.fallbackModes;
    const int chosen = FullScreenModeFor(modes, resolution);
    if (chosen < 0) return false;
    resolution = modes[chosen];
  } else {
    // windowFrame: a, b (the full-screen client) and c, d (the work-area client).
    const int max_w = Nearest(s * (work_size.x + windowFrame[2].x + windowFrame[3].x));
    const int max_h = Nearest(s * (work_size.y + windowFrame[2].y + windowFrame[3].y));
    const int full_w = Nearest(s * (full_size.x + windowFrame[0].x - windowFrame[1].x)) + 1;
    const int full_h = Nearest(s * (full_size.y + windowFrame[0].y - windowFrame[1].y)) + 1;
    // A window reaching the smaller limit on both sides gets the work-area size. With scale 1, no
    // frame offsets, a 1920x1080 screen and a 1920x1040 work area, 1920x1050 becomes 1920x1040,
    // while 2000x700 stays as it is.
    if (resolution.x >= (max_w < full_w ? max_w : full_w) && resolution.y >= (max_h < full_h ? max_h : full_h))
      resolution.set(max_w, max_h);
  }
  renderResolutionUpdate();
  return true;
}

// --- Resolutions ---

void DisplayClass::renderResolutionUpdate() {
  densityResolution = ScaleByDensity(resolution, densityByte);
  // Lowers the density until both sides fit the texture limit, or until densityByte is no longer
  // above 127. A maxTextureSize of 0 means no limit is applied.
  while (maxTextureSize > 0 && densityByte > 127 &&
         (densityResolution.x > maxTextureSize || densityResolution.y > maxTextureSize)) {
    const int larger = resolution.x > resolution.y ? resolution.x : resolution.y;
    const uint8_t fit = DensityToByte(float(maxTextureSize) / float(larger));
    // Each pass lowers the byte by at least one. Without that, a rounded fit equal to the current
    // value would loop forever.
    densityByte = fit < densityByte - 1 ? fit : uint8_t(densityByte - 1);
    densityResolution = ScaleByDensity(resolution, densityByte);
  }
  renderResolution = densityResolution;
  // Without temporal upscaling, rendering stays at the density resolution.
  if (!(temporalSupported && featureLevel > 3 && temporalUpscaleOn)) return;
  if (temporalMode != 0) {
    // The scale is held to 0.5..1 and the sides are rounded, so 0.5 of 1921 gives 961.
    const float scale = temporalScale < 0.5f ? 0.5f : (temporalScale > 1 ? 1 : temporalScale);
    renderResolution.set(int(scale * densityResolution.x + 0.5f), int(scale * densityResolution.y + 0.5f));
    if (renderResolution.x < 1) renderResolution.x = 1;
    if (renderResolution.y < 1) renderResolution.y = 1;
    return;
  }
  // Half size rounded up, so an odd side of 1921 gives 961 and a side of 1 stays 1.
  renderResolution.set((densityResolution.x + 1) / 2, (densityResolution.y + 1) / 2);
}

void DisplayClass::density(float value) {
  const uint8_t b = DensityToByte(value);
  // Compared after conversion, so a change too small to alter the byte costs nothing.
  if (b == densityByte) return;
  densityByte = b;
  renderResolutionUpdate();
  // Called after the sizes are updated; the hook may be unset.
  if (releaseIdleTargets) releaseIdleTargets();
}

void DisplayClass::sync(bool on) {
  if (vsync == on) return;
  // Stored even without a device, since createDevice passes it on at creation.
  vsync = on;
  if (deviceReady) MetalSetVsync(on);
}

}  // namespace OV
