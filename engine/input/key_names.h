// The engine's key codes (Windows virtual-key numbering): the display name,
// the short name and the default character of every code, and the static map
// from physical position codes (0..127) to key codes used where the keyboard
// layout tells nothing.
#pragma once
#include <cstdint>

namespace OV {

enum KeyCode : uint8_t {
  KB_BACK = 8, KB_TAB = 9, KB_ENTER = 13, KB_SHIFT = 16, KB_CTRL = 17, KB_ALT = 18,
  KB_PAUSE = 19, KB_CAPS = 20, KB_ESC = 27, KB_SPACE = 32, KB_PGUP = 33, KB_PGDN = 34,
  KB_END = 35, KB_HOME = 36, KB_LEFT = 37, KB_UP = 38, KB_RIGHT = 39, KB_DOWN = 40,
  KB_PRINT = 44, KB_INS = 45, KB_DEL = 46, KB_0 = 48, KB_9 = 57, KB_A = 65, KB_Q = 81, KB_Z = 90,
  KB_LWIN = 91, KB_RWIN = 92, KB_MENU = 93, KB_NP0 = 96, KB_F1 = 112, KB_F4 = 115, KB_F12 = 123,
  KB_LSHIFT = 160, KB_RSHIFT = 161, KB_LCTRL = 162, KB_RCTRL = 163, KB_LALT = 164, KB_RALT = 165,
  KB_OEM_102 = 226,
};

const char* KeyName(uint8_t key);          // "" for codes without a name
const char16_t* KeyShortName(uint8_t key); // u"" for codes without a name
char16_t KeyDefaultChar(uint8_t key);      // 0 for codes without one

// The static position-code table (0 where it has no key).
extern const uint8_t StaticNativeKeys[128];

}  // namespace OV
