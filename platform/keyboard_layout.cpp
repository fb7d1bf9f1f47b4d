#include "platform/keyboard_layout.h"

#include <SDL.h>

#include "platform/key_codes.h"

namespace platform {

bool KeyboardLayoutAvailable() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

char16_t TranslateKey(int code, KeyTranslateModifier modifier) {
  if (!KeyboardLayoutAvailable() || modifier != TRANSLATE_PLAIN) return 0;
  int scancode = ScancodeFromKeyCode(code);
  if (scancode == SDL_SCANCODE_UNKNOWN) return 0;
  SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
  // Keycodes of printable keys are the character itself; the others carry the
  // scancode mask. Only units of the basic plane are characters here.
  if (key & SDLK_SCANCODE_MASK) return 0;
  if (key < 0x20 || key == 0x7F || key > 0xFFFF) return 0;
  return char16_t(key);
}

std::string KeyName(int code) {
  if (!KeyboardLayoutAvailable()) return {};
  int scancode = ScancodeFromKeyCode(code);
  if (scancode == SDL_SCANCODE_UNKNOWN) return {};
  const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(SDL_Scancode(scancode)));
  return name ? name : "";
}

}  // namespace platform
