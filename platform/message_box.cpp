// Modal alerts through SDL2's message box, which draws its own window on X11 or
// Wayland and needs no window of the program.
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

namespace {

bool DisplayNamed() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

Uint32 LevelFlags(int level) {
  switch (level) {
    case MESSAGE_BOX_INFO: return SDL_MESSAGEBOX_INFORMATION;
    case MESSAGE_BOX_WARNING: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_ERROR;
  }
}

}  // namespace

int ShowMessageBox(const char* title, const char* text, int level, const char* const* buttons,
                   int button_count) {
  if (!DisplayNamed()) return -1;
  static const char* const ok_button[] = {"OK"};
  if (!buttons || button_count <= 0) {
    buttons = ok_button;
    button_count = 1;
  }

  bool started_video = false;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    // Started only for the alert: SDL's own SIGINT/SIGTERM handlers would turn those
    // signals into quit events nobody reads, and an alert must not make the process
    // unkillable.
    const char* hint = SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    std::string saved_hint = hint ? hint : "";
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (hint)
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, saved_hint.c_str());
    else
      SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    if (!started) return -1;
    started_video = true;
  }

  std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(button_count));
  for (int i = 0; i < button_count; ++i) {
    Uint32 flags = 0;
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (i == button_count - 1) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data[size_t(i)] = SDL_MessageBoxButtonData{flags, i, buttons[i] ? buttons[i] : ""};
  }
  SDL_MessageBoxData box{};
  box.flags = LevelFlags(level) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = nullptr;
  box.title = title ? title : "";
  box.message = text ? text : "";
  box.numbuttons = button_count;
  box.buttons = data.data();

  int pressed = -1;
  bool shown = SDL_ShowMessageBox(&box, &pressed) == 0;
  if (started_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (!shown || pressed < 0 || pressed >= button_count) return -1;
  return pressed;
}

bool ShowErrorMessageBox(const char* title, const char* text) {
  static const char* const ok_button[] = {"OK"};
  return ShowMessageBox(title, text, MESSAGE_BOX_ERROR, ok_button, 1) >= 0;
}

}  // namespace platform
