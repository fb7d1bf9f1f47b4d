/*
 * Builds fresh lists from SDL's numbered displays and modes at each call; both are empty while the
 * video subsystem is down.
 */
#include "platform/displays.h"

#include <SDL.h>

namespace platform {

std::vector<DisplayInfo> ListDisplays(int max_count) {
  std::vector<DisplayInfo> out;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return out;
  int n = SDL_GetNumVideoDisplays();
  // The limit counts displays kept, not numbers tried, so one with unreadable bounds takes no
  // place.
  for (int i = 0; i < n && int(out.size()) < max_count; ++i) {
    DisplayInfo info;
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    info.x = r.x, info.y = r.y, info.w = r.w, info.h = r.h;
    if (SDL_GetDisplayUsableBounds(i, &r) != 0) r = {info.x, info.y, info.w, info.h};
    info.work_x = r.x, info.work_y = r.y, info.work_w = r.w, info.work_h = r.h;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(i, &mode) == 0) info.current = {mode.w, mode.h, mode.refresh_rate};
    const char* name = SDL_GetDisplayName(i);
    info.name = name ? name : "";
    // The far edges are exclusive: a display 1920 wide at x = -1920 ends at 0 and is not primary,
    // while one starting at 0,0 is.
    info.primary = info.x <= 0 && info.y <= 0 && info.x + info.w > 0 && info.y + info.h > 0;
    out.push_back(info);
  }
  return out;
}

std::vector<DisplayMode> ListDisplayModes(int display) {
  std::vector<DisplayMode> out;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return out;
  int n = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) == 0) out.push_back({mode.w, mode.h, mode.refresh_rate});
  }
  return out;
}

}  // namespace platform
