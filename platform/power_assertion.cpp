/*
 * Turns SDL's screen saver off and on again behind one flag, so repeated begins are undone by a
 * single end.
 */
#include "platform/power_assertion.h"

#include <SDL.h>

namespace platform {

static bool held = false;

bool StayAwakeBegin(StayAwakeMode) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_DisableScreenSaver();
  held = true;
  return true;
}

void StayAwakeEnd() {
  if (!held) return;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_EnableScreenSaver();
  held = false;
}

bool StayAwakeHeld() { return held; }

}  // namespace platform
