// Game controllers as the engine reads them: each connected controller is a
// device with a list of HID-like elements (buttons, axes, hat switches) keyed
// by a cookie, and every change of an element arrives as an integer value.
// Devices come and go through the event pump, on the main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum JoystickElementType : uint8_t {
  JOYSTICK_ELEMENT_MISC = 1,    // axes and hat switches (usage page 1)
  JOYSTICK_ELEMENT_BUTTON = 2,  // buttons (usage page 9, usage = number + 1)
};

// Generic desktop usages of the misc elements.
inline constexpr uint32_t USAGE_X = 48, USAGE_Y = 49, USAGE_Z = 50, USAGE_RX = 51, USAGE_RY = 52,
                          USAGE_RZ = 53, USAGE_HAT = 57;

struct JoystickElement {
  JoystickElementType type = JOYSTICK_ELEMENT_BUTTON;
  uint32_t usage = 0;
  uint32_t cookie = 0;
  int32_t physical_min = 0, physical_max = 0;
  int32_t logical_max = 0;  // hat switches: positions - 1
};

struct JoystickDevice {
  int32_t device = 0;  // stays the same while the controller is connected
  std::string product;
  uint16_t vendor_id = 0, product_id = 0;
  std::vector<JoystickElement> elements;
};

struct JoystickListener {
  void (*added)(const JoystickDevice& device) = nullptr;
  void (*removed)(int32_t device) = nullptr;
  void (*value)(int32_t device, uint32_t cookie, int32_t value) = nullptr;
};

// Opens the controllers already connected (reported through added) and
// listens for more; false when the joystick subsystem is not there.
bool JoysticksOpen(const JoystickListener& listener);
void JoysticksClose();  // closes every device; nothing is reported afterwards

// For the event pump: SDL's joystick events.
void JoystickHandleEvent(const void* sdl_event);

}  // namespace platform
