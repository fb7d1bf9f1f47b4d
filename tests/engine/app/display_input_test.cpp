// The pointer in the display's screen space: with the input layer bound to the
// display, at a backing scale of 2 and a screen scale other than 1, window
// points (the pointer's unit) map onto the whole screen rectangle, the mouse's
// position is the display's own conversion of its window point, and placing
// the pointer lands on the point the display gives.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "platform/cursor.h"

using namespace OV;
using namespace apptest;

namespace {

constexpr float kBacking = 2, kScreenScale = 1.25f;

TEST(DisplayInput, WindowPointsSpanTheScreenRectangle) {
  WindowScreenSpace space(kBacking, kScreenScale);
  const VecI2 points = App.window.size(true);
  ASSERT_GT(points.x, 2);
  ASSERT_GT(points.y, 2);
  // Screen height 2 / screen scale; width that times the window's aspect.
  const float half_y = 1 / kScreenScale, half_x = float(points.x) / float(points.y) / kScreenScale;
  struct Case {
    VecI2 point;
    Vec2 screen;
  } cases[] = {
      {{0, 0}, {-half_x, half_y}},                                   // top-left
      {{points.x - 1, points.y - 1}, {half_x, -half_y}},             // the last point: bottom-right
      {{0, points.y - 1}, {-half_x, -half_y}},                       // bottom-left
      {{(points.x - 1) / 2, 0}, {-half_x + (points.x - 1) / 2 * 2 * half_x / float(points.x - 1), half_y}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
    const Vec2 s = PixelToScreen(c.point);
    EXPECT_NEAR(s.x, c.screen.x, 1e-4);
    EXPECT_NEAR(s.y, c.screen.y, 1e-4);
    EXPECT_EQ(s, D.pixelToScreen(c.point)) << "the display's own conversion";
    EXPECT_EQ(ScreenToPixel(s), c.point) << "and back";
    EXPECT_EQ(ScreenToPixel(s), D.screenToPixelI(s));
  }
}

TEST(DisplayInput, TheMouseTakesItsPositionFromTheDisplay) {
  WindowScreenSpace space(kBacking, kScreenScale);
  for (int b = 0; b < 8; ++b) Mouse.release(b);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  // Placing the pointer: the system cursor goes to the display's window point.
  const Vec2 target(-0.5f, 0.25f);
  Mouse.pos(target);
  const VecI2 point = D.screenToPixelI(target);
  EXPECT_EQ(Mouse.window_pixel, point);
  int x = 0, y = 0;
  platform::CursorLocation(x, y);
  EXPECT_EQ(VecI2(x, y), InputClientOrigin() + point) << "the system cursor follows";
  // A frame reads the cursor back and converts its window point.
  Frame();
  EXPECT_EQ(Mouse.window_pixel, point);
  EXPECT_EQ(Mouse.position, D.pixelToScreen(point));
  EXPECT_NEAR(Mouse.position.x, target.x, 2 / kScreenScale / float(App.window.size(true).y));
  EXPECT_NEAR(Mouse.position.y, target.y, 2 / kScreenScale / float(App.window.size(true).y));
}

}  // namespace
