// One application for the in-process tests of this program: created once with
// a real window (under X when there is a display, else SDL's offscreen driver)
// and a frame clock that the tests advance themselves. Frame() pumps the
// window's events and runs one frame; the program's Update copies the input
// state into Seen, since the frame clears it before returning.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/app/application.h"
#include "engine/app/display_binding.h"
#include "engine/app/frame_services.h"
#include "engine/input/input_devices.h"
#include "engine/input/input_host.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/misc/time.h"
#include "engine/render/display.h"

namespace apptest {

struct Seen {
  uint8_t mouse[8] = {};
  uint8_t keys[256] = {};
  std::vector<OV::InputEvent> events;
  std::vector<OV::KeyEvent> key_events;  // every queued key event of the frame, drained
  OV::Vec2 wheel{0, 0};
  OV::VecI2 wheel_steps{0, 0};
  OV::Vec2 relative{0, 0};
  bool dragging = false;
  int updates = 0;
};

inline Seen seen;
inline uint64_t ticks = 0;
inline constexpr uint64_t kFrameTicks = 16666667;  // 1/60 s in nanoseconds

inline bool TestUpdate() {
  Seen s;
  s.updates = seen.updates + 1;
  std::memcpy(s.mouse, OV::Mouse.buttons, sizeof s.mouse);
  std::memcpy(s.keys, OV::Keyboard.state, sizeof s.keys);
  for (const OV::InputEvent& e : OV::InputDevices.events) s.events.push_back(e);
  for (; OV::Keyboard.current.is(); OV::Keyboard.nextEvent()) s.key_events.push_back(OV::Keyboard.current);
  s.wheel = OV::Mouse.wheel;
  s.wheel_steps = OV::Mouse.wheel_steps;
  s.relative = OV::Mouse.relative_delta;
  s.dragging = OV::Mouse.dragging;
  seen = s;
  return true;
}

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    OV::Time.setTickSource([] { return ticks; }, 1e-9);
    OV::ProgramCallbacks p;
    p.InitPre = [] {
      OV::App.flags |= OV::AppWorkInBackground | OV::AppResizable | OV::AppMinimizable;
      OV::App.name(u"app test");
    };
    p.Update = TestUpdate;
    OV::PlugProgram(p);
    OV::App.platformCreate();
    OV::Time.setTickSource([] { return ticks; }, 1e-9);
    ASSERT_TRUE(OV::App.create());
    // The window system's own first events (exposure, focus) settle here.
    for (int i = 0; i < 5; ++i) SDL_Delay(10), OV::App.pumpEvents();
  }
  void TearDown() override { OV::App.del(); }
};

// Pumps the pending events and runs one frame of 1/60 s.
inline void Frame(uint64_t advance = kFrameTicks) {
  ticks += advance;
  OV::App.pumpEvents();
  OV::App.update();
}

inline void Push(SDL_Event e) {
  e.common.timestamp = SDL_GetTicks();
  SDL_PushEvent(&e);
}

inline void PushWindowEvent(Uint8 what, int a = 0, int b = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  e.window.data1 = a;
  e.window.data2 = b;
  Push(e);
}

inline void PushButton(int sdl_button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = Uint8(sdl_button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  Push(e);
}

inline void PushMotion(int x, int y, int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  Push(e);
}

inline void PushWheel(float x, float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Push(e);
}

inline void PushKey(SDL_Scancode sc, bool down, Uint16 mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.keysym.mod = mod;
  Push(e);
}

inline void PushText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  Push(e);
}

// Steady frames of 1/60 s for about that long: a single long frame would be
// refused as a spike and advance the running time by one frame only.
inline void Wait(double seconds) {
  for (int i = 0; i < int(seconds * 60 + 0.5); ++i) Frame();
}

// Lets every pressed key and button go and lets click and wheel timing expire.
inline void ReleaseAll() {
  for (int b = 0; b < 8; ++b) OV::Mouse.release(b);
  for (int k = 1; k < 256; ++k) OV::Keyboard.release(uint8_t(k));
  Wait(1.2);
}

// The display's screen space over the window as its creation leaves it (no
// GPU device is made), with the input layer bound to the display; put back
// as it was when it goes.
class WindowScreenSpace {
 public:
  WindowScreenSpace(float backing_scale, float screen_scale) : saved_input_(OV::InputConfig) {
    OV::DisplayClass& d = OV::D;
    saved_ = {d.resolution, d.monitorSize, d.fullScreen, d.deviceReady, d.backingScale, d.screenScale};
    const OV::VecI2 points = OV::App.window.size(true);
    d.resolution = OV::VecI2(int(points.x * backing_scale), int(points.y * backing_scale));
    d.monitorSize = d.resolution;
    d.fullScreen = true;
    d.deviceReady = true;
    d.backingScale = backing_scale;
    d.screenScale = screen_scale;
    d.aspectRatioUpdate(true, true);
    OV::BindDisplayInput();
  }
  ~WindowScreenSpace() {
    OV::DisplayClass& d = OV::D;
    d.resolution = saved_.resolution;
    d.monitorSize = saved_.monitor;
    d.fullScreen = saved_.full;
    d.deviceReady = saved_.ready;
    d.backingScale = saved_.backing;
    d.screenScale = saved_.scale;
    OV::InputConfig = saved_input_;
  }
  WindowScreenSpace(const WindowScreenSpace&) = delete;
  WindowScreenSpace& operator=(const WindowScreenSpace&) = delete;

 private:
  struct Saved {
    OV::VecI2 resolution, monitor;
    bool full, ready;
    float backing, scale;
  } saved_;
  OV::InputHost saved_input_;
};

}  // namespace apptest
