#include "platform/joysticks.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <vector>

namespace platform {

namespace {

// Cookies order the elements as a device lists them: buttons, then axes, then hats.
constexpr uint32_t kButtonCookie = 0x100, kAxisCookie = 0x400, kHatCookie = 0x800;
constexpr int kHatPositions = 8;

bool listening = false;
bool controllers = false;  // the game-controller subsystem was started here
JoystickListener listener;
std::map<SDL_JoystickID, SDL_Joystick*> open_devices;

uint32_t AxisUsage(int axis) {
  static constexpr uint32_t usages[] = {USAGE_X, USAGE_Y, USAGE_Z, USAGE_RX, USAGE_RY, USAGE_RZ};
  return axis < 6 ? usages[axis] : 0;
}

// The order the engine numbers axes in: the left stick, the right stick, the
// triggers. Raw devices list theirs as the driver does (an Xbox pad on Linux:
// X, Y, the left trigger, then the right stick), so a controller whose layout
// SDL knows has its axes put in this order; the rest follow as listed.
constexpr SDL_GameControllerAxis kEngineAxisOrder[] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
    SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};

// The device's axes (by SDL's joystick axis number) in the engine's order.
std::vector<int> AxisOrder(int index, int count) {
  std::vector<int> order;
  SDL_GameController* pad = SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
  if (pad) {
    for (SDL_GameControllerAxis axis : kEngineAxisOrder) {
      const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(pad, axis);
      if (bind.bindType != SDL_CONTROLLER_BINDTYPE_AXIS || bind.value.axis < 0 || bind.value.axis >= count) continue;
      if (std::find(order.begin(), order.end(), bind.value.axis) == order.end()) order.push_back(bind.value.axis);
    }
    SDL_GameControllerClose(pad);
  }
  for (int i = 0; i < count; ++i)
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  return order;
}

// SDL's hat bits as a position: 0 up, then clockwise; kHatPositions centred.
int32_t HatPosition(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 1;
    case SDL_HAT_RIGHT: return 2;
    case SDL_HAT_RIGHTDOWN: return 3;
    case SDL_HAT_DOWN: return 4;
    case SDL_HAT_LEFTDOWN: return 5;
    case SDL_HAT_LEFT: return 6;
    case SDL_HAT_LEFTUP: return 7;
    default: return kHatPositions;
  }
}

void Open(int index) {
  SDL_Joystick* joy = SDL_JoystickOpen(index);
  if (!joy) return;
  SDL_JoystickID id = SDL_JoystickInstanceID(joy);
  if (open_devices.count(id)) {
    SDL_JoystickClose(joy);  // opened twice: SDL counts references
    return;
  }
  open_devices[id] = joy;

  JoystickDevice device;
  device.device = id;
  const char* name = SDL_JoystickName(joy);
  device.product = name ? name : "";
  device.vendor_id = SDL_JoystickGetVendor(joy);
  device.product_id = SDL_JoystickGetProduct(joy);
  for (int i = 0, n = SDL_JoystickNumButtons(joy); i < n; ++i) {
    JoystickElement e;
    e.type = JOYSTICK_ELEMENT_BUTTON;
    e.usage = uint32_t(i + 1);
    e.cookie = kButtonCookie + uint32_t(i);
    e.physical_min = 0;
    e.physical_max = 1;
    e.logical_max = 1;
    device.elements.push_back(e);
  }
  const std::vector<int> axes = AxisOrder(index, SDL_JoystickNumAxes(joy));
  for (size_t i = 0; i < axes.size(); ++i) {
    JoystickElement e;
    e.type = JOYSTICK_ELEMENT_MISC;
    e.usage = AxisUsage(int(i));
    e.cookie = kAxisCookie + uint32_t(axes[i]);
    e.physical_min = SDL_JOYSTICK_AXIS_MIN;
    e.physical_max = SDL_JOYSTICK_AXIS_MAX;
    e.logical_max = SDL_JOYSTICK_AXIS_MAX;
    device.elements.push_back(e);
  }
  for (int i = 0, n = SDL_JoystickNumHats(joy); i < n; ++i) {
    JoystickElement e;
    e.type = JOYSTICK_ELEMENT_MISC;
    e.usage = USAGE_HAT;
    e.cookie = kHatCookie + uint32_t(i);
    e.physical_min = 0;
    e.physical_max = 315;
    e.logical_max = kHatPositions - 1;
    device.elements.push_back(e);
  }
  if (listener.added) listener.added(device);
}

void Close(SDL_JoystickID id) {
  auto it = open_devices.find(id);
  if (it == open_devices.end()) return;
  SDL_JoystickClose(it->second);
  open_devices.erase(it);
  if (listener.removed) listener.removed(id);
}

void Value(SDL_JoystickID id, uint32_t cookie, int32_t value) {
  if (!open_devices.count(id)) return;
  if (listener.value) listener.value(id, cookie, value);
}

}  // namespace

bool JoysticksOpen(const JoystickListener& l) {
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return false;
  // The controller database knows the axis layout of common pads.
  controllers = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  listener = l;
  listening = true;
  SDL_JoystickEventState(SDL_ENABLE);
  for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) Open(i);
  return true;
}

void JoysticksClose() {
  for (auto& [id, joy] : open_devices) SDL_JoystickClose(joy);
  open_devices.clear();
  listener = {};
  listening = false;
  if (controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  controllers = false;
}

void JoystickHandleEvent(const void* sdl_event) {
  if (!listening) return;
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
  switch (e.type) {
    case SDL_JOYDEVICEADDED: Open(e.jdevice.which); break;
    case SDL_JOYDEVICEREMOVED: Close(e.jdevice.which); break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      Value(e.jbutton.which, kButtonCookie + e.jbutton.button, e.jbutton.state == SDL_PRESSED ? 1 : 0);
      break;
    case SDL_JOYAXISMOTION: Value(e.jaxis.which, kAxisCookie + e.jaxis.axis, e.jaxis.value); break;
    case SDL_JOYHATMOTION: Value(e.jhat.which, kHatCookie + e.jhat.hat, HatPosition(e.jhat.value)); break;
    default: break;
  }
}

}  // namespace platform
