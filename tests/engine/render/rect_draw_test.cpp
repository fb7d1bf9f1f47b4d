// Rectangles drawn for real and compared with the CPU reference: filled, the
// frame outside a rectangle, and the one-pixel outline on the rectangle's own
// edge pixels.
#include <gtest/gtest.h>

#include "engine/math/color.h"
#include "engine/math/vec4.h"
#include "engine/render/display.h"
#include "tests/engine/render/scene_fixture.h"

namespace {

using ov_test::Rgba;

class RectPixels : public ov_test::SceneTest {
 protected:
  void start() {
    clear({0, 0, 0, 1});
    OV::D.state.setBlend(OV::BLEND_ALPHA);
  }
};

TEST_F(RectPixels, FilledAndFramed) {
  const Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1};
  start();
  Screen(32, 40, 96, 72).draw(OV::Color(255, 0, 0, 255));
  apply(32, 40, 96, 72, OV::BLEND_ALPHA, [&](int, int) { return red; });
  Screen(140, 140, 180, 200).draw(OV::Vec4(0, 1, 0, 1), true);
  apply(140, 140, 180, 200, OV::BLEND_ALPHA, [&](int, int) { return green; });
  // An 8-pixel frame outside 64..128 x 160..192; the inside stays clear.
  Screen(64, 160, 128, 192).drawBorder(OV::Color(0, 255, 0, 255), 8 / 128.0f);
  apply(56, 152, 136, 200, OV::BLEND_ALPHA, [&](int, int) { return green; },
        [](int x, int y) { return !(x >= 64 && x < 128 && y >= 160 && y < 192); });
  expectReference();
}

TEST_F(RectPixels, OutlineLiesOnTheEdgePixels) {
  start();
  EXPECT_FLOAT_EQ(OV::D.halfPixelSize.x, 1 / 256.0f);
  Screen(40, 40, 104, 88).draw(OV::Color(255, 255, 255, 255), false);
  const std::vector<uint8_t> out = pixels();
  auto lit = [&](int x, int y) { return out[size_t(y * ov_test::SceneSize + x) * 4 + 1] > 0; };
  // Middles of the four sides: the first and last pixel rows and columns inside.
  EXPECT_TRUE(lit(70, 40));
  EXPECT_TRUE(lit(70, 87));
  EXPECT_TRUE(lit(40, 60));
  EXPECT_TRUE(lit(103, 60));
  // Nothing inside the line or outside the rectangle.
  EXPECT_FALSE(lit(70, 41));
  EXPECT_FALSE(lit(70, 39));
  EXPECT_FALSE(lit(41, 60));
  EXPECT_FALSE(lit(39, 60));
  EXPECT_FALSE(lit(104, 60));
  EXPECT_FALSE(lit(70, 88));
  EXPECT_FALSE(lit(70, 64));
}

}  // namespace
