// The controller state machine of the page: per-device records built from the
// engine's joypads each frame, the device choice, readiness, and the
// controller mode that keyboard or mouse use switches off.
//
// Map: settings | per-device records | updateControllerState | keyboard and mouse use
#include "launcher/ui/pad/controller_state.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/input/input_host.h"
#include "engine/input/joypad.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/misc/time.h"

namespace ivn::pad {

// --- Settings ---

const ControllerSettings& controllerSettings() {
  // The storage keeps the struct's own defaults, and the reference stays good until the program
  // ends, so callers may hold on to it.
  static const ControllerSettings storage;
  return storage;
}

namespace {

constexpr float kTriggerHeld = 0.5f;
constexpr float kStickMoved = 0.18f;  // straight-line distance that counts as a new push

// --- Per-device records ---

struct DeviceRecord {
  ControllerState state;
  float last_left_x = 0, last_left_y = 0, last_right_x = 0, last_right_y = 0;
  float last_left_trigger = 0, last_right_trigger = 0;
  bool persistent_ready = false;
  bool seen = false;
};

struct Machine {
  // Keyed by the joypad's id, not its index. References to elements survive later insertions, and
  // updateControllerState relies on that when it keeps pointers to records while its loop adds new
  // ones.
  std::unordered_map<int32_t, DeviceRecord> records;
  bool have_chosen = false;
  int32_t chosen_id = 0;
  bool controller_mode = false;
  // Wider than the uint32_t frame number, so -1 can match no real frame and the first update
  // always computes.
  int64_t frame = -1;  // the frame last computed
  ControllerState published;
};

Machine& machine() {
  static Machine m;
  return m;
}

// NaN and infinity count as a centred stick, so they cannot spread into the comparisons and the
// stored last values.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

float LargerAxis(float x, float y) { return std::max(std::fabs(x), std::fabs(y)); }

// A stick is active when it is pushed beyond the activation level and either
// was not beyond it last frame or moved a good way since.
bool StickActive(float x, float y, float last_x, float last_y, float dead_zone) {
  // The level lies above the dead zone so that jitter at its edge is no activity. With a dead zone
  // of 0.18 the sum is 0.23 and 0.35 wins; the sum takes over above 0.30.
  float level = std::max(0.35f, dead_zone + 0.05f);
  if (LargerAxis(x, y) < level) return false;
  if (LargerAxis(last_x, last_y) < level) return true;
  // A stick held still stops counting, which lets the keyboard or mouse take over. The distance is
  // from the previous frame: 0.80 to 0.95 is 0.15 and not enough, 0.60 to 0.80 is.
  return std::hypot(x - last_x, y - last_y) >= kStickMoved;
}

void TriggerButton(ControllerState& s, int button, float now, float last) {
  // Derives the button from the analogue value and replaces what the engine's button list gave for
  // it. From 0.4 to 0.6 gives held and pushed; from 0.6 to 0.4 gives released.
  bool on = now >= kTriggerHeld, was = last >= kTriggerHeld;
  s.held[button] = on;
  s.pushed[button] = on && !was;
  s.released[button] = !on && was;
}

// This frame's state of one joypad; true when the device was active.
bool BuildState(DeviceRecord& r, const OV::Joypad& j, uint32_t frame, bool app_active) {
  const float dz = controllerSettings().dead_zone;
  ControllerState s;
  s.device_id = j.id;
  s.frame = int32_t(frame);
  s.device_index = j.index;
  s.app_active = app_active;
  for (int b = 0; b < kPadButtons; ++b) {
    s.held[b] = (j.buttons[b] & 1) != 0;
    s.pushed[b] = (j.buttons[b] & 2) != 0;
    s.released[b] = (j.buttons[b] & 4) != 0;
  }
  s.left_x = Finite(j.left_x);
  s.left_y = Finite(j.left_y);
  s.right_x = Finite(j.right_x);
  s.right_y = Finite(j.right_y);
  s.left_trigger = std::isfinite(j.left_trigger) ? std::clamp(j.left_trigger, 0.0f, 1.0f) : 0.0f;
  s.right_trigger = std::isfinite(j.right_trigger) ? std::clamp(j.right_trigger, 0.0f, 1.0f) : 0.0f;
  // Must come before the loop below, so that a trigger pull counts as activity, and before the
  // last values are overwritten, or no edge would ever show.
  TriggerButton(s, kButtonL2, s.left_trigger, r.last_left_trigger);
  TriggerButton(s, kButtonR2, s.right_trigger, r.last_right_trigger);

  bool active = false, held = false;
  for (int b = 0; b < kPadButtons; ++b) {
    active = active || s.pushed[b];
    held = held || s.held[b];
  }
  active = active || StickActive(s.left_x, s.left_y, r.last_left_x, r.last_left_y, dz) ||
           StickActive(s.right_x, s.right_y, r.last_right_x, r.last_right_y, dz);
  s.idle = !held && LargerAxis(s.left_x, s.left_y) <= dz && LargerAxis(s.right_x, s.right_y) <= dz;
  if (!app_active) {
    s.ready = false;
  } else {
    // The first idle frame while the application is active sets the latch; holding a button later
    // does not clear it. A pad that appears with a button held is therefore not ready until it is
    // let go.
    if (s.idle) r.persistent_ready = true;
    s.ready = r.persistent_ready;
  }
  r.state = s;
  r.last_left_x = s.left_x;
  r.last_left_y = s.left_y;
  r.last_right_x = s.right_x;
  r.last_right_y = s.right_y;
  r.last_left_trigger = s.left_trigger;
  r.last_right_trigger = s.right_trigger;
  return active;
}

DeviceRecord& RecordFor(Machine& m, int32_t id) {
  auto it = m.records.find(id);
  if (it != m.records.end()) return it->second;
  return m.records[id];  // a new joypad: the one allocation
}

// The mouse position and frame of the last warps, for telling the warp's own
// movement from the player's.
struct WarpNote {
  bool set = false;
  OV::VecI2 position{0, 0};
  uint32_t frame = 0;
};
WarpNote warp_note;

}  // namespace

// --- updateControllerState ---

const ControllerState& updateControllerState(uint32_t frame, bool keyboard_mouse_used, bool app_active) {
  Machine& m = machine();
  // A repeated call returns the same state and ignores its arguments. Building again within a
  // frame would compare the triggers and sticks with themselves and lose their edges.
  if (m.frame == int64_t(frame)) return m.published;
  m.frame = frame;
  for (auto& [id, r] : m.records) r.seen = false;

  const DeviceRecord* first_active = nullptr;
  bool chosen_active = false;
  for (int i = 0; i < OV::Joypads.elms(); ++i) {
    const OV::Joypad& j = OV::Joypads[i];
    DeviceRecord& r = RecordFor(m, j.id);
    r.seen = true;
    bool active = BuildState(r, j, frame, app_active);
    if (!active || !app_active) continue;
    if (!first_active) first_active = &r;
    if (m.have_chosen && j.id == m.chosen_id) chosen_active = true;
  }
  const DeviceRecord* chosen = nullptr;
  if (first_active) {
    // The chosen pad keeps its place while it is active itself; otherwise the first active one in
    // the engine's order takes over. With pad 2 chosen, activity on 1 and 2 stays with 2, activity
    // on 1 alone moves to 1.
    chosen = chosen_active ? &m.records[m.chosen_id] : first_active;
    m.have_chosen = true;
    m.chosen_id = chosen->state.device_id;
  }

  bool chosen_gone = false;
  // Drops the records of joypads no longer listed. The pointers taken above stay valid, since they
  // refer to records seen in this frame.
  for (auto it = m.records.begin(); it != m.records.end();) {
    if (it->second.seen) {
      ++it;
      continue;
    }
    if (m.have_chosen && it->first == m.chosen_id) chosen_gone = true;
    it = m.records.erase(it);
  }
  // Reached when the chosen pad vanished and no other pad was active, as an active one would have
  // been chosen above. The remaining pads must be idle again before they are ready, in the next
  // frame at the earliest.
  if (chosen_gone) {
    m.have_chosen = false;
    for (auto& [id, r] : m.records) {
      r.persistent_ready = false;
      r.state.ready = false;
    }
  }

  // Keyboard and mouse win when both were used in one frame. With neither, the mode stays as it
  // was.
  if (keyboard_mouse_used && app_active) m.controller_mode = false;
  else if (first_active) m.controller_mode = true;

  const DeviceRecord* shown = chosen;
  // The record surely exists here: erasing the chosen one also clears have_chosen.
  if (!shown && m.have_chosen) shown = &m.records[m.chosen_id];
  if (!shown && OV::Joypads.elms()) shown = &m.records[OV::Joypads[0].id];
  if (!shown) {
    m.published = ControllerState();
    m.published.frame = int32_t(frame);
    m.published.app_active = app_active;
    m.published.controller_mode = false;
    return m.published;
  }
  // BuildState leaves controller_mode at false, so the mode is put into the published copy and not
  // into the device's record.
  m.published = shown->state;
  m.published.controller_mode = m.controller_mode;
  return m.published;
}

// Checks the frame number first, so the scan of keys and mouse buttons runs once per frame. It is
// the usual way in; updateControllerState takes the same facts as arguments.
const ControllerState& controllerState() {
  Machine& m = machine();
  if (m.frame == int64_t(OV::Time.frame)) return m.published;
  bool used = keyboardMouseUsed();
  return updateControllerState(OV::Time.frame, used, OV::InputAppActive());
}

void resetControllerState() {
  Machine& m = machine();
  m.records.clear();
  m.have_chosen = false;
  m.controller_mode = false;
  // Lets the next update compute again even within the same frame number.
  m.frame = -1;
  m.published = ControllerState();
  warp_note = WarpNote();
}

// --- Keyboard and mouse use ---

void noteCursorWarp() {
  // Call it after the cursor has been moved: it stores the position the engine's mouse reports at
  // that moment.
  warp_note.set = true;
  warp_note.position = OV::Mouse.window_pixel;
  warp_note.frame = OV::Time.frame;
}

bool keyboardMouseUsed() {
  for (int k = 0; k < 256; ++k)
    if (OV::Keyboard.pushed(uint8_t(k))) return true;
  for (int b = 0; b < OV::MouseClass::Buttons; ++b)
    if (OV::Mouse.pushed(b)) return true;
  if (OV::Mouse.wheel.x != 0 || OV::Mouse.wheel.y != 0) return true;
  const OV::VecI2 d = OV::Mouse.pixel_delta;
  // The sum of both axes counts: a move of (1, 1) is ignored, (2, 1) goes on to the warp check.
  if (std::abs(d.x) + std::abs(d.y) <= 2) return false;
  const uint32_t frame = OV::Time.frame;
  // The movement a warp causes may be reported in the frame of the warp or in the one after it, so
  // both are accepted.
  bool recent = warp_note.set && (warp_note.frame == frame || warp_note.frame + 1 == frame);
  const OV::VecI2 p = OV::Mouse.window_pixel;
  bool at_warp = std::abs(p.x - warp_note.position.x) <= 1 && std::abs(p.y - warp_note.position.y) <= 1;
  // A move is put down to the warp only if the mouse also lies within one pixel of the noted spot
  // on each axis. A player who pushes the mouse away from it still counts.
  return !(recent && at_warp);
}

}  // namespace ivn::pad
