#include "platform/application.h"

#include <SDL.h>

#include <cstdlib>

#include "platform/x11_errors.h"

namespace platform {

static bool started = false;
static bool headless_driver = false;

static bool DisplayNamed() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

static bool StartWith(const char* driver) {
  if (driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK) == 0) return true;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK);
  return false;
}

bool ApplicationStart(bool headless) {
  if (started) return true;
  // A signal must end the process as for any program; SDL would turn it into a
  // quit event that a hung frame never reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Closing the window is a request the engine answers, never a quit of its own.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Controllers keep reporting while another window has the focus; the engine
  // itself releases them on deactivation.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

  const bool want_headless = headless || !DisplayNamed();
  if (!want_headless && StartWith(nullptr)) {
    started = true;
    headless_driver = false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && !SDL_strcmp(driver, "x11")) PassOverWindowManagerRaces();
    return true;
  }
  if (StartWith("offscreen") || StartWith("dummy")) {
    started = true;
    headless_driver = true;
    return true;
  }
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  return false;
}

void ApplicationStop() {
  if (!started) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK);
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  started = false;
  headless_driver = false;
}

bool ApplicationStarted() { return started; }
bool ApplicationHeadless() { return headless_driver; }

const char* VideoDriverName() {
  if (!started) return "";
  const char* name = SDL_GetCurrentVideoDriver();
  return name ? name : "";
}

}  // namespace platform
