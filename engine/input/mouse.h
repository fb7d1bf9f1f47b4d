// Mouse: the pointer's position in screen units and pixels, its deltas, the
// wheel, the state bytes of eight buttons with double clicks, taps and drags,
// the clip and freeze of the pointer and the cursor's look. One global, Mouse.
//
// Pushes and releases come from the event pump between frames; a second
// press-release pair inside one frame waits in a queue of delayed actions so
// that every pair shows for a frame of its own.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/math/rect.h"
#include "engine/memory/memc.h"
#include "engine/misc/smooth.h"

namespace OV {

// A cursor the interface code sets: a native cursor, an image the engine draws,
// or both. The image pointer is the caller's (an Image of the image subsystem).
struct MouseCursor {
  void* native = nullptr;
  const void* image = nullptr;  // an Image, drawn by the display
  Vec2 hot_spot{0, 0};    // screen units from the image's top-left corner
  Vec2 image_size{0, 0};  // in screen units
};

class MouseClass {
 public:
  static constexpr int Buttons = 8;

  MouseClass();

  void create();
  void del();
  void update();
  void clear();

  void push(int button);
  void release(int button);
  void pos(const Vec2& screen);  // places the pointer, the system cursor too
  void refreshChanged();         // `changed` again from the deltas, wheel and buttons
  void visible(bool on);
  void freeze() { freeze_request = true; }
  void acquire();
  void clipUpdate();
  void resetCursor();
  void draw();
  void setCursor(const MouseCursor* cursor);
  // The longest time from a push to the next that makes the next a double (seconds).
  static double doubleClickTime();

  // The clip rectangle (screen units) and window clip switches; both re-apply the clip.
  void clip(const Rect* rect, bool window);

  bool on(int b) const { return (buttons[b] & 1) != 0; }
  bool pushed(int b) const { return (buttons[b] & 2) != 0; }

  uint8_t buttons[Buttons] = {};
  bool moved = false;
  bool dragging = false;
  bool double_armed = false;
  bool detected = false;
  bool used = false;
  bool inside = false;
  bool visible_ = true;
  bool clip_rect_on = false;
  bool clip_window = false;
  bool freeze_request = false;
  bool frozen = false;
  bool changed = false;
  int32_t last_button = -1;
  float speed = 0.005f;
  double push_time = 0;
  double wheel_time = 0;
  Vec2 position{0, 0};
  Vec2 smoothed_delta{0, 0};
  Vec2 position_delta{0, 0};
  Vec2 relative_delta{0, 0};  // system movement (points, y up) until update scales it by speed
  Vec2 velocity{0, 0};
  Vec2 push_position{0, 0};
  Vec2 wheel{0, 0};
  Vec2 wheel_remainder{0, 0};
  VecI2 window_pixel{0, 0};
  VecI2 desktop_pixel{0, 0};
  VecI2 pixel_delta{0, 0};
  VecI2 wheel_steps{0, 0};
  Rect clip_rectangle{0, 0, 0, 0};
  Vec2Smoother smoother{2};  // three weighted samples
  RateAverager2 averager{1.0f / 15};
  const char* button_names[Buttons] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4",
                                       "Mouse5", "Mouse6", "Mouse7", "Mouse8"};
  MouseCursor default_cursor;
  const MouseCursor* current_cursor = nullptr;

  // The pending warp compensation: what the next movement events owe to the
  // engine's own moves of the system cursor (read by the event pump).
  VecI2 warp{0, 0};

  // The clip as applied, in window pixels.
  bool clip_active = false;
  RectI clip_pixels{0, 0, 0, 0};

 private:
  struct Delayed {
    uint8_t push;  // 1 push, 0 release
    uint8_t button;
  };
  void readSystemCursor();
  void applyClip();
  void pushNow(int button);
  void releaseNow(int button);
  bool cursorShownNatively() const;

  Memc<Delayed> delayed_;
};
extern MouseClass Mouse;

}  // namespace OV
