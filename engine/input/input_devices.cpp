/*
 * Drives the keyboard, mouse, joypads, touches and VR as one unit and owns the queue that their
 * changes go into. The devices append to events through addEvent, and clear empties that queue
 * together with their one-frame states. Joypads are updated and cleared only while the application
 * is active.
 */
#include "engine/input/input_devices.h"

#include "engine/input/input_host.h"
#include "engine/input/joypad.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/input/touch.h"
#include "engine/input/virtual_reality.h"
#include "engine/misc/init_step_log.h"

namespace OV {

InputDevicesClass InputDevices;

void InputDevicesClass::create() {
  LogInitStep("InputDevicesClass.create");
  Keyboard.create();
  Mouse.create();
  InitJoypads();
  if (InputAppActive()) activate(true);
}

void InputDevicesClass::activate(bool on) {
  Keyboard.activate(on);
  Mouse.acquire();
  Joypads.activate(on);
}

void InputDevicesClass::update() {
  Keyboard.update();
  Mouse.update();
  if (InputAppActive()) Joypads.update();
  Touches.update();
  VR.update();
}

void InputDevicesClass::clear() {
  events.clear();
  Keyboard.clear();
  Mouse.clear();
  if (InputAppActive()) Joypads.clear();
  Touches.clear();
}

void InputDevicesClass::del() {
  ShutJoypads();
  Mouse.del();
  Keyboard.del();
  VR.shut();
}

void InputDevicesClass::addEvent(uint8_t state, uint8_t device, uint8_t index, uint8_t device_index) {
  InputEvent& e = events.New();
  e.state = state;
  e.device = device;
  e.index = index;
  e.device_index = device_index;
  e.value[0] = e.value[1] = 0;
}

void InputDevicesClass::removeJoypadEvents(uint8_t joypad) {
  // Runs from the end, so a removal never shifts an entry that is still to be visited. When joypad
  // 1 goes, an event of joypad 2 becomes one of joypad 1.
  for (int i = events.elms() - 1; i >= 0; --i) {
    InputEvent& e = events[i];
    if (e.device != INPUT_JOYPAD) continue;
    if (e.device_index == joypad)
      events.remove(i, true);
    else if (e.device_index > joypad)
      --e.device_index;
  }
}

}  // namespace OV
