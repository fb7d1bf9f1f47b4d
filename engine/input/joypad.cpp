// Joypad records: buttons with double presses and auto-repeat, the four-way
// pad, release on focus loss; the Joypads list; the device callbacks that turn
// the platform's controllers into records.
#include "engine/input/joypad.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/input/input_devices.h"
#include "engine/input/input_state.h"
#include "engine/math/scalar.h"
#include "engine/misc/init_step_log.h"
#include "engine/misc/time.h"
#include "platform/joysticks.h"

namespace OV {

JoypadsClass Joypads;

static constexpr double kDoublePressTime = 0.25;
static constexpr float kRepeatDelay = 0.21f;   // first auto-repeat after the press
static constexpr float kRepeatPeriod = 0.05f;  // then this often
// As a press time this makes the elapsed time enormous, so the next press cannot count as a
// double. kIdle does the reverse for repeat_time: the current time stays below it and update
// returns at once.
static constexpr float kNoTime = -FLT_MAX;
static constexpr float kIdle = FLT_MAX;

static float Now() { return float(Time.currentTime()); }

// --- Joypad ---

Joypad::Joypad() {
  for (float& t : press_time) t = kNoTime;
  repeat_time = kIdle;
}

// Presses at 1.00, 1.20 and 1.30 s give a plain, a double and again a plain push, because the
// double forgets its time and the third has nothing to pair with. Time.raw_deltas[2] widens the
// 0.25 s window.
void Joypad::press(int b) {
  float now = Now();
  uint8_t bits;
  if (now - press_time[b] <= kDoublePressTime + Time.raw_deltas[2]) {
    bits = INPUT_PUSHED | INPUT_DOUBLE;
    press_time[b] = kNoTime;
  } else {
    bits = INPUT_PUSHED;
    press_time[b] = now;
  }
  buttons[b] |= bits | INPUT_ON;
  InputDevices.addEvent(bits, INPUT_JOYPAD, uint8_t(b), index);
  // A joypad has one repeat timer, and the newest push takes it over: pressing a second button
  // ends the repeats of the first and starts the longer delay again.
  last_pushed = uint8_t(b);
  repeat_time = now + kRepeatDelay;
}

void Joypad::releaseButton(int b) {
  // A button that is not held makes no event, which lets activate call this for every button.
  if (!on(b)) return;
  // Only INPUT_ON is taken away. A push and release within one frame therefore leave both
  // INPUT_PUSHED and INPUT_RELEASED set until clear.
  buttons[b] = uint8_t((buttons[b] & ~INPUT_ON) | INPUT_RELEASED);
  InputDevices.addEvent(INPUT_RELEASED, INPUT_JOYPAD, uint8_t(b), index);
}

// Handles the two axes separately and acts only on a change, so a repeated hat value pushes
// nothing again. Going from x = -1 straight to 1 releases the left button before it presses the
// right one.
void Joypad::setDPad(int x, int y) {
  if (x != pad_x) {
    if (pad_x) releaseButton(pad_x < 0 ? JB_DPAD_LEFT : JB_DPAD_RIGHT);
    pad_x = int8_t(x);
    if (x) press(x < 0 ? JB_DPAD_LEFT : JB_DPAD_RIGHT);
  }
  if (y != pad_y) {
    if (pad_y) releaseButton(pad_y < 0 ? JB_DPAD_DOWN : JB_DPAD_UP);
    pad_y = int8_t(y);
    if (y) press(y < 0 ? JB_DPAD_DOWN : JB_DPAD_UP);
  }
}

void Joypad::value(const JoypadElement& e, int32_t v) {
  switch (e.kind) {
    case JoypadElement::AXIS: {
      // scale and offset were prepared in JoypadAdded to bring the raw range to -1..1.
      float a = float(v) * e.scale + e.offset;
      if (e.index == 0) left_x = a;
      else if (e.index == 1) left_y = a;
      else if (e.index == 2) right_x = a;
      else if (e.index == 3) right_y = a;
      // The fifth and sixth axes are the triggers (SDL's controller order),
      // -1 at rest to 1 fully pulled.
      else if (e.index == 4) left_trigger = std::clamp((a + 1) * 0.5f, 0.0f, 1.0f);
      else if (e.index == 5) right_trigger = std::clamp((a + 1) * 0.5f, 0.0f, 1.0f);
      return;
    }
    case JoypadElement::BUTTON:
      // Compares with the present state, so only a crossing makes an event. A value equal to the
      // threshold counts as released: a button with range 0..1 has threshold 0, is pressed by 1
      // and released by 0.
      if (v > e.threshold && !on(e.index)) press(e.index);
      else if (v <= e.threshold && on(e.index)) releaseButton(e.index);
      return;
    case JoypadElement::HAT: {
      int x = 0, y = 0;
      // A value outside the positions means the hat is centred and leaves 0, 0. With 8 positions,
      // 0 gives the angle PI / 2 and so up (0, 1), 1 gives PI / 4, which rounds to up and right
      // (1, 1), and 2 gives right (1, 0).
      if (v >= 0 && v < e.threshold) {
        float angle = float(v) * e.scale + e.offset;
        x = int(std::lround(std::cos(angle)));
        y = int(std::lround(std::sin(angle)));
      }
      setDPad(x, y);
      return;
    }
  }
}

const JoypadElement* Joypad::findElement(uint32_t cookie) const {
  // Binary search, valid only while elements stays sorted by cookie. Elements that JoypadAdded
  // dropped are not found and give null.
  int lo = 0, hi = elements.elms() - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    uint32_t c = elements[mid].cookie;
    if (c == cookie) return &elements[mid];
    if (c < cookie) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

void Joypad::update() {
  float now = Now();
  if (now < repeat_time) return;
  // The repeat ends once the last pushed button is up, even if another button is still held.
  if (!on(last_pushed)) {
    repeat_time = kIdle;
    return;
  }
  buttons[last_pushed] |= INPUT_REPEAT;
  InputDevices.addEvent(INPUT_REPEAT, INPUT_JOYPAD, last_pushed, index);
  // Counted from now and not from the missed time, so a long frame yields one repeat and no burst
  // to catch up.
  repeat_time = now + kRepeatPeriod;
}

void Joypad::clear() {
  for (uint8_t& b : buttons) b &= INPUT_ON;
}

void Joypad::activate(bool on_) {
  if (on_) return;
  // The pad goes first so that pad_x and pad_y return to 0 along with their buttons; otherwise the
  // same direction after reactivation would look unchanged and push nothing.
  setDPad(0, 0);
  for (int b = JoypadButtons - 1; b >= 0; --b) releaseButton(b);
  left_x = left_y = right_x = right_y = 0;
  left_trigger = right_trigger = 0;
  repeat_time = kIdle;
  // Must follow the releases, which need INPUT_ON to be set. It also wipes INPUT_RELEASED, so
  // these releases can be seen only as events.
  for (uint8_t& b : buttons) b = 0;
}

// --- Joypads ---

void JoypadsClass::renumber() {
  // Keeps index equal to the position in the list. Input events carry this number, and
  // JoypadRemoved passes it to remove.
  for (int i = 0; i < list_.elms(); ++i) list_[i].index = uint8_t(i);
}

Joypad& JoypadsClass::add(int32_t id, bool& added) {
  for (Joypad& j : list_)
    if (j.id == id) {
      added = false;
      return j;
    }
  OV_CHECK(list_.elms() < 0x7FFFFFFF, "'Memt.addNum' size too big");
  Joypad& j = list_.New();
  j.id = id;
  added = true;
  renumber();
  return j;
}

void JoypadsClass::remove(int i) {
  if (i < 0 || i >= list_.elms()) return;
  // The queue and the list are renumbered alike: when joypad 0 of three goes, joypads 1 and 2
  // become 0 and 1 in both.
  InputDevices.removeJoypadEvents(uint8_t(i));
  list_.remove(i, true);
  renumber();
}

Joypad* JoypadsClass::findDevice(int32_t device) const {
  for (int i = list_.elms() - 1; i >= 0; --i)
    if (list_[i].device == device) return &list_[i];
  return nullptr;
}

void JoypadsClass::update() {
  for (Joypad& j : list_) j.update();
}
void JoypadsClass::clear() {
  for (Joypad& j : list_) j.clear();
}
void JoypadsClass::activate(bool on) {
  if (on) return;
  for (Joypad& j : list_) j.activate(false);
}

void JoypadsClass::shut() {
  while (list_.elms()) list_.removeLast();
}

// --- Device callbacks ---

void JoypadAdded(const platform::JoystickDevice& device) {
  // Usable elements are collected before a joypad is added, so a device that has none never gets a
  // record.
  Mems<JoypadElement> found;
  int next_axis = 2;  // Z, Rx, Ry and Rz take the axis numbers after X and Y in the order met
  for (const platform::JoystickElement& pe : device.elements) {
    JoypadElement e;
    e.cookie = pe.cookie;
    if (pe.type == platform::JOYSTICK_ELEMENT_BUTTON) {
      if (pe.usage < 1 || pe.usage > JoypadHidButtons) continue;
      e.kind = JoypadElement::BUTTON;
      e.index = uint8_t(pe.usage - 1);
      // The middle of the range, rounded toward zero; value presses only above it.
      e.threshold = (pe.physical_min + pe.physical_max) / 2;
    } else if (pe.usage == platform::USAGE_HAT) {
      int positions = pe.logical_max + 1;
      if (positions < 1) continue;
      e.kind = JoypadElement::HAT;
      e.threshold = positions;
      // The negative step turns clockwise from up, the direction in which the positions count.
      e.scale = -2 * PI / float(positions);
      e.offset = PI / 2;
    } else if (pe.usage >= platform::USAGE_X && pe.usage <= platform::USAGE_RZ) {
      // An empty range would divide by zero in the scale below.
      if (pe.physical_max == pe.physical_min) continue;
      e.kind = JoypadElement::AXIS;
      e.index = pe.usage == platform::USAGE_X ? 0 : pe.usage == platform::USAGE_Y ? 1 : uint8_t(next_axis++);
      // Maps the physical range onto -1..1. For 0..255 the scale is 2 / 255 and the offset -1, so
      // 0 gives -1 and 255 gives 1.
      e.scale = 2.0f / float(pe.physical_max - pe.physical_min);
      e.offset = -1 - e.scale * float(pe.physical_min);
      if (e.index == 1 || e.index == 3) {  // up is positive
        e.scale = -e.scale;
        e.offset = -e.offset;
      }
    } else {
      continue;
    }
    found.add(e);
  }
  if (!found.elms()) return;
  // Sorted by cookie, for the binary search of every input value.
  for (int i = 1; i < found.elms(); ++i)
    for (int k = i; k > 0 && found[k - 1].cookie > found[k].cookie; --k) {
      JoypadElement t = found[k];
      found[k] = found[k - 1];
      found[k - 1] = t;
    }

  bool added = false;
  // nextId gives a new number each time, so a controller that is plugged in again starts with a
  // fresh record.
  Joypad& j = Joypads.add(Joypads.nextId(), added);
  if (!added) return;
  j.name = DecodeUTF8(device.product.c_str());
  j.device = device.device;
  JoypadMapping m = JoypadMappingFor(device.vendor_id, device.product_id);
  j.family = m.family;
  for (int i = 0; i < JoypadHidButtons; ++i) j.button_map[i] = m.map[i];
  int kept = 0;
  for (int i = 0; i < found.elms(); ++i) {
    JoypadElement e = found[i];
    if (e.kind == JoypadElement::BUTTON) {
      uint8_t logical = j.button_map[e.index];
      // Drops the 255 entries and keeps buttons off 17 to 20, which belong to setDPad.
      if (logical > 16) continue;
      e.index = logical;
    }
    // Compacts in place: kept never passes i, so no unread element is overwritten, and the cookie
    // order survives.
    found[kept++] = e;
  }
  j.elements.setNum(kept);
  for (int i = 0; i < kept; ++i) j.elements[i] = found[i];
}

void JoypadRemoved(int32_t device) {
  Joypad* j = Joypads.findDevice(device);
  if (j) Joypads.remove(j->index);
}

void JoypadInput(int32_t device, uint32_t cookie, int32_t value) {
  Joypad* j = Joypads.findDevice(device);
  if (!j) return;
  const JoypadElement* e = j->findElement(cookie);
  if (e) j->value(*e, value);
}

void InitJoypads() {
  LogInitStep("InitJoypads");
  platform::JoystickListener listener;
  listener.added = JoypadAdded;
  listener.removed = JoypadRemoved;
  listener.value = JoypadInput;
  // Remembers whether the open succeeded, so that ShutJoypads closes only a manager that was
  // opened.
  Joypads.setManagerOpen(platform::JoysticksOpen(listener));
}

void ShutJoypads() {
  Joypads.shut();
  if (Joypads.managerOpen()) platform::JoysticksClose();
  Joypads.setManagerOpen(false);
}

}  // namespace OV
