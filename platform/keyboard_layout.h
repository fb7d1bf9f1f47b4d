// The current keyboard layout: the character a physical key (engine position
// code 0..127) types, and the layout's key names.
#pragma once
#include <string>

namespace platform {

enum KeyTranslateModifier { TRANSLATE_PLAIN = 0, TRANSLATE_SHIFT = 1, TRANSLATE_RIGHT_ALT = 2 };

// False when no layout data is there (no video subsystem).
bool KeyboardLayoutAvailable();
// The first UTF-16 unit the key types with the modifier, 0 when it types none
// or the layout data does not tell (this system reports only the plain layer).
char16_t TranslateKey(int code, KeyTranslateModifier modifier);
// The layout's name for the key (UTF-8), empty when it has none.
std::string KeyName(int code);

}  // namespace platform
