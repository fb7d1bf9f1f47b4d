// The virtual mouse step: activity, the button machine, pointer motion with a
// dead zone and a squared speed curve, the cursor warp, smooth right-stick
// scrolling and d-pad paging with key repeat.
//
// Map: state | the button machine | applying events | motion and scrolling |
//      padVirtualMouseStep | shutdown
#include "launcher/ui/pad/virtual_mouse.h"

#include <algorithm>
#include <cmath>

#include "engine/app/frame_services.h"
#include "engine/input/input_host.h"
#include "engine/input/mouse.h"
#include "engine/misc/time.h"
#include "launcher/ui/pad/controller_keyboard.h"

namespace ivn::pad {

namespace {

constexpr float kPointerSpeed = 900;    // pixels per second at full deflection
constexpr float kScrollSpeed = 18;      // wheel steps per second at full deflection
// At a speed factor of 1 the pointer thus moves at most 900 * 0.05 = 45 pixels in a frame, even
// after a long stall.
constexpr float kMaxDelta = 0.05f;      // longer frames move no further
constexpr float kWheelPiece = 0.1f;     // smallest wheel delta delivered
constexpr double kPageDelay = 0.4;      // first page repeat
constexpr double kPageInterval = 0.09;  // then this often
constexpr int kOffPage = -1000;

// --- State ---

struct VirtualMouse {
  PadPointerTarget* context = nullptr;
  PadButtonMachine machine;
  // Kept as floats so that slow motion adds up over frames instead of being rounded away.
  float x = 0, y = 0;                // context pixels
  int real_x = -1, real_y = -1;      // the engine mouse seen last, context pixels
  float wheel = 0;
  int page_direction = 0;
  double next_repeat = 0;
};
VirtualMouse vm;

void ReleaseHeld(PadButtonMachine& m, VirtualMouseEvents& e) {
  if (m.left_down) {
    e.left_up = true;
    e.events[e.count++] = kLeftUp;
  }
  if (m.right_down) {
    e.right_up = true;
    e.events[e.count++] = kRightUp;
  }
  // Must be read before the flags are cleared. It makes padApplyMouseEvents take the pointer off
  // the page first, so the ups do not click.
  e.release_all = m.left_down || m.right_down;
  m.left_down = m.right_down = false;
}

void Push(VirtualMouseEvents& e, uint8_t event) {
  e.events[e.count++] = event;
  if (event == kLeftDown) e.left_down = true;
  else if (event == kLeftUp) e.left_up = true;
  else if (event == kRightDown) e.right_down = true;
  else e.right_up = true;
}

// One pad button driving one virtual button: a press gives a down, a release
// an up, a press and release within a frame a click, a release and a new
// press within a frame an up and a down.
void DriveButton(bool& down, bool held, bool pushed, bool released, uint8_t down_event, uint8_t up_event,
                 VirtualMouseEvents& e) {
  if ((held && !released) || !down) {
    // Held alone is enough for a down, so a press whose pushed flag was not seen still registers.
    if ((!down && held) || pushed) {
      if (down) Push(e, up_event);
      Push(e, down_event);
      down = true;
    }
  } else {
    Push(e, up_event);
    down = false;
    if (held || pushed) {
      Push(e, down_event);
      down = true;
    }
  }
  // A tap that is already over gets its up in the same frame; without this the virtual button
  // would stay down.
  if (!held && down) {
    Push(e, up_event);
    down = false;
  }
}

}  // namespace

// --- The button machine ---

VirtualMouseEvents padButtonsToMouse(PadButtonMachine& m, const VirtualMouseInput& in) {
  VirtualMouseEvents e;
  // Losing activity, gaining it and changing pads all release what is held and disarm. When still
  // active, the call goes on to the arming check in the same frame.
  if (!in.active || !m.active || m.device_id != in.device_id) {
    ReleaseHeld(m, e);
    m.armed = false;
    m.b_held_last = false;
    m.active = in.active;
    m.device_id = in.device_id;
    if (!in.active) return e;
  }
  if (!m.armed) {
    // A, X and B must all be up once, and the arming frame itself gives no events. A button still
    // held from before the pad took over therefore does not click.
    m.armed = !(in.a_held || in.a_pushed || in.x_held || in.x_pushed || in.b_held || in.b_pushed);
    return e;
  }
  // B comes before A and X: their presses in this frame are dropped and held buttons are released
  // without a click. Disarming keeps a held B from going back again.
  if (in.b_pushed || (in.b_held && !m.b_held_last)) {
    ReleaseHeld(m, e);
    e.back = true;
    m.armed = false;
    m.b_held_last = in.b_held;
    return e;
  }
  DriveButton(m.left_down, in.a_held, in.a_pushed, in.a_released, kLeftDown, kLeftUp, e);
  DriveButton(m.right_down, in.x_held, in.x_pushed, in.x_released, kRightDown, kRightUp, e);
  m.b_held_last = in.b_held;
  return e;
}

// --- Applying events ---

void padApplyMouseEvents(PadPointerTarget& context, const VirtualMouseEvents& e) {
  if (e.release_all) context.mouseMove(kOffPage, kOffPage);
  for (int i = 0; i < e.count; ++i) {
    switch (e.events[i]) {
      case kLeftDown: context.mouseButtonDown(0); break;
      case kLeftUp: context.mouseButtonUp(0); break;
      case kRightDown: context.mouseButtonDown(1); break;
      case kRightUp: context.mouseButtonUp(1); break;
      default: break;
    }
  }
}

// --- Motion and scrolling ---

float padStickSpeed(float s, float dead_zone, float full_speed) {
  // The clamp keeps the divisor below at 0.5 or more. Example with dead zone 0.18 and full speed
  // 900: a value of 0.59 gives t = 0.41 / 0.82 = 0.5, squared 0.25, so 225 pixels per second.
  float dz = std::clamp(dead_zone, 0.0f, 0.5f);
  if (!std::isfinite(s) || std::fabs(s) <= dz) return 0;
  float t = std::min((std::fabs(s) - dz) / (1 - dz), 1.0f);
  float speed = t * t * full_speed;
  return s < 0 ? -speed : speed;
}

namespace {

float FrameDelta() {
  double d = OV::Time.delta;
  // Written as a negation so that NaN gives 0 too.
  if (!(d > 0)) return 0;
  return float(std::min(d, double(kMaxDelta)));
}

float Scale() {
  float s = OV::BackingScale();
  // The result is used as a divisor, so zero and unusable values become 1.
  return std::isfinite(s) && s > 0 ? s : 1.0f;
}

// Clears the accumulator, so a caller must put the pending amount into delta or it is lost.
void Wheel(float delta) {
  if (vm.context) vm.context->mouseWheel(delta);
  vm.wheel = 0;
}

void FlushWheel() {
  // Small amounts wait until they reach a piece. At 0.075 steps a frame, every second frame
  // delivers 0.15.
  if (std::fabs(vm.wheel) >= kWheelPiece) Wheel(vm.wheel);
}

void PageScroll(const ControllerState& s) {
  const bool down = s.held[kDpadDown] || s.pushed[kDpadDown];
  const bool up = s.held[kDpadUp] || s.pushed[kDpadUp];
  // Down is positive; both directions held together cancel out and stop the repeat.
  const int direction = (down ? 1 : 0) - (up ? 1 : 0);
  const double now = OV::Time.app_time;
  if (direction == 0) {
    vm.page_direction = 0;
    FlushWheel();
    return;
  }
  if (s.pushed[kDpadDown] || s.pushed[kDpadUp] || direction != vm.page_direction) {
    vm.page_direction = direction;
    // A press pages at once, then after 0.4 s, then every 0.09 s. The next time counts from now,
    // so a late frame gives one step and no burst to catch up.
    vm.next_repeat = now + kPageDelay;
    Wheel(float(direction) + vm.wheel);
    return;
  }
  if (now < vm.next_repeat) {
    FlushWheel();
    return;
  }
  vm.next_repeat = now + kPageInterval;
  Wheel(float(direction) + vm.wheel);
}

void ResetContextState() {
  vm.machine = PadButtonMachine();
  vm.wheel = 0;
  vm.next_repeat = 0;
  vm.page_direction = 0;
  // No mouse position inside the window equals -1, so the next active step adopts the real cursor
  // position.
  vm.real_x = vm.real_y = -1;
}

}  // namespace

// --- padVirtualMouseStep ---

bool padVirtualMouseStep(PadPointerTarget* context, const ControllerState& s, bool controller_mode,
                         bool suspended) {
  if (!context) return false;
  if (context != vm.context) {
    ResetContextState();
    vm.context = context;
  }
  bool active = controller_mode && !suspended && s.app_active && s.ready && s.device_index >= 0;
  // Runs in inactive frames too. When the keyboard takes the pad, the machine below sees an
  // inactive input and releases any held button off the page.
  if (controllerKeyboardStep(context->documentContext(), s, active)) active = false;

  VirtualMouseInput in;
  in.active = active;
  in.device_id = s.device_id;
  in.a_held = s.held[kButtonA];
  in.a_pushed = s.pushed[kButtonA];
  in.a_released = s.released[kButtonA];
  in.x_held = s.held[kButtonX];
  in.x_pushed = s.pushed[kButtonX];
  in.x_released = s.released[kButtonX];
  in.b_held = s.held[kButtonB];
  in.b_pushed = s.pushed[kButtonB];
  const VirtualMouseEvents events = padButtonsToMouse(vm.machine, in);

  if (!active) {
    // Even an inactive step can carry button-ups for what was held, and the page must get them.
    padApplyMouseEvents(*context, events);
    vm.wheel = 0;
    vm.next_repeat = 0;
    vm.page_direction = 0;
    return false;
  }

  // The mouse and the pad share one pointer: a real move takes it along.
  const float scale = Scale();
  const int real_x = int(std::lround(float(OV::Mouse.window_pixel.x) * scale));
  const int real_y = int(std::lround(float(OV::Mouse.window_pixel.y) * scale));
  // The stored position was read after the last warp, so a difference means something else moved
  // the mouse. Otherwise x and y keep their fractions.
  if (real_x != vm.real_x || real_y != vm.real_y) {
    vm.x = float(real_x);
    vm.y = float(real_y);
  }

  const ControllerSettings& cs = controllerSettings();
  const float dt = FrameDelta() * cs.cursor_speed;
  vm.x += padStickSpeed(s.left_x, cs.dead_zone, kPointerSpeed) * dt;
  // Subtracted because the stick's y points up and the page's y points down.
  vm.y -= padStickSpeed(s.left_y, cs.dead_zone, kPointerSpeed) * dt;
  const OV::VecI2 size = OV::InputResolution();
  // The inner max keeps the upper bound from falling below 0 for an empty window, which std::clamp
  // does not allow.
  vm.x = std::clamp(vm.x, 0.0f, float(std::max(size.x - 1, 0)));
  vm.y = std::clamp(vm.y, 0.0f, float(std::max(size.y - 1, 0)));

  if (vm.x != float(real_x) || vm.y != float(real_y)) {
    const OV::VecI2 points(int(vm.x / scale), int(vm.y / scale));
    OV::Mouse.pos(OV::PixelToScreen(points));
    noteCursorWarp();
  }
  // Read back because whole points lose precision: at scale 2, an x of 301 goes out as 150 points
  // and returns as 300. Comparing with x itself would take that for a mouse move.
  vm.real_x = int(std::lround(float(OV::Mouse.window_pixel.x) * scale));
  vm.real_y = int(std::lround(float(OV::Mouse.window_pixel.y) * scale));
  OV::Mouse.visible(true);
  // The move goes first, so that clicks land at the new position.
  context->mouseMove(int(vm.x), int(vm.y));
  padApplyMouseEvents(*context, events);

  // Uses the plain frame delta, so the cursor speed setting does not affect scrolling. Pushing the
  // stick up gives a negative delta, matching d-pad up.
  vm.wheel += FrameDelta() * -kScrollSpeed * padStickSpeed(s.right_y, cs.dead_zone, 1);
  PageScroll(s);
  return events.back;
}

// --- Shutdown ---

void padMouseShutdown(PadPointerTarget* context) {
  controllerKeyboardClose();
  if (context && context == vm.context) {
    // A default input is inactive, which makes the machine release its held buttons. The context
    // must still be alive here; with null or another context the held state is simply dropped.
    VirtualMouseInput off;
    padApplyMouseEvents(*context, padButtonsToMouse(vm.machine, off));
  }
  vm = VirtualMouse();
}

float padPointerX() { return vm.x; }
float padPointerY() { return vm.y; }
float padWheelAccumulator() { return vm.wheel; }

}  // namespace ivn::pad
