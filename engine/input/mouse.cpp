// Mouse: per-frame update (cursor read, deltas, drags, wheel), pushes and
// releases with their delayed queue, clip and freeze, cursor look.
#include "engine/input/mouse.h"

#include <cmath>

#include "engine/input/input_devices.h"
#include "engine/input/input_host.h"
#include "engine/input/input_state.h"
#include "engine/input/virtual_reality.h"
#include "engine/misc/init_step_log.h"
#include "engine/misc/time.h"
#include "platform/cursor.h"

namespace OV {

MouseClass Mouse;

// A push counts as a double, and a release as a tap, within this time after the
// push plus the frame in which it landed.
static constexpr double kClickTime = 0.25;
static constexpr double kDragTime = 0.15;
// Squared, so the root is skipped: the pointer has to travel 0.01 after scaling by InputDragScale.
static constexpr float kDragDistance2 = 0.0001f;
static constexpr double kWheelForget = 1.0;
// The clip keeps the system cursor this far from the desktop's edges, where the
// system would stop reporting movement.
static constexpr int kClipEdgeMin = 2, kClipEdgeMax = 3;

static int32_t Round(float v) { return int32_t(std::lround(v)); }

MouseClass::MouseClass() {}

// --- Life cycle ---

void MouseClass::create() {
  LogInitStep("Mouse.create");
  detected = true;
  used = true;
  VecI2 res = InputResolution();
  window_pixel.set(res.x / 2, res.y / 2);
  desktop_pixel = window_pixel + InputClientOrigin();
  readSystemCursor();
  pixel_delta.zero();
  position = PixelToScreen(window_pixel);
}

void MouseClass::del() {
  // The current cursor is dropped before the reset, so resetCursor falls through to the system
  // arrow instead of using the old look.
  const MouseCursor* was = current_cursor;
  current_cursor = nullptr;
  default_cursor = MouseCursor();
  if (was == &default_cursor) resetCursor();
  delayed_.clear();
}

// --- System cursor ---

void MouseClass::readSystemCursor() {
  VecI2 old = desktop_pixel;
  VecI2 now;
  // Under a clip the system cursor no longer follows the mouse, so the new place is the old one
  // plus relative_delta, limited to the clip. The y is negated because relative_delta points up
  // and desktop pixels run down.
  if (clip_active) {
    now = old + VecI2(Round(relative_delta.x), Round(-relative_delta.y));
    RectI r(clip_pixels.min + InputClientOrigin(), clip_pixels.max + InputClientOrigin());
    VecI2 desktop = InputDesktopSize();
    if (r.min.x < kClipEdgeMin) r.min.x = kClipEdgeMin;
    if (r.min.y < kClipEdgeMin) r.min.y = kClipEdgeMin;
    if (desktop.x > 0 && r.max.x > desktop.x - kClipEdgeMax) r.max.x = desktop.x - kClipEdgeMax;
    if (desktop.y > 0 && r.max.y > desktop.y - kClipEdgeMax) r.max.y = desktop.y - kClipEdgeMax;
    now.clamp(r);
    int sx = 0, sy = 0;
    platform::CursorLocation(sx, sy);
    // Adds up how far the engine itself moves the system cursor: from (100, 100) to (110, 95) adds
    // (10, -5).
    warp += now - VecI2(sx, sy);
    platform::CursorWarp(now.x, now.y);
  } else {
    int sx = 0, sy = 0;
    platform::CursorLocation(sx, sy);
    now.set(sx, sy);
  }
  // Added rather than assigned, because pos() can also read the cursor in the same frame; clear()
  // starts the sum again.
  pixel_delta += now - old;
  desktop_pixel = now;
  window_pixel = desktop_pixel - InputClientOrigin();
}

// --- Per frame ---

void MouseClass::update() {
  // A freeze lasts from one update to the next, so a caller that wants the pointer held must call
  // freeze() again every frame.
  if (freeze_request) {
    freeze_request = false;
    frozen = true;
    applyClip();
  } else if (frozen) {
    frozen = false;
    applyClip();
  }

  readSystemCursor();
  Vec2 old = position;
  position = PixelToScreen(window_pixel);
  position_delta = position - old;

  // Must come after readSystemCursor, which needs the movement before it is scaled by speed.
  relative_delta *= speed;
  smoothed_delta = smoother.update(relative_delta);
  if (Time.delta != 0) velocity = averager.update(position_delta / float(Time.delta), float(Time.delta));

  // Drags follow the last pushed button. With a 0.02 s frame, one starts once the pointer has
  // moved and 0.17 s have passed since the push. On the release frame moved and dragging keep
  // their values, so that readers can still see which gesture ended; the next update resets them.
  if (last_button >= 0 && last_button < Buttons) {
    uint8_t state = buttons[last_button];
    if (state & INPUT_ON) {
      if (!dragging) {
        float scale = InputDragScale();
        if (!moved && Dist2(position, push_position) * scale * scale >= kDragDistance2) moved = true;
        if (moved && Time.running_time - push_time >= Time.delta + kDragTime) dragging = true;
      }
    } else if (!(state & INPUT_RELEASED)) {
      moved = dragging = false;
    }
  } else {
    moved = dragging = false;
  }

  if (wheel.x != 0 || wheel.y != 0) {
    double now = Time.running_time;
    // After more than a second without wheel input the leftover fraction is stale, so it is
    // replaced instead of added to.
    if (now - wheel_time > kWheelForget)
      wheel_remainder = wheel;
    else
      wheel_remainder += wheel;
    wheel_time = now;
    float* rem[2] = {&wheel_remainder.x, &wheel_remainder.y};
    int32_t* steps[2] = {&wheel_steps.x, &wheel_steps.y};
    for (int a = 0; a < 2; ++a) {
      float r = *rem[a];
      // A tenth of a step of slack, so that three 0.3 inputs make one step.
      int32_t whole = int32_t(r >= 0 ? r + 0.1f : r - 0.1f);
      *steps[a] += whole;
      *rem[a] -= float(whole);
    }
  }

  refreshChanged();
}

void MouseClass::refreshChanged() {
  changed = pixel_delta.x != 0 || pixel_delta.y != 0 || wheel.x != 0 || wheel.y != 0 ||
            (buttons[0] & INPUT_PUSHED);
  used |= changed;
}

void MouseClass::clear() {
  wheel.zero();
  relative_delta.zero();
  pixel_delta.zero();
  wheel_steps.zero();
  // The one-frame bits go before the delayed actions run, so that the bits those set last through
  // the next frame.
  for (uint8_t& b : buttons) b &= INPUT_ON | INPUT_KEPT;
  // Two actions make one push and release pair. They are copied out and removed first, then run
  // through pushNow and releaseNow, which bypass the queue. Of three clicks inside one frame, the
  // first shows at once and the others in the next two frames.
  int n = delayed_.elms() < 2 ? delayed_.elms() : 2;
  Delayed now[2];
  for (int i = 0; i < n; ++i) now[i] = delayed_[i];
  delayed_.removeRange(0, n, true);
  for (int i = 0; i < n; ++i) {
    if (now[i].push)
      pushNow(now[i].button);
    else
      releaseNow(now[i].button);
  }
}

// --- Buttons ---

double MouseClass::doubleClickTime() { return Time.delta + kClickTime; }

void MouseClass::push(int button) {
  if (button < 0 || button >= Buttons) return;
  // Once anything waits, every later push waits too, whatever its button, which keeps the actions
  // in order.
  if (delayed_.elms() || (buttons[button] & INPUT_RELEASED)) {
    delayed_.New() = {1, uint8_t(button)};
    return;
  }
  pushNow(button);
}

void MouseClass::pushNow(int button) {
  if (buttons[button] & INPUT_ON) return;
  uint8_t bits;
  double now = Time.running_time;
  // A double disarms the next push, so three quick pushes of one button give single, double,
  // single.
  if (button == last_button && double_armed && now - push_time <= doubleClickTime()) {
    bits = INPUT_PUSHED | INPUT_DOUBLE;
    double_armed = false;
  } else {
    bits = INPUT_PUSHED;
    double_armed = true;
    used = true;
  }
  InputDevices.addEvent(bits, INPUT_MOUSE, uint8_t(button));
  buttons[button] |= bits | INPUT_ON;
  last_button = button;
  push_position = position;
  push_time = now;
  moved = dragging = false;  // a new push starts a new gesture, whatever the last one did
}

void MouseClass::release(int button) {
  if (button < 0 || button >= Buttons) return;
  // An immediate release would overtake its own push in the queue and be dropped, leaving the
  // button stuck on.
  if (delayed_.elms()) {
    delayed_.New() = {0, uint8_t(button)};
    return;
  }
  releaseNow(button);
}

void MouseClass::releaseNow(int button) {
  if (!(buttons[button] & INPUT_ON)) return;
  uint8_t bits = INPUT_RELEASED;
  if (!moved && Time.running_time - push_time <= Time.delta + kClickTime) bits |= INPUT_TAPPED;
  InputDevices.addEvent(bits, INPUT_MOUSE, uint8_t(button));
  // INPUT_PUSHED stays set, so a push and release within one frame are both visible until clear().
  buttons[button] = uint8_t((buttons[button] & ~(INPUT_ON | INPUT_RELEASED)) | bits);
}

// --- Position ---

void MouseClass::pos(const Vec2& screen) {
  Vec2 old = position;
  position = screen;
  // Moves the frozen pixel to the new position; otherwise readSystemCursor would pull the pointer
  // back to the old one.
  if (frozen) applyClip();
  VecI2 target = InputClientOrigin() + ScreenToPixel(position);
  platform::CursorWarp(target.x, target.y);
  readSystemCursor();
  position = PixelToScreen(window_pixel);
  position_delta += position - old;
}

// --- Clip and freeze ---

void MouseClass::applyClip() {
  // Without the application's focus the cursor is let go, but the clip switches stay set, so
  // acquire() can apply them again. Otherwise a freeze takes precedence over the rectangle, and
  // the rectangle over the plain window.
  if (!InputAppActive() || (!frozen && !clip_rect_on && !clip_window)) {
    clip_active = false;
    platform::CursorFollowMouse(true);
    return;
  }
  VecI2 res = InputResolution();
  RectI window(0, 0, res.x - 1, res.y - 1);
  RectI r;
  if (frozen) {
    Vec2 p = position;
    if (clip_rect_on) p.clamp(clip_rectangle);
    VecI2 px = ScreenToPixel(p);
    px.clamp(window);
    r = RectI(px, px);
  } else if (clip_rect_on) {
    // Screen y runs up and pixel y down, so the pixel minimum comes from the rectangle's top-left
    // corner.
    VecI2 a = ScreenToPixel(Vec2(clip_rectangle.min.x, clip_rectangle.max.y));
    VecI2 b = ScreenToPixel(Vec2(clip_rectangle.max.x, clip_rectangle.min.y));
    r = RectI(a, b);
    if (clip_window) {
      r.min.clamp(window);
      r.max.clamp(window);
    }
  } else {
    r = window;
    // The limits are inclusive: a 1280 by 720 window leaves x 3 to 1276 and y 0 to 716, with no
    // inset at the top.
    if (!InputFullScreen()) {
      r.min.x += 3;
      r.max.x -= 3;
      r.max.y -= 3;
    }
  }
  clip_pixels = r;
  clip_active = true;
  platform::CursorFollowMouse(false);
}

void MouseClass::acquire() {
  if (frozen || clip_rect_on || clip_window) applyClip();
  resetCursor();
}

void MouseClass::clipUpdate() {
  if (InputAppActive() && (clip_rect_on || clip_window)) applyClip();
}

void MouseClass::clip(const Rect* rect, bool window) {
  clip_rect_on = rect != nullptr;
  // Copied, so the caller's rectangle may go away after the call.
  if (rect) clip_rectangle = *rect;
  clip_window = window;
  applyClip();
}

// --- Cursor look ---

static void ShowSystemCursor(bool show) {
  if (platform::CursorShown() != show) platform::CursorShow(show);
}

bool MouseClass::cursorShownNatively() const {
  return current_cursor && current_cursor->native && !VR.active();
}

void MouseClass::resetCursor() {
  // With the application inactive or the pointer outside, the system arrow shows even when
  // visible_ is off. Inside, hiding comes first, then a native cursor, then an image, for which
  // the system cursor is hidden because draw() paints it.
  if (InputAppActive() && inside) {
    if (!visible_) {
      ShowSystemCursor(false);
      return;
    }
    if (cursorShownNatively()) {
      platform::CursorSetNative(current_cursor->native);
      ShowSystemCursor(true);
      return;
    }
    if (current_cursor && current_cursor->image) {
      ShowSystemCursor(false);
      return;
    }
  }
  platform::CursorSetArrow();
  ShowSystemCursor(true);
}

void MouseClass::visible(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  resetCursor();
}

void MouseClass::setCursor(const MouseCursor* cursor) {
  // Only the pointer is kept, so the cursor object must outlive its use here.
  current_cursor = cursor;
  resetCursor();
}

void MouseClass::draw() {
  if (!current_cursor || !current_cursor->image || !used || !visible_ || !inside) return;
  if (cursorShownNatively() || !InputAppActive() || !InputConfig.draw_image) return;
  // The hot spot is measured downwards while screen y runs up: position y 0.5 with hot spot y 0.02
  // puts the image's top at 0.52.
  Vec2 top_left = position - Vec2(current_cursor->hot_spot.x, -current_cursor->hot_spot.y);
  Rect r(top_left.x, top_left.y - current_cursor->image_size.y, top_left.x + current_cursor->image_size.x,
         top_left.y);
  InputConfig.draw_image(current_cursor->image, r);
}

}  // namespace OV
