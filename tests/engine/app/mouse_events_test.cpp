// The mouse through the event pump: SDL button, motion and wheel events pushed
// into SDL's queue, pumped, and read in the program's Update of the frame.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "engine/input/input_host.h"
#include "engine/input/input_state.h"
#include "platform/cursor.h"

#include <algorithm>

using namespace OV;
using namespace apptest;

namespace {

// Pushes SDL mouse events into the queue, lets Frame() pump them, and checks what the program's
// Update left in `seen` and what the global Mouse holds. Events pushed before one Frame() belong
// to the same frame, so where Frame() stands between the pushes decides the outcome. Wait() lets
// time pass and pumps as well, so whatever was queued ahead of it has already been consumed when
// the following Frame() is read. Button state outlives a test, which is why the fixture releases
// everything on both sides.
constexpr int kLeft = SDL_BUTTON_LEFT;

// Positions go through the display's conversions, over the window at scale 1.
class MouseEvents : public ::testing::Test {
 protected:
  // Some tests end with the left button still down, and a leftover press would change the first
  // state the next test reads.
  void SetUp() override { ReleaseAll(); }
  void TearDown() override { ReleaseAll(); }

  WindowScreenSpace space_{1, 1};
};

TEST_F(MouseEvents, PressAndReleaseInOneFrameShowTogether) {
  PushButton(kLeft, true);
  PushButton(kLeft, false);
  Frame();
  // INPUT_ON is missing because the button is already up again when Update reads the state.
  EXPECT_EQ(seen.mouse[0], INPUT_PUSHED | INPUT_RELEASED | INPUT_TAPPED);
  ASSERT_EQ(seen.events.size(), 2u);
  EXPECT_EQ(seen.events[0].state, INPUT_PUSHED);
  EXPECT_EQ(seen.events[0].device, INPUT_MOUSE);
  // The tap is reported on the release event, not on the push.
  EXPECT_EQ(seen.events[1].state, INPUT_RELEASED | INPUT_TAPPED);
  Frame();
  EXPECT_EQ(seen.mouse[0], 0) << "this-frame bits last one frame";
}

TEST_F(MouseEvents, SecondPairInOneFrameIsDelayedToTheNext) {
  for (int i = 0; i < 2; ++i) {
    PushButton(kLeft, true);
    PushButton(kLeft, false);
  }
  Frame();
  EXPECT_EQ(seen.mouse[0], INPUT_PUSHED | INPUT_RELEASED | INPUT_TAPPED);
  // Four edges were queued but only two are delivered; the second pair stays back, so neither
  // click is lost in the one state value of the button.
  EXPECT_EQ(seen.events.size(), 2u);
  Frame();
  EXPECT_EQ(seen.mouse[0], INPUT_PUSHED | INPUT_DOUBLE | INPUT_RELEASED | INPUT_TAPPED)
      << "the delayed press comes quickly enough to be a double";
  Frame();
  EXPECT_EQ(seen.mouse[0], 0);
}

TEST_F(MouseEvents, DoubleClickWithinTheClickTimeAndThenDisarmed) {
  PushButton(kLeft, true);
  Frame();
  EXPECT_EQ(seen.mouse[0], INPUT_PUSHED | INPUT_ON);
  PushButton(kLeft, false);
  // The release is consumed during this wait, so the state read after the next push no longer
  // carries INPUT_RELEASED.
  Wait(0.2);
  PushButton(kLeft, true);  // the second push 0.2 s after the first
  Frame();
  EXPECT_EQ(seen.mouse[0], INPUT_PUSHED | INPUT_DOUBLE | INPUT_ON);
  PushButton(kLeft, false);
  Frame();
  PushButton(kLeft, true);
  Frame();
  // A double uses up the push before it. Otherwise the third push would pair with the second and
  // read as another double.
  EXPECT_EQ(seen.mouse[0], INPUT_PUSHED | INPUT_ON) << "a third push right after is a plain push";
}

TEST_F(MouseEvents, SlowSecondPushIsNoDouble) {
  PushButton(kLeft, true);
  PushButton(kLeft, false);
  // 0.6 s is past the click time, while the 0.2 s of the test above is within it.
  Wait(0.6);
  PushButton(kLeft, true);
  Frame();
  EXPECT_EQ(seen.mouse[0], INPUT_PUSHED | INPUT_ON);
}

TEST_F(MouseEvents, ButtonsAreNumberedLeftRightMiddle) {
  struct Case {
    int sdl;
    int engine;
  };
  // SDL counts left 1, middle 2, right 3, so this is not a plain subtraction of one: middle and
  // right trade places. X1 (4) and X2 (5) do map to 3 and 4.
  for (Case c : {Case{SDL_BUTTON_LEFT, 0}, Case{SDL_BUTTON_RIGHT, 1}, Case{SDL_BUTTON_MIDDLE, 2},
                 Case{SDL_BUTTON_X1, 3}, Case{SDL_BUTTON_X2, 4}}) {
    PushButton(c.sdl, true);
    Frame();
    EXPECT_EQ(seen.mouse[c.engine], INPUT_PUSHED | INPUT_ON) << "SDL button " << c.sdl;
    PushButton(c.sdl, false);
    Frame();
  }
}

TEST_F(MouseEvents, ButtonsPastTheEighthAreIgnored) {
  PushButton(9, true);  // engine button 8
  Frame();
  EXPECT_TRUE(seen.events.empty());
  // Checks the whole array, so an out-of-range button may not show up under another index either.
  for (uint8_t b : seen.mouse) EXPECT_EQ(b, 0);
}

TEST_F(MouseEvents, ReleaseAfterDraggingIsNoTap) {
  Frame();
  PushButton(kLeft, true);
  Frame();
  VecI2 res = App.window.size(true);
  // The first two arguments are the position in the window, the last two the relative movement.
  PushMotion(res.x / 2 + 40, res.y / 2 + 40, 40, 40);
  Wait(0.3);
  EXPECT_TRUE(seen.dragging);
  PushButton(kLeft, false);
  Frame();
  // The exact comparison matters here: a tap bit beside the release would fail it.
  EXPECT_EQ(seen.mouse[0], INPUT_RELEASED);
}

// The next push begins a gesture of its own: a quick tap right after a drag is a tap.
TEST_F(MouseEvents, TapRightAfterADragIsATap) {
  VecI2 res = App.window.size(true);
  PushMotion(res.x / 2 - 60, res.y / 2 - 60, 0, 0);
  Frame();
  PushButton(kLeft, true);
  Frame();
  PushMotion(res.x / 2 + 20, res.y / 2 + 20, 80, 80);
  Wait(0.3);
  ASSERT_TRUE(seen.dragging);
  PushButton(kLeft, false);
  PushButton(kLeft, true);  // waits for the next frame, the release's frame ending the drag
  Frame();
  // The first Frame() delivers the release and ends the drag, this one delivers the push held
  // back, and the last one delivers the release that must count as a tap.
  Frame();
  PushButton(kLeft, false);
  Frame();
  EXPECT_TRUE(seen.mouse[0] & INPUT_TAPPED) << int(seen.mouse[0]);
  EXPECT_FALSE(seen.dragging);
}

TEST_F(MouseEvents, MovementBecomesTheRelativeDeltaWithYUp) {
  VecI2 origin = App.window.rect(true).min;
  PushMotion(10, 20, 5, 3);
  Frame();
  EXPECT_FLOAT_EQ(seen.relative.x, 5 * Mouse.speed);
  // SDL's y grows downwards, so a movement of 3 down becomes -3.
  EXPECT_FLOAT_EQ(seen.relative.y, -3 * Mouse.speed);
  EXPECT_EQ(Mouse.desktop_pixel, origin + VecI2(10, 20));
  EXPECT_EQ(Mouse.window_pixel, VecI2(10, 20));
}

TEST_F(MouseEvents, WheelStepsCarryTheRemainder) {
  // 0.3 per event: the third within a second makes one step (0.9 + 0.1 slack).
  const int expect_steps[] = {0, 0, 1};
  // seen.wheel is the movement of this frame alone and stays 0.3, while the steps come from the
  // running sum 0.3, 0.6, 0.9.
  for (int i = 0; i < 3; ++i) {
    PushWheel(0, 0.3f);
    Frame();
    EXPECT_FLOAT_EQ(seen.wheel.y, 0.3f) << i;
    EXPECT_EQ(seen.wheel_steps.y, expect_steps[i]) << i;
  }
  PushWheel(1.0f, 0);
  Frame();
  EXPECT_FLOAT_EQ(seen.wheel.x, 1.0f) << "scrolling right is positive";
}

TEST_F(MouseEvents, WheelRemainderIsForgottenAfterASecond) {
  PushWheel(0, 0.6f);
  // Had the first 0.6 been kept, the sum of 1.2 would make a step.
  Wait(1.5);
  PushWheel(0, 0.6f);
  Frame();
  EXPECT_EQ(seen.wheel_steps.y, 0) << "0.6 alone is no step";
}

}  // namespace

namespace {

TEST_F(MouseEvents, WindowClipKeepsThePointerInsideTheWindow) {
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  ASSERT_TRUE(App.active);
  Mouse.clip(nullptr, true);
  EXPECT_TRUE(Mouse.clip_active);
  VecI2 origin = InputClientOrigin(), res = InputResolution(), desktop = InputDesktopSize();
  // The expected place is at the right and top, so under the clip it is the relative movement that
  // moves the pointer, not the position 0, 0.
  PushMotion(0, 0, 5000, -5000);  // far to the right and up
  Frame();
  // The nearer of two limits wins, the window's last column or the desktop's edge. With origin
  // 100, width 800 and desktop 1920 that is min(896, 1917) = 896.
  int max_x = std::min(origin.x + res.x - 1 - 3, desktop.x - 3);
  int min_y = std::max(origin.y, 2);
  EXPECT_EQ(Mouse.desktop_pixel.x, max_x) << "the right edge is kept 3 pixels in";
  EXPECT_EQ(Mouse.desktop_pixel.y, min_y);
  EXPECT_EQ(Mouse.window_pixel, Mouse.desktop_pixel - origin);
  // Mouse is global, so a clip left on would confine the pointer in later tests.
  Mouse.clip(nullptr, false);
  EXPECT_FALSE(Mouse.clip_active);
}

TEST_F(MouseEvents, PlacingThePointerMovesItInScreenUnits) {
  Frame();
  VecI2 res = InputResolution();
  Vec2 target = PixelToScreen(VecI2(res.x / 4, res.y / 4));
  Mouse.pos(target);
  EXPECT_EQ(Mouse.window_pixel, VecI2(res.x / 4, res.y / 4));
  EXPECT_NEAR(Mouse.position.x, target.x, 1e-4);
  EXPECT_NEAR(Mouse.position.y, target.y, 1e-4);
  int x = 0, y = 0;
  platform::CursorLocation(x, y);
  // CursorLocation answers in desktop pixels, hence the client origin added to the window
  // position.
  EXPECT_EQ(VecI2(x, y), InputClientOrigin() + VecI2(res.x / 4, res.y / 4)) << "the system cursor follows";
}

}  // namespace
