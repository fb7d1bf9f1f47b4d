/*
 * Reports display sizes and modes through SDL, with fixed fallbacks while its video subsystem is
 * not running. Display ids are SDL's display indices, so ids from ActiveDisplays can go straight
 * into DisplayModes.
 */
#include "platform/screens.h"

#include <SDL.h>

namespace platform {

bool MainScreenSize(int& w, int& h) {
  w = h = 0;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return false;
  w = mode.w;
  h = mode.h;
  return true;
}

bool MainScreenWorkArea(ScreenRect& area) {
  area = {};
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_Rect r;
  // The full bounds stand in when the usable ones can't be had; the area may then include panels.
  if (SDL_GetDisplayUsableBounds(0, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0) return false;
  area = {r.x, r.y, r.w, r.h};
  return true;
}

float MainScreenBackingScale() {
  // SDL tells the pixel density only through a window; points are pixels on a
  // screen without one of our windows.
  return 1;
}

int ActiveDisplays(int* ids, int max) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  int n = SDL_GetNumVideoDisplays();
  if (n < 0) return 0;
  if (n > max) n = max;
  for (int i = 0; i < n; ++i) ids[i] = i;
  return n;
}

int MainDisplayId() { return 0; }

int DisplayModes(int id, DisplayModeSize* out, int max) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return -1;
  int n = SDL_GetNumDisplayModes(id);
  if (n < 0) return -1;
  int kept = 0;
  // The limit counts kept modes, so an unreadable one leaves no gap in out and uses up no place.
  for (int i = 0; i < n && kept < max; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(id, i, &mode) != 0) continue;
    out[kept++] = {mode.w, mode.h};
  }
  return kept;
}

}  // namespace platform
