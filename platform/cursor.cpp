/*
 * Keeps one cached desktop location of the cursor and passes visibility, shape and grab requests
 * to SDL. The system is asked for the location only while none has been recorded; after that,
 * noted movements and warps replace it.
 */
#include "platform/cursor.h"

#include <SDL.h>

#include "platform/sdl_window.h"
#include "platform/window.h"

namespace platform {

static bool location_known = false;
static int location_x = 0, location_y = 0;
static bool follows = true;
static SDL_Cursor* arrow = nullptr;

void CursorLocation(int& x, int& y) {
  if (!location_known && SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_GetGlobalMouseState(&location_x, &location_y);
    location_known = true;
  }
  x = location_x;
  y = location_y;
}

void CursorNoteLocation(int x, int y) {
  location_x = x;
  location_y = y;
  location_known = true;
}

void CursorWarp(int x, int y) {
  // Recorded before the move, so a CursorLocation call straight after a warp gives the target.
  CursorNoteLocation(x, y);
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (SDL_WarpMouseGlobal(x, y) == 0) return;
  // The desktop-wide warp was refused, so move within the main window: with its content at 100,50
  // a target of 130,90 becomes 30,40.
  Window* window = MainWindow();
  if (!window) return;
  WindowRect r = WindowContent(window);
  SDL_WarpMouseInWindow(SdlWindow(window), x - r.x, y - r.y);
}

bool CursorShown() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return true;
  return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void CursorShow(bool show) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void CursorSetArrow() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // Made at first use and kept, because SDL goes on using the cursor it was given.
  if (!arrow) arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  if (arrow) SDL_SetCursor(arrow);
}

void CursorSetNative(void* native_cursor) {
  if (native_cursor && SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetCursor(static_cast<SDL_Cursor*>(native_cursor));
}

void* CursorSystemShape(CursorShape shape) {
  static SDL_Cursor* made[6] = {};
  // Indexed by the value of CursorShape, so both lists must keep the same order: OpenHand is 3 and
  // takes SIZEALL.
  static constexpr SDL_SystemCursor kinds[6] = {SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_IBEAM,
                                                SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_SIZEALL,
                                                SDL_SYSTEM_CURSOR_SIZEWE,    SDL_SYSTEM_CURSOR_SIZENS};
  const int i = int(shape);
  if (i < 0 || i >= 6 || !SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  // A failed creation stays null and is tried again at the next call.
  if (!made[i]) made[i] = SDL_CreateSystemCursor(kinds[i]);
  return made[i];
}

void CursorFollowMouse(bool follow) {
  if (follows == follow) return;
  follows = follow;
  Window* window = MainWindow();
  if (window) SDL_SetWindowMouseGrab(SdlWindow(window), follow ? SDL_FALSE : SDL_TRUE);
}

bool CursorFollowsMouse() { return follows; }

bool LeftMouseButtonDown() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

}  // namespace platform
