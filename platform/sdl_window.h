// Inside platform/ only: a window handle is the SDL window it stands for.
#pragma once
#include <SDL.h>

#include "platform/window.h"

namespace platform {

inline SDL_Window* SdlWindow(Window* window) { return reinterpret_cast<SDL_Window*>(window); }

}  // namespace platform
