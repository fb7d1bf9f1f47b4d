// InputDevicesClass: the per-frame cycle of every input device (keyboard,
// mouse, joypads, touches, VR) and the frame's queue of input events. The frame
// calls update before the program's update and clear after drawing, so every
// "this frame" state lasts exactly one frame. One global, InputDevices.
#pragma once
#include <cstdint>

#include "engine/input/input_state.h"
#include "engine/memory/memc.h"

namespace OV {

class InputDevicesClass {
 public:
  void create();
  void activate(bool on);
  void update();
  void clear();
  void del();

  void addEvent(uint8_t state, uint8_t device, uint8_t index, uint8_t device_index = 0);
  // A joypad went: its events go, the events of joypads after it move down one number.
  void removeJoypadEvents(uint8_t joypad);

  Memc<InputEvent> events;
};
extern InputDevicesClass InputDevices;

}  // namespace OV
