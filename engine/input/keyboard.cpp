// Keyboard: pushes and releases with double presses and auto-repeat, the event
// ring, the per-frame update with caret and window shortcuts, text input.
#include "engine/input/keyboard.h"

#include "engine/input/input_devices.h"
#include "engine/input/input_host.h"
#include "engine/input/input_state.h"
#include "engine/input/key_names.h"
#include "engine/misc/init_step_log.h"
#include "engine/misc/time.h"

namespace OV {

KeyboardClass Keyboard;

// Application flags the shortcuts obey (the application object defines them).
static constexpr uint32_t kAppNoClose = 0x2, kAppFullToggle = 0x40;
static constexpr double kDoublePressTime = 0.25;

KeyboardClass::KeyboardClass() {
  for (int k = 0; k < 256; ++k) default_char[k] = KeyDefaultChar(uint8_t(k));
}

void KeyboardClass::create() { LogInitStep("Keyboard.create"); }

// Reads the held state at the moment of the call. push sets the state first, so the event of a
// modifier key already carries its own flag. Left Alt sets both ALT and LEFT_ALT.
uint8_t KeyboardClass::keyFlags() const {
  uint8_t f = 0;
  if (on(KB_LCTRL) || on(KB_RCTRL)) f |= KeyEvent::CTRL;
  if (on(KB_LSHIFT) || on(KB_RSHIFT)) f |= KeyEvent::SHIFT;
  if (on(KB_LALT) || on(KB_RALT)) f |= KeyEvent::ALT;
  if (on(KB_LWIN) || on(KB_RWIN)) f |= KeyEvent::CMD;
  if (on(KB_LALT)) f |= KeyEvent::LEFT_ALT;
  return f;
}

// --- Event ring ---

void KeyboardClass::append(const KeyEvent& e) {
  if (count_ >= QueueLimit) return;  // a full ring drops the entry, the states still change
  // The cast wraps the slot number at 256: start_ 250 with count_ 10 writes slot 4.
  queue_[uint8_t(start_ + count_)] = e;
  ++count_;
}

// Valid only while the ring holds an entry; queue tests count_ before it calls this.
KeyEvent& KeyboardClass::newest() { return queue_[uint8_t(start_ + count_ - 1)]; }

KeyEvent KeyboardClass::take() {
  if (!count_) return KeyEvent();
  KeyEvent e = queue_[start_];
  ++start_;
  --count_;
  return e;
}

// --- Input from the window ---

void KeyboardClass::push(uint8_t key, int scan_code) {
  if (!key) return;
  uint8_t bits;
  bool first;
  // A push of a key that is already held counts as an auto-repeat, so repeats follow the window's
  // input and not a timer here.
  if (!on(key)) {
    held_key = key;
    double now = Time.currentTime();
    // Only the same key twice in a row makes a double: in A, B, A the B takes over double_key and
    // the second A is plain. A double resets it, so a quick third push is plain too.
    if (key == double_key && now - double_time <= kDoublePressTime + Time.raw_deltas[2]) {
      bits = INPUT_PUSHED | INPUT_DOUBLE;
      double_key = -1;
    } else {
      bits = INPUT_PUSHED;
      double_key = key;
      double_time = now;
    }
    first = true;
  } else {
    bits = INPUT_REPEAT;
    first = false;
  }
  InputDevices.addEvent(bits, INPUT_KEYBOARD, key);
  state[key] |= bits | INPUT_ON | (first ? INPUT_FIRST : 0);
  KeyEvent e;
  e.key = key;
  e.flags = uint8_t(keyFlags() | (first ? KeyEvent::FIRST : 0));
  append(e);
  // Lets queue recognise the character that belongs to this push.
  last_scan_code = scan_code;
}

void KeyboardClass::release(uint8_t key) {
  if (!on(key)) return;
  // held_key follows only the newest push. Releasing that key lets the caret blink again even if
  // an older key is still down.
  if (held_key == key) held_key = -1;
  state[key] = uint8_t((state[key] & ~INPUT_ON) | INPUT_RELEASED);
  InputDevices.addEvent(INPUT_RELEASED, INPUT_KEYBOARD, key);
}

void KeyboardClass::queue(char16_t c, int scan_code) {
  // Control characters are dropped; keys such as Enter and Tab arrive through push.
  if (c < 32) return;
  // The character of the key just pushed joins that key's event.
  if (scan_code >= 0 && scan_code == last_scan_code && count_ && newest().c == 0) {
    // Only an event without a character takes one, so a second character from the same key gets
    // its own entry.
    newest().c = c;
    return;
  }
  KeyEvent e;
  e.c = c;
  e.flags = uint8_t(keyFlags() | KeyEvent::FIRST);
  append(e);
  last_scan_code = scan_code;
}

void KeyboardClass::queueEvent(const KeyEvent& e) {
  append(e);
  // Keeps a later character from joining this event.
  last_scan_code = -1;
}

// --- Per frame ---

void KeyboardClass::updateModifiers() {
  // INPUT_PUSHED is tested as well, so a modifier pressed and released within one frame still
  // counts for that frame.
  auto held = [this](uint8_t a, uint8_t b) { return ((state[a] | state[b]) & (INPUT_ON | INPUT_PUSHED)) != 0; };
  ctrl = held(KB_LCTRL, KB_RCTRL);
  shift = held(KB_LSHIFT, KB_RSHIFT);
  alt = held(KB_LALT, KB_RALT);
  cmd = held(KB_LWIN, KB_RWIN);
}

void KeyboardClass::update() {
  if (held_key < 0) {
    caret_timer += float(Time.raw_deltas[2]);
    if (caret_timer > caret_period) {
      // With a period of 0.5, a timer of 0.6 carries 0.1 over, while 1.2 restarts at 0, so a long
      // frame flips the caret just once.
      caret_timer = caret_timer >= 2 * caret_period ? 0 : caret_timer - caret_period;
      caret_hidden = !caret_hidden;
    }
  } else {
    caret_hidden = false;
    caret_timer = 0;
  }

  updateModifiers();
  // Takes one event per frame; nextEvent fetches further ones, and the rest wait in the ring.
  current = take();

  // Window shortcuts: only Left Alt, so AltGr text input never triggers them.
  if (!on(KB_LALT) || ctrl || cmd) return;
  uint32_t flags = InputAppFlags();
  if (!shift && pushed(KB_F4) && !(flags & kAppNoClose)) {
    if (InputConfig.app_close) InputConfig.app_close();
    // Hides the handled shortcut from the code that runs after this update. INPUT_ON stays, so the
    // later release still registers.
    state[KB_F4] &= uint8_t(~INPUT_PUSHED);
    if (current.key == KB_F4) current = KeyEvent();
  }
  if ((flags & kAppFullToggle) && pushed(KB_ENTER)) {
    if (InputConfig.toggle_full_screen) InputConfig.toggle_full_screen(shift);
    state[KB_ENTER] &= uint8_t(~INPUT_PUSHED);
    if (current.key == KB_ENTER) current = KeyEvent();
  }
}

void KeyboardClass::nextEvent() { current = take(); }

void KeyboardClass::eat() {
  // Leaves only INPUT_ON, so the key no longer reads as pushed or repeated in this frame but can
  // still be released.
  if (current.key) state[current.key] &= INPUT_ON;
  current = KeyEvent();
}

void KeyboardClass::clear() {
  current = KeyEvent();
  // A character that arrives in the next frame must not join a key event of this one. The ring
  // itself is not emptied, so untaken events carry over.
  last_scan_code = -1;
  for (uint8_t& s : state) s &= INPUT_ON;
}

// --- Text input ---

static bool FocusIsText() {
  int type = InputConfig.keyboard_focus_type ? InputConfig.keyboard_focus_type() : -1;
  return type == GuiTypeTextLine || type == GuiTypeTextBox;
}

void KeyboardClass::setTextInput(bool on_, const VecI2& caret, int height) {
  bool changed = text_input_requested != on_;
  text_input_requested = on_;
  if (on_) {
    text_caret = caret;
    line_height = height;
  }
  // Recomputed here only when the request changes; refreshTextInput does it unconditionally, which
  // also picks up a new focus.
  if (changed) text_input_wanted = FocusIsText() || text_input_requested;
}

void KeyboardClass::refreshTextInput() { text_input_wanted = FocusIsText() || text_input_requested; }

bool KeyboardClass::composition(Rect* rect) const {
  if (rect) *rect = RectZero;
  return false;
}

}  // namespace OV
