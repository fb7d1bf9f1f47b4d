// The mouse's cursor image with the input layer bound to the display: the
// mouse draws it as an image of the display over the rectangle whose top-left
// corner is the pointer less the hot spot, sized in screen units; unbound,
// nothing is drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/app/display_binding.h"
#include "engine/gpu/metal_frame.h"
#include "engine/input/input_host.h"
#include "engine/input/mouse.h"
#include "tests/engine/render/scene_fixture.h"

namespace {

using ov_test::Rgba;
using ovtest::LinearToSrgbByte;

class CursorImage : public ov_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    uint8_t white[4][4][4];
    memset(white, 255, sizeof white);
    const void* data[1] = {white};
    ASSERT_TRUE(image_.createEx(4, 4, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_2D, 1, 1, data));
    saved_input_ = OV::InputConfig;
    OV::BindDisplayInput();
    OV::MouseClass& m = OV::Mouse;
    saved_mouse_ = {m.current_cursor, m.used, m.inside, m.visible_, m.position};
    cursor_.image = &image_;
    cursor_.hot_spot = OV::Vec2(0.0625f, 0.125f);
    cursor_.image_size = OV::Vec2(0.25f, 0.25f);
    m.current_cursor = &cursor_;
    m.used = m.inside = m.visible_ = true;
    m.position = OV::Vec2(0, 0);
  }
  void TearDown() override {
    OV::MouseClass& m = OV::Mouse;
    m.current_cursor = saved_mouse_.cursor;
    m.used = saved_mouse_.used;
    m.inside = saved_mouse_.inside;
    m.visible_ = saved_mouse_.visible;
    m.position = saved_mouse_.position;
    OV::InputConfig = saved_input_;
    OV::MetalFlush();
    image_.del();
    SceneTest::TearDown();
  }

  // Whether each probe pixel shows the image (white) or the background.
  void expectDrawn(const std::vector<std::pair<int, int>>& white, const std::vector<std::pair<int, int>>& background) {
    const std::vector<uint8_t> out = pixels();
    auto red = [&](int x, int y) { return out[size_t(y * ov_test::SceneSize + x) * 4 + 2]; };
    for (auto [x, y] : white) EXPECT_EQ(red(x, y), 255) << x << "," << y << " shows the cursor";
    for (auto [x, y] : background) EXPECT_EQ(red(x, y), background_red_) << x << "," << y << " is background";
  }
  void drawCursor() {
    clear(kBackground);
    OV::D.state.setBlend(OV::BLEND_ALPHA);
    OV::D.state.setSampler(&OV::SamplerTokens[OV::METAL_SAMPLER2D_POINT], 2);
    OV::Mouse.draw();
  }

  static constexpr Rgba kBackground{0.25, 0.5, 0.75, 1};
  const uint8_t background_red_ = LinearToSrgbByte(kBackground.r);
  OV::Image image_;
  OV::MouseCursor cursor_;
  OV::InputHost saved_input_;
  struct {
    const OV::MouseCursor* cursor;
    bool used, inside, visible;
    OV::Vec2 position;
  } saved_mouse_{};
};

TEST_F(CursorImage, TheMouseDrawsItsImageAtThePointerLessTheHotSpot) {
  // Screen x -0.0625..0.1875, y -0.125..0.125: pixels 120..152 across, 112..144 down.
  drawCursor();
  expectDrawn({{121, 113}, {151, 113}, {121, 143}, {151, 143}}, {{118, 128}, {154, 128}, {130, 110}, {130, 146}});

  OV::Mouse.position = OV::Vec2(-0.5f, 0.5f);  // 64 pixels left and up
  drawCursor();
  expectDrawn({{57, 49}, {87, 79}}, {{121, 113}, {54, 64}});

  OV::InputConfig.draw_image = nullptr;
  drawCursor();
  expectDrawn({}, {{57, 49}, {87, 79}});
}

}  // namespace
