// The gamepad layer driven by SDL virtual controllers: their values travel as
// SDL events through the platform's pump into the engine's joypads, a fixed
// frame clock steps the frames, and a recording context shows what reaches
// the page.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/app/frame_services.h"
#include "engine/input/input_devices.h"
#include "engine/input/input_host.h"
#include "engine/input/joypad.h"
#include "engine/input/keyboard.h"
#include "engine/input/mouse.h"
#include "engine/misc/time.h"
#include "launcher/ui/pad/virtual_mouse.h"
#include "platform/application.h"
#include "platform/cursor.h"
#include "platform/event_pump.h"

// Every malloc of the program is counted, in front of the C library's (the
// sanitizer build has its own allocator, so the count is off there).
#if !defined(__SANITIZE_ADDRESS__)
extern "C" void* __libc_malloc(size_t size);
static long malloc_calls = 0;
extern "C" void* malloc(size_t size) {
  ++malloc_calls;
  return __libc_malloc(size);
}
#define IVN_COUNTS_MALLOC 1
#endif

using namespace ivn::pad;

namespace {

// --- The recording context (fixed storage: recording allocates nothing) ---
struct Event {
  char kind;  // 'm' move, 'd' down, 'u' up, 'w' wheel
  int a = 0, b = 0;
  float wheel = 0;
};

class Recorder : public PadPointerTarget {
 public:
  void mouseMove(int x, int y) override { add({'m', x, y, 0}); }
  void mouseButtonDown(int button) override { add({'d', button, 0, 0}); }
  void mouseButtonUp(int button) override { add({'u', button, 0, 0}); }
  void mouseWheel(float delta) override { add({'w', 0, 0, delta}); }

  void clear() { count = 0; }
  // Button and wheel events without the moves, as "d0 u0 w…".
  std::string buttons() const {
    std::string s;
    for (int i = 0; i < count; ++i) {
      const Event& e = events[i];
      if (e.kind == 'm' && e.a != -1000) continue;
      if (!s.empty()) s += ' ';
      if (e.kind == 'm') s += "off";
      else s += std::string(1, e.kind) + std::to_string(e.a);
    }
    return s;
  }
  const Event* lastMove() const {
    for (int i = count - 1; i >= 0; --i)
      if (events[i].kind == 'm') return &events[i];
    return nullptr;
  }

  Event events[256];
  int count = 0;

 private:
  void add(const Event& e) {
    if (count < 256) events[count++] = e;
  }
};

uint64_t ticks = 1;
bool app_active = true;
float backing_scale = 1;
int keyboard_takes = 0;  // frames the stand-in keyboard takes the pad
int keyboard_closed = 0;

constexpr int kAxisMax = 32767, kAxisMin = -32768;

class Pad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::ApplicationStart(true));
    OV::Time.setTickSource([] { return ticks; }, 1e-9);
    OV::InputConfig.resolution = [] { return OV::VecI2(800, 600); };
    OV::InputConfig.app_active = [] { return app_active; };
    OV::Services.metal.backing_scale = [] { return backing_scale; };
    OV::Mouse.create();
    OV::InitJoypads();
  }
  static void TearDownTestSuite() {
    OV::ShutJoypads();
    platform::ApplicationStop();
  }
  void SetUp() override {
    app_active = true;
    backing_scale = 1;
    keyboard_takes = 0;
    keyboard_closed = 0;
    BindControllerKeyboardPending({[](PadPointerTarget*, const ControllerState&, bool active) {
                                     if (!active || keyboard_takes <= 0) return false;
                                     --keyboard_takes;
                                     return true;
                                   },
                                   [] { ++keyboard_closed; }});
    resetControllerState();
    MoveRealMouse(400, 300);
    Frame();
  }
  void TearDown() override {
    padMouseShutdown(&context_);
    for (SDL_Joystick* j : opened_) SDL_JoystickClose(j);
    for (size_t i = attached_.size(); i-- > 0;) SDL_JoystickDetachVirtual(attached_[i]);
    attached_.clear();
    opened_.clear();
    platform::PumpPendingEvents();
    Frame();
  }

  // A controller at rest: sticks centred, triggers released.
  SDL_Joystick* Attach() {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 17;
    d.nhats = 1;
    d.vendor_id = 0x1234;
    d.product_id = uint16_t(0x10 + attached_.size());
    d.name = "Test Pad";
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    attached_.push_back(index);
    opened_.push_back(j);
    SDL_JoystickSetVirtualAxis(j, 4, kAxisMin);
    SDL_JoystickSetVirtualAxis(j, 5, kAxisMin);
    platform::PumpPendingEvents();
    return j;
  }
  static void Button(SDL_Joystick* j, int b, bool on) { SDL_JoystickSetVirtualButton(j, b, on ? 1 : 0); }
  static void Axis(SDL_Joystick* j, int a, int v) { SDL_JoystickSetVirtualAxis(j, a, int16_t(v)); }
  static void MoveRealMouse(int x, int y) { platform::CursorNoteLocation(x, y); }

  // One frame of the launcher: input, the controller state, the pad step,
  // then the end-of-frame clear. Returns the step's back flag.
  bool Frame(double dt = 1.0 / 60) {
    ticks += uint64_t(dt * 1e9);
    OV::Time.setFixedDelta(dt);
    OV::Time.update();
    SDL_JoystickUpdate();
    platform::PumpPendingEvents();
    OV::Joypads.update();
    OV::Mouse.update();
    if (hook_) hook_();
    state_ = controllerState();
    bool back = padVirtualMouseStep(&context_, state_, state_.controller_mode, false);
    OV::Joypads.clear();
    OV::Mouse.clear();
    OV::Keyboard.clear();
    OV::InputDevices.events.clear();
    return back;
  }
  // A stick push that switches controller mode on, then rest.
  void Wake(SDL_Joystick* j) {
    Axis(j, 0, kAxisMax);
    Frame();
    Axis(j, 0, 0);
    Frame();
    ASSERT_TRUE(state_.controller_mode);
    context_.clear();
  }

  Recorder context_;
  ControllerState state_;
  void (*hook_)() = nullptr;
  std::vector<int> attached_;
  std::vector<SDL_Joystick*> opened_;
};

// --- Motion ---

TEST(PadStickSpeed, DeadZoneAndSquaredCurve) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value, dead_zone, expected;
  } cases[] = {
      {0.18f, 0.18f, 0},  {-0.18f, 0.18f, 0}, {1.0f, 0.18f, 900},   {-1.0f, 0.18f, -900},
      {0.59f, 0.18f, 225}, {2.0f, 0.18f, 900}, {0.3f, 0.9f, 0},      // dead zone capped at 0.5
      {0.75f, 0.9f, 225},  {std::nanf(""), 0.18f, 0}, {inf, 0.18f, 0}, {-inf, 0.18f, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(padStickSpeed(c.value, c.dead_zone, 900), c.expected, 0.05f) << c.value << " " << c.dead_zone;
}

TEST_F(Pad, FullDeflectionMoves900PixelsASecondWithLongFramesClamped) {
  SDL_Joystick* j = Attach();
  Frame();
  Axis(j, 0, kAxisMax);
  Frame(0.05);  // the push itself switches the pad on and moves
  EXPECT_FLOAT_EQ(padPointerX(), 445);
  Frame(0.1);  // a long frame moves no further than 0.05 s
  EXPECT_FLOAT_EQ(padPointerX(), 490);
  Axis(j, 0, 0);
  Axis(j, 1, kAxisMin);  // up
  Frame(0.05);
  EXPECT_FLOAT_EQ(padPointerY(), 255);
  ASSERT_NE(context_.lastMove(), nullptr);
  EXPECT_EQ(context_.lastMove()->a, 490);
  EXPECT_EQ(context_.lastMove()->b, 255);
  // The pointer is the system cursor: the engine's mouse follows it.
  EXPECT_EQ(OV::Mouse.window_pixel.x, 490);
  EXPECT_EQ(OV::Mouse.window_pixel.y, 255);
}

TEST_F(Pad, PointerStopsAtTheLastPixelOfEachEdge) {
  SDL_Joystick* j = Attach();
  Frame();
  Axis(j, 0, kAxisMax);
  Axis(j, 1, kAxisMin);
  for (int i = 0; i < 30; ++i) Frame(0.05);
  EXPECT_FLOAT_EQ(padPointerX(), 799);
  EXPECT_FLOAT_EQ(padPointerY(), 0);
  Axis(j, 0, kAxisMin);
  Axis(j, 1, kAxisMax);
  for (int i = 0; i < 30; ++i) Frame(0.05);
  EXPECT_FLOAT_EQ(padPointerX(), 0);
  EXPECT_FLOAT_EQ(padPointerY(), 599);
}

TEST_F(Pad, NonFiniteSticksCountAsCentred) {
  Attach();
  Frame();
  hook_ = [] {
    OV::Joypads[0].left_x = std::numeric_limits<float>::quiet_NaN();
    OV::Joypads[0].right_y = std::numeric_limits<float>::infinity();
  };
  for (int i = 0; i < 5; ++i) Frame(0.05);
  hook_ = nullptr;
  EXPECT_TRUE(state_.idle);
  EXPECT_FALSE(state_.controller_mode);
  EXPECT_EQ(state_.left_x, 0);
  EXPECT_EQ(context_.count, 0);
}

// The pointer lives in context pixels; the engine mouse in window points.
TEST_F(Pad, PointerAndSystemCursorAgreeAtBackingScaleTwo) {
  backing_scale = 2;
  MoveRealMouse(100, 50);
  Frame();
  SDL_Joystick* j = Attach();
  Frame();
  Axis(j, 0, kAxisMax);
  Frame(0.05);
  EXPECT_FLOAT_EQ(padPointerX(), 245);  // adopted 200, 100 and moved 45 pixels
  EXPECT_FLOAT_EQ(padPointerY(), 100);
  EXPECT_EQ(context_.lastMove()->a, 245);
  EXPECT_EQ(OV::Mouse.window_pixel.x, 122);  // 245 / 2 points
  EXPECT_EQ(OV::Mouse.window_pixel.y, 50);
  // The warp is not a move of the player's: the pad keeps control.
  Axis(j, 0, 0);
  Frame(0.05);
  EXPECT_TRUE(state_.controller_mode);
  EXPECT_FLOAT_EQ(padPointerX(), 245);
}

// --- Controller mode ---

TEST_F(Pad, RealMouseOrKeyboardTakesOverInTheSameFrame) {
  SDL_Joystick* j = Attach();
  Wake(j);
  MoveRealMouse(600, 200);
  Frame();
  EXPECT_FALSE(state_.controller_mode);
  EXPECT_EQ(context_.lastMove(), nullptr);  // the pad no longer moves the pointer
  // The next push hands it back, from where the mouse left the pointer.
  Axis(j, 0, kAxisMax);
  Frame(0.05);
  EXPECT_TRUE(state_.controller_mode);
  EXPECT_FLOAT_EQ(padPointerX(), 645);
  EXPECT_FLOAT_EQ(padPointerY(), 200);
  // A key press while the stick is held: the keyboard wins this frame.
  context_.clear();
  OV::Keyboard.push(65, 0);
  Frame(0.05);
  OV::Keyboard.release(65);
  EXPECT_FALSE(state_.controller_mode);
  EXPECT_EQ(context_.lastMove(), nullptr);
}

TEST_F(Pad, NoJoypadGivesAnEmptyStateAndAnIdleMouse) {
  Frame();
  EXPECT_EQ(state_.device_index, -1);
  EXPECT_FALSE(state_.controller_mode);
  EXPECT_EQ(context_.count, 0);
}

// --- Buttons ---

TEST_F(Pad, AClicksXRightClicksAndATapWithinAFrameStillClicks) {
  SDL_Joystick* j = Attach();
  Wake(j);
  struct Step {
    int button;
    bool on;
    const char* events;
  } steps[] = {
      {0, true, "d0"}, {0, false, "u0"}, {2, true, "d1"}, {2, false, "u1"},
  };
  for (const Step& s : steps) {
    context_.clear();
    Button(j, s.button, s.on);
    Frame();
    EXPECT_EQ(context_.buttons(), s.events) << s.button << " " << s.on;
  }
  // Pressed and released between two frames: a click in one frame.
  context_.clear();
  Button(j, 0, true);
  SDL_JoystickUpdate();
  platform::PumpPendingEvents();
  Button(j, 0, false);
  Frame();
  EXPECT_EQ(context_.buttons(), "d0 u0");
}

TEST_F(Pad, AHeldWhileTheLauncherBecameActiveClicksNothing) {
  SDL_Joystick* j = Attach();
  Wake(j);
  app_active = false;
  Frame();
  Button(j, 0, true);
  Frame();
  app_active = true;
  Frame();
  Frame();
  Button(j, 0, false);
  Frame();
  Frame();
  EXPECT_EQ(context_.buttons(), "");
  Button(j, 0, true);
  Frame();
  Button(j, 0, false);
  Frame();
  EXPECT_EQ(context_.buttons(), "d0 u0");
}

TEST_F(Pad, BGoesBackAndReleasesHeldButtonsOffThePage) {
  SDL_Joystick* j = Attach();
  Wake(j);
  Button(j, 0, true);
  Frame();
  context_.clear();
  Button(j, 1, true);
  EXPECT_TRUE(Frame());
  EXPECT_EQ(context_.buttons(), "off u0");
  EXPECT_FALSE(Frame());  // held on: back once
}

TEST_F(Pad, DisconnectWithAHeldReleasesOffThePage) {
  SDL_Joystick* j = Attach();
  Wake(j);
  Button(j, 0, true);
  Frame();
  context_.clear();
  SDL_JoystickClose(opened_[0]);
  SDL_JoystickDetachVirtual(attached_[0]);
  opened_.clear();
  attached_.clear();
  Frame();
  EXPECT_EQ(context_.buttons(), "off u0");
  EXPECT_EQ(state_.device_index, -1);
}

TEST_F(Pad, TheKeyboardTakingThePadReleasesTheMouse) {
  SDL_Joystick* j = Attach();
  Wake(j);
  Button(j, 0, true);
  Frame();
  context_.clear();
  keyboard_takes = 1;
  Axis(j, 0, kAxisMax);
  Frame(0.05);
  EXPECT_EQ(context_.buttons(), "off u0");
  EXPECT_EQ(context_.lastMove()->a, -1000);  // no pointer motion while it has the pad
  padMouseShutdown(&context_);
  EXPECT_EQ(keyboard_closed, 1);
}

// --- Scrolling ---

TEST_F(Pad, RightStickScrolls18StepsASecondInPiecesOfATenth) {
  SDL_Joystick* j = Attach();
  Wake(j);
  Axis(j, 3, kAxisMin);  // right stick fully up
  float total = 0;
  int pieces = 0;
  for (int i = 0; i < 200; ++i) {
    context_.clear();
    Frame(0.005);
    for (int k = 0; k < context_.count; ++k) {
      if (context_.events[k].kind != 'w') continue;
      EXPECT_GE(std::fabs(context_.events[k].wheel), 0.1f);
      total += context_.events[k].wheel;
      ++pieces;
    }
  }
  EXPECT_NEAR(total + padWheelAccumulator(), -18, 0.01);
  EXPECT_EQ(pieces, 100);  // 0.09 a frame: delivered every second frame
}

TEST_F(Pad, DpadPagesAtOnceThenAfter0_4sThenEvery0_09s) {
  SDL_Joystick* j = Attach();
  Wake(j);
  std::vector<double> times;  // of each wheel event, from the first press
  std::vector<float> deltas;
  const double start = OV::Time.app_time + 0.005;
  auto run = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      context_.clear();
      Frame(0.005);
      for (int k = 0; k < context_.count; ++k)
        if (context_.events[k].kind == 'w') {
          times.push_back(OV::Time.app_time - start);
          deltas.push_back(context_.events[k].wheel);
        }
    }
  };
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_DOWN);
  run(120);  // 0.6 s held
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_UP);
  run(20);
  // Each wait is counted from the frame that paged, so it ends within a frame
  // after its length.
  const double gaps[] = {0.4, 0.09, 0.09};
  ASSERT_EQ(times.size(), 5u);
  EXPECT_NEAR(times[0], 0, 1e-9);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GE(times[i + 1] - times[i], gaps[i] - 1e-9) << i;
    EXPECT_LT(times[i + 1] - times[i], gaps[i] + 0.0051) << i;
  }
  EXPECT_NEAR(times[4], 0.6, 1e-6);  // pressing up pages at once
  EXPECT_EQ(deltas, (std::vector<float>{1, 1, 1, 1, -1}));  // up starts over the other way
}

// --- Devices ---

TEST_F(Pad, ASecondPadTakesOverUnlessBothActInOneFrame) {
  SDL_Joystick* first = Attach();
  SDL_Joystick* second = Attach();
  Frame();
  ASSERT_EQ(OV::Joypads.elms(), 2);
  const int32_t first_id = OV::Joypads[0].id, second_id = OV::Joypads[1].id;
  Button(first, 3, true);
  Frame();
  EXPECT_EQ(state_.device_id, first_id);
  Button(first, 3, false);
  Button(second, 3, true);
  Frame();
  EXPECT_EQ(state_.device_id, second_id);
  Button(second, 3, false);
  Frame();
  EXPECT_EQ(state_.device_id, second_id);  // the one chosen before stays published
  Button(first, 3, true);
  Button(second, 3, true);
  Frame();
  EXPECT_EQ(state_.device_id, second_id);
}

TEST_F(Pad, TriggersAreReadAndDriveButtons6And7) {
  SDL_Joystick* j = Attach();
  Frame();
  Axis(j, 5, kAxisMax);
  Frame();
  EXPECT_NEAR(state_.right_trigger, 1, 1e-3);
  EXPECT_EQ(state_.left_trigger, 0);
  EXPECT_TRUE(state_.held[7] && state_.pushed[7]);
  EXPECT_TRUE(state_.controller_mode);
  Axis(j, 5, 0);  // half way still holds
  Frame();
  EXPECT_TRUE(state_.held[7] && !state_.pushed[7]);
  Axis(j, 5, kAxisMin);
  Frame();
  EXPECT_TRUE(!state_.held[7] && state_.released[7]);
}

#if IVN_COUNTS_MALLOC
TEST_F(Pad, ASteadyFrameAllocatesNothing) {
  SDL_Joystick* j = Attach();
  Wake(j);
  Axis(j, 0, kAxisMax / 2);
  Axis(j, 3, kAxisMin);
  SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_DOWN);
  Frame();
  Frame();
  // Only the layer's own work is counted: the pump and the engine allocate as they like.
  long calls = 0;
  for (int i = 0; i < 50; ++i) {
    ticks += 16666667;
    OV::Time.setFixedDelta(1.0 / 60);
    OV::Time.update();
    SDL_JoystickUpdate();
    platform::PumpPendingEvents();
    OV::Joypads.update();
    OV::Mouse.update();
    long before = malloc_calls;
    const ControllerState& s = controllerState();
    padVirtualMouseStep(&context_, s, s.controller_mode, false);
    calls += malloc_calls - before;
    OV::Joypads.clear();
    OV::Mouse.clear();
    OV::InputDevices.events.clear();
    context_.clear();
  }
  EXPECT_EQ(calls, 0);
}
#endif

}  // namespace
