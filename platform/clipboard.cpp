/*
 * Moves text to and from SDL's clipboard under one counted hold on the video subsystem;
 * clipboard_open records that hold, so a repeated open or close leaves SDL's count alone.
 */
#include "platform/clipboard.h"

#include <SDL.h>

namespace platform {

static bool clipboard_open = false;

bool ClipboardOpen() {
  if (clipboard_open) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  clipboard_open = true;
  return true;
}

void ClipboardClose() {
  if (!clipboard_open) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  clipboard_open = false;
}

bool ClipboardAvailable() { return clipboard_open; }

bool ClipboardSetText(const char* utf8) {
  if (!clipboard_open) return false;
  return SDL_SetClipboardText(utf8 ? utf8 : "") == 0;
}

std::string ClipboardGetText() {
  if (!clipboard_open || !SDL_HasClipboardText()) return {};
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string out(text);
  // SDL allocated the text for the caller, so it is freed once copied.
  SDL_free(text);
  return out;
}

}  // namespace platform
