// The state byte of every key and button, and the input event record that the
// devices append, in order, as their states change.
#pragma once
#include <cstdint>

namespace OV {

enum InputStateBits : uint8_t {
  INPUT_ON = 1,         // held down
  INPUT_PUSHED = 2,     // pushed in this frame
  INPUT_RELEASED = 4,   // released in this frame
  INPUT_DOUBLE = 8,     // this push came soon after the previous push of the same button
  INPUT_TAPPED = 16,    // released soon after its push without moving (mouse)
  INPUT_FIRST = 32,     // a key's first push
  INPUT_REPEAT = 64,    // an auto-repeat in this frame
  INPUT_KEPT = 128,     // kept across frames like INPUT_ON
};

enum InputDevice : uint8_t {
  INPUT_KEYBOARD = 1,
  INPUT_MOUSE = 2,
  INPUT_JOYPAD = 3,
};

// 12 bytes: the bits the change produced, the device, the key or button, the
// joypad number (else 0) and two values (0 for keys and buttons).
struct InputEvent {
  uint8_t state = 0;
  uint8_t device = 0;
  uint8_t index = 0;
  uint8_t device_index = 0;
  float value[2] = {0, 0};
};
static_assert(sizeof(InputEvent) == 12, "input events are 12-byte records");

}  // namespace OV
