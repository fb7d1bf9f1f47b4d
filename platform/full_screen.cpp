#include "platform/full_screen.h"

#include <SDL.h>

namespace platform {

static SDL_Window* Sdl(Window* window) { return reinterpret_cast<SDL_Window*>(window); }

bool MainDisplayMode(int& w, int& h) {
  SDL_DisplayMode mode;
  if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetCurrentDisplayMode(0, &mode) != 0) return false;
  w = mode.w, h = mode.h;
  return true;
}

bool MainDisplaySetMode(Window* window, int w, int h, int refresh) {
  if (!window) return false;
  SDL_DisplayMode mode{};
  mode.w = w, mode.h = h, mode.refresh_rate = refresh;
  return SDL_SetWindowDisplayMode(Sdl(window), &mode) == 0;
}

bool WindowFullScreen(Window* window) {
  return window && (SDL_GetWindowFlags(Sdl(window)) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool WindowSetFullScreen(Window* window, bool on) {
  return window && SDL_SetWindowFullscreen(Sdl(window), on ? SDL_WINDOW_FULLSCREEN : 0) == 0;
}

}  // namespace platform
