/*
 * Passes display mode and full-screen requests to SDL and turns its result codes into booleans; a
 * null window gives false.
 */
#include "platform/full_screen.h"

#include <SDL.h>

#include "platform/sdl_window.h"

namespace platform {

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
  return SDL_SetWindowDisplayMode(SdlWindow(window), &mode) == 0;
}

bool WindowFullScreen(Window* window) {
  return window && (SDL_GetWindowFlags(SdlWindow(window)) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool WindowSetFullScreen(Window* window, bool on) {
  // The plain full-screen flag is needed: the desktop variant would ignore the mode chosen through
  // MainDisplaySetMode.
  return window && SDL_SetWindowFullscreen(SdlWindow(window), on ? SDL_WINDOW_FULLSCREEN : 0) == 0;
}

}  // namespace platform
