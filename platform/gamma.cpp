/*
 * Converts between SDL's 16-bit gamma ramps and float tables, with 65535 standing for 1.0 both
 * ways. The capacity query is a trial read, and a failed read leaves the caller's tables
 * untouched.
 */
#include "platform/gamma.h"

#include <SDL.h>

#include "platform/sdl_window.h"

namespace platform {

static bool ReadRamp(Window* window, Uint16 (&r)[GammaTableSize], Uint16 (&g)[GammaTableSize],
                     Uint16 (&b)[GammaTableSize]) {
  return window && SDL_GetWindowGammaRamp(SdlWindow(window), r, g, b) == 0;
}

int GammaTableCapacity(Window* window) {
  Uint16 r[GammaTableSize], g[GammaTableSize], b[GammaTableSize];
  return ReadRamp(window, r, g, b) ? GammaTableSize : 0;
}

int GammaTablesRead(Window* window, float* red, float* green, float* blue, int capacity) {
  Uint16 r[GammaTableSize], g[GammaTableSize], b[GammaTableSize];
  if (capacity <= 0 || !ReadRamp(window, r, g, b)) return 0;
  // SDL fills whole ramps, so they are read into full-size local arrays and only the first n
  // entries are copied out.
  const int n = capacity < GammaTableSize ? capacity : GammaTableSize;
  for (int i = 0; i < n; ++i) {
    red[i] = r[i] / 65535.0f;
    green[i] = g[i] / 65535.0f;
    blue[i] = b[i] / 65535.0f;
  }
  return n;
}

bool GammaTablesSet(Window* window, const float* red, const float* green, const float* blue) {
  if (!window) return false;
  Uint16 r[GammaTableSize], g[GammaTableSize], b[GammaTableSize];
  // Values outside 0..1 are clamped before the cast, and adding 0.5 rounds to nearest: 0.5 becomes
  // 32768.
  auto to16 = [](float v) { return Uint16(v >= 1 ? 65535 : (v <= 0 ? 0 : int(v * 65535 + 0.5f))); };
  for (int i = 0; i < GammaTableSize; ++i) {
    r[i] = to16(red[i]);
    g[i] = to16(green[i]);
    b[i] = to16(blue[i]);
  }
  return SDL_SetWindowGammaRamp(SdlWindow(window), r, g, b) == 0;
}

}  // namespace platform
