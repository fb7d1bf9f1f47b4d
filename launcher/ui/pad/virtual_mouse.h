// The gamepad's virtual mouse: the left stick moves the system cursor, A
// clicks, X right-clicks, B goes back, the right stick scrolls smoothly and
// the d-pad pages with key repeat. It runs once per frame inside the page's
// tick, and drives the page's document context through PadPointerTarget.
//
// The pointer is kept in context pixels; the engine's mouse position (window
// points) is multiplied by the window's backing scale before it is compared
// or adopted, and divided by it before the system cursor is moved.
//
// Map: the context the pad drives | the button machine | the frame step
#pragma once
#include <cstdint>

#include "launcher/ui/pad/controller_state.h"

namespace Rml {
class Context;
}

namespace ivn::pad {

// --- The context the pad drives ---
// Mouse input of a document context: buttons 0 left and 1 right, positions in
// context pixels, a vertical wheel delta in steps. No modifiers. The document
// context itself is where the controller keyboard types.
class PadPointerTarget {
 public:
  virtual ~PadPointerTarget() = default;
  virtual Rml::Context* documentContext() = 0;
  virtual void mouseMove(int x, int y) = 0;
  virtual void mouseButtonDown(int button) = 0;
  virtual void mouseButtonUp(int button) = 0;
  virtual void mouseWheel(float delta) = 0;
};

// --- The button machine ---
struct VirtualMouseInput {
  bool active = false;
  int32_t device_id = 0;
  bool a_held = false, a_pushed = false, a_released = false;
  bool x_held = false, x_pushed = false, x_released = false;
  bool b_held = false, b_pushed = false;
};

enum VirtualMouseEvent : uint8_t { kLeftDown = 0, kLeftUp = 1, kRightDown = 2, kRightUp = 3 };

struct VirtualMouseEvents {
  bool left_down = false, left_up = false, right_down = false, right_up = false;
  bool back = false, release_all = false;
  uint8_t events[4] = {};
  int count = 0;
};

struct PadButtonMachine {
  bool active = false, armed = false;
  bool left_down = false, right_down = false;
  bool b_held_last = false;
  int32_t device_id = 0;
};

VirtualMouseEvents padButtonsToMouse(PadButtonMachine& machine, const VirtualMouseInput& input);
// Release-all first moves the pointer far outside every element, so that the
// button-ups that follow click nothing.
void padApplyMouseEvents(PadPointerTarget& context, const VirtualMouseEvents& events);

// --- The frame step ---
// Returns true when B asked to go back (the caller closes the top menu).
bool padVirtualMouseStep(PadPointerTarget* context, const ControllerState& state, bool controller_mode,
                         bool suspended);
// Closes the controller keyboard, releases held virtual buttons off the page
// and forgets the context.
void padMouseShutdown(PadPointerTarget* context);

// The pointer (context pixels) and the pending wheel steps, for tests and the
// page's diagnostics.
float padPointerX();
float padPointerY();
float padWheelAccumulator();

// The pointer's speed in pixels per second for a stick value, before the
// frame delta and the speed factor.
float padStickSpeed(float value, float dead_zone, float full_speed);

}  // namespace ivn::pad
