// Physical key codes. The engine numbers physical keys by the position codes of
// the reference keyboard (0 'A', 1 'S', ... 126 up arrow; 0..127); this file
// converts SDL's scancodes (USB usages) to those codes and back.
#pragma once

namespace platform {

inline constexpr int KEY_CODE_NONE = -1;

int KeyCodeFromScancode(int scancode);  // KEY_CODE_NONE for keys without a code
int ScancodeFromKeyCode(int code);      // 0 (SDL's unknown) for codes without a key

// Device-dependent modifier flag bits, as the modifier-changed events carry them.
inline constexpr unsigned MOD_LEFT_CONTROL = 0x1;
inline constexpr unsigned MOD_LEFT_SHIFT = 0x2;
inline constexpr unsigned MOD_RIGHT_SHIFT = 0x4;
inline constexpr unsigned MOD_LEFT_COMMAND = 0x8;
inline constexpr unsigned MOD_RIGHT_COMMAND = 0x10;
inline constexpr unsigned MOD_LEFT_ALT = 0x20;
inline constexpr unsigned MOD_RIGHT_ALT = 0x40;
inline constexpr unsigned MOD_RIGHT_CONTROL = 0x2000;
inline constexpr unsigned MOD_CAPS_LOCK = 0x10000;

// The flags above from SDL's modifier state (SDL_Keymod); the system keys
// (Super/Windows) stand for the command keys.
unsigned ModifierFlagsFromSdl(unsigned sdl_mod);
bool IsModifierScancode(int scancode);

}  // namespace platform
