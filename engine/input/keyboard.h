// Keyboard: per-key state bytes, a ring of key and character events that the
// interface drains, the modifier flags, the caret blink, the window shortcuts
// (Alt+F4, Alt+Enter) and the text-input request. One global, Keyboard.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/math/rect.h"

namespace OV {

// A key or character event (32 bits). A value of 0 is no event.
struct KeyEvent {
  enum Flags : uint8_t { CTRL = 1, SHIFT = 2, ALT = 4, CMD = 8, LEFT_ALT = 16, FIRST = 32 };
  char16_t c = 0;   // the typed UTF-16 unit; 0 for a pure key event
  uint8_t key = 0;  // the key code; 0 for a pure character event
  uint8_t flags = 0;

  bool is() const { return c || key || flags; }
  bool first() const { return (flags & FIRST) != 0; }
};
static_assert(sizeof(KeyEvent) == 4, "key events are 32-bit records");

class KeyboardClass {
 public:
  static constexpr int QueueSlots = 256;
  static constexpr int QueueLimit = 255;  // the 8-bit count

  KeyboardClass();

  void create();
  // The native key map from the current layout; the event pump calls mapLayout
  // again on every layout change.
  void initLayout();
  void mapLayout();
  void del() {}                // nothing to release on this platform
  void activate(bool) {}       // (de)activation changes nothing here
  void update();
  void clear();

  void push(uint8_t key, int scan_code);
  void release(uint8_t key);
  void queue(char16_t c, int scan_code);
  void queueEvent(const KeyEvent& e);
  void nextEvent();
  void eat();
  void updateModifiers();

  void setTextInput(bool on, const VecI2& caret = VecI2(0, 0), int line_height = 0);
  void refreshTextInput();
  bool composition(Rect* rect) const;  // no input-method composition on this platform

  bool on(uint8_t key) const { return (state[key] & 1) != 0; }
  bool pushed(uint8_t key) const { return (state[key] & 2) != 0; }
  int queued() const { return count_; }
  uint8_t keyFlags() const;  // the KeyEvent flags of the modifier keys that are on

  KeyEvent current;
  bool ctrl = false, shift = false, alt = false, cmd = false;
  bool caret_hidden = false;
  bool swap_ctrl_cmd = false;
  bool text_input_requested = false, text_input_wanted = false;
  uint8_t state[256] = {};
  char16_t default_char[256] = {};
  int32_t held_key = -1;
  int32_t double_key = -1;
  double double_time = 0;
  int32_t last_scan_code = -1;
  float caret_timer = 0, caret_period = 0.2f;
  VecI2 text_caret{0, 0};
  int32_t line_height = 0;

 private:
  void append(const KeyEvent& e);
  KeyEvent& newest();
  KeyEvent take();

  KeyEvent queue_[QueueSlots];
  uint8_t start_ = 0;
  uint8_t count_ = 0;
};
extern KeyboardClass Keyboard;

// GUI focus types that are editable text objects and want text input.
inline constexpr int GuiTypeTextLine = 16, GuiTypeTextBox = 17;

}  // namespace OV
