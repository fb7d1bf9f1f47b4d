// The virtual mouse and the controller state, driven by SDL virtual
// controllers through the engine's joypads.
#include <cmath>
#include <limits>
#include <vector>

#include "tests/launcher/ui/pad/pad_fixture.h"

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
using namespace padtest;

namespace {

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
