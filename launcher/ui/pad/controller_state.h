// The controller state the launcher page reads once per frame: which pad is
// in use, whether it (rather than the keyboard or the mouse) was used last,
// and its buttons, sticks and triggers. Built from the engine's joypads.
//
// Map: settings | ControllerState | per-frame calls | keyboard and mouse use
#pragma once
#include <cstdint>

namespace ivn::pad {

inline constexpr int kPadButtons = 21;  // engine numbering 0..20
inline constexpr int kButtonA = 0, kButtonB = 1, kButtonX = 2, kButtonY = 3, kButtonL1 = 4,
                     kButtonL2 = 6, kButtonR2 = 7, kButtonStart = 11, kDpadLeft = 17,
                     kDpadRight = 18, kDpadDown = 19, kDpadUp = 20;

// --- Settings ---
struct ControllerSettings {
  float cursor_speed = 1.0f;  // factor on the pointer's speed
  float dead_zone = 0.18f;    // stick values within it count as centred
};
const ControllerSettings& controllerSettings();  // filled once at first use

// --- State ---
struct ControllerState {
  int32_t device_id = 0;      // the engine joypad's id
  int32_t frame = -1;
  int32_t device_index = -1;  // -1: no device
  bool controller_mode = false;  // the pad, not the keyboard or mouse, was used last
  bool app_active = false;
  bool idle = true;   // no button held, both sticks within the dead zone
  bool ready = false; // idle at least once since the application became active
  uint8_t held[kPadButtons] = {};
  uint8_t pushed[kPadButtons] = {};    // this frame only
  uint8_t released[kPadButtons] = {};  // this frame only
  float left_x = 0, left_y = 0, right_x = 0, right_y = 0;  // -1..1, y up
  float left_trigger = 0, right_trigger = 0;               // 0..1
};

// --- Per frame ---
// Runs keyboardMouseUsed and updateControllerState for this frame (once per
// frame number however often it is called) and returns the published state.
const ControllerState& controllerState();

// The state machine itself, over the engine's joypad list: at most once per
// frame number.
const ControllerState& updateControllerState(uint32_t frame, bool keyboard_mouse_used, bool app_active);

// Forgets every device record, the chosen device and the controller mode.
void resetControllerState();

// --- Keyboard and mouse use ---
// True when this frame a key or mouse button was pushed, a wheel turned, or
// the mouse moved more than 2 pixels, not counting the cursor warps of the
// virtual mouse.
bool keyboardMouseUsed();
// Records that the virtual mouse moved the system cursor this frame (to where
// the engine's mouse now is).
void noteCursorWarp();

}  // namespace ivn::pad
