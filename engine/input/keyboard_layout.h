// The native key map: which engine key each physical key (position code 0..127)
// stands for under the current keyboard layout. Rebuilt at start-up and on
// every layout change; key events use it from the next event on.
#pragma once
#include <cstdint>

namespace OV {

extern uint8_t NativeKeyMap[128];

// The character a physical key types with no modifier (0), Shift (1) or the
// right Alt key (2); 0 when it types none. Null: the layout gives no data.
using KeyTranslator = char16_t (*)(int code, int modifier);

// Builds NativeKeyMap through the translator; without one, the static table.
void MapKeyboardLayout(KeyTranslator translate);
// Through the system's current layout (the static table when it has none).
void MapSystemKeyboardLayout();

}  // namespace OV
