// Joypads: every connected game controller as a Joypad record in the global
// list Joypads. Buttons have state bytes like keys (remapped per maker so an
// index means the same physical position on every controller), sticks and the
// hat switch become analogue values and a four-way pad, and every change is an
// input event (device 3, the logical button, the joypad's index).
//
// Map: logical buttons and families | Joypad | Joypads | device callbacks
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/memc.h"
#include "engine/memory/mems.h"

namespace platform {
struct JoystickDevice;
}

namespace OV {

// --- Logical buttons and families ---
enum JoypadButton : uint8_t {
  JB_A = 0, JB_B = 1, JB_X = 2, JB_Y = 3, JB_L1 = 4, JB_R1 = 5, JB_L2 = 6, JB_R2 = 7,
  JB_LTHUMB = 8, JB_RTHUMB = 9, JB_BACK = 10, JB_START = 11, JB_LSL = 12, JB_LSR = 13,
  JB_RSL = 14, JB_RSR = 15, JB_HOME = 16, JB_DPAD_LEFT = 17, JB_DPAD_RIGHT = 18,
  JB_DPAD_DOWN = 19, JB_DPAD_UP = 20,
};
inline constexpr int JoypadButtons = 21;
inline constexpr int JoypadHidButtons = 17;  // HID buttons 1..17 reach the button map

enum JoypadFamily : uint8_t { JOYPAD_GENERIC = 0, JOYPAD_NINTENDO = 1, JOYPAD_SONY = 2 };

const char* JoypadButtonName(uint8_t family, int button);        // "" out of range
const char16_t* JoypadButtonShortName(uint8_t family, int button);

// The logical button of each HID button (usage - 1) and the family of a
// controller by vendor and product; 255 drops the button.
struct JoypadMapping {
  uint8_t family;
  uint8_t map[JoypadHidButtons];
};
JoypadMapping JoypadMappingFor(uint16_t vendor, uint16_t product);

// --- Joypad ---
struct JoypadElement {
  enum Kind : uint8_t { HAT = 0, BUTTON = 1, AXIS = 2 };
  uint8_t kind = BUTTON;
  uint8_t index = 0;   // logical button or axis number
  uint32_t cookie = 0;
  int32_t threshold = 0;  // buttons: pressed above it; hats: the number of positions
  float scale = 1, offset = 0;
};

class Joypad {
 public:
  Joypad();

  void update();  // button auto-repeat
  void clear();   // end of frame
  void activate(bool on);
  void setDPad(int x, int y);

  bool on(int b) const { return (buttons[b] & 1) != 0; }

  int8_t pad_x = 0, pad_y = 0;  // y up is +1
  float left_x = 0, left_y = 0, right_x = 0, right_y = 0;
  float left_trigger = 0, right_trigger = 0;  // 0..1, from the fifth and sixth axes
  uint8_t buttons[JoypadButtons] = {};
  uint8_t index = 255;
  uint8_t family = JOYPAD_GENERIC;
  uint8_t last_pushed = 0;
  uint8_t button_map[JoypadHidButtons] = {};
  int32_t id = 0;
  float press_time[JoypadButtons];
  float repeat_time;
  Str name;
  Mems<JoypadElement> elements;  // sorted by cookie
  int32_t device = -1;

  // For the device callbacks.
  void value(const JoypadElement& e, int32_t v);
  const JoypadElement* findElement(uint32_t cookie) const;

 private:
  void press(int b);
  void releaseButton(int b);
};

// --- Joypads ---
class JoypadsClass {
 public:
  int elms() const { return list_.elms(); }
  Joypad& operator[](int i) const { return list_[i]; }

  Joypad& add(int32_t id, bool& added);
  void remove(int i);
  void update();
  void clear();
  void activate(bool on);
  void shut();
  Joypad* findDevice(int32_t device) const;  // from the last
  int32_t nextId() { return ++id_counter_; }
  bool managerOpen() const { return manager_open_; }
  void setManagerOpen(bool on) { manager_open_ = on; }

 private:
  void renumber();
  Memc<Joypad> list_;
  int32_t id_counter_ = 0;
  bool manager_open_ = false;
};
extern JoypadsClass Joypads;

// --- Device callbacks (the platform's joystick listener) ---
void InitJoypads();
void ShutJoypads();
void JoypadAdded(const platform::JoystickDevice& device);
void JoypadRemoved(int32_t device);
void JoypadInput(int32_t device, uint32_t cookie, int32_t value);

}  // namespace OV
