// Each 2D image helper drawn into the real target and read back at probe
// pixels: which texel lands where (orientation, parts, the quarter turn),
// that tiling repeats, that the border is a band outside the rectangle, that
// the fade ramps in from its ends, and that only the Ex shadow fills its centre.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "engine/gpu/metal_frame.h"
#include "engine/math/color.h"
#include "engine/render/image_draw.h"
#include "tests/engine/render/scene_fixture.h"

namespace {

using ov_test::Rgba;
using ovtest::LinearToSrgbByte;

// Draws each image helper into the scene's target and judges it by a few probe pixels. The fixture
// uploads two 4 x 4 images: one whose texels all differ, to tell which texel landed where, and a
// white one for the fade and the shadows, where only the blend matters. For each case in its table
// the test clears the target, sets blending and sampling, runs the draw, reads the target back and
// compares the probes according to their kind.
class ImagePixels : public ov_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // images would be created on a fixture that is not ready.
    ASSERT_FALSE(HasFatalFailure());
    uint8_t texels[4][4][4];
    ov_test::DistinctTexels4x4(texels);
    const void* data[1] = {texels};
    ASSERT_TRUE(image.createEx(4, 4, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_2D, 1, 1, data));
    uint8_t white[4][4][4];
    memset(white, 255, sizeof white);
    const void* white_data[1] = {white};
    ASSERT_TRUE(plain.createEx(4, 4, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_2D, 1, 1, white_data));
  }
  void TearDown() override {
    // The shadow cases point this global at plain, which is deleted a few lines down. The flush
    // comes before the deletions so that no pending draw still needs the images.
    OV::GuiShadowImage = nullptr;
    OV::MetalFlush();
    image.del();
    plain.del();
    SceneTest::TearDown();
  }
  OV::Image image, plain;
};

// What a probe pixel must hold.
struct Probe {
  // tx and ty count only for the two texel kinds. BETWEEN asks for each channel to be strictly
  // between the background and 255, DRAWN only for one channel to differ from the background.
  enum Kind { TEXEL, NEAR_TEXEL, BACKGROUND, DRAWN, BLACK, WHITE, BETWEEN } kind;
  int x, y;
  int tx = 0, ty = 0;
};

TEST_F(ImagePixels, EachHelperPutsItsTexelsWhereItsShapeSays) {
  const OV::Color white(255, 255, 255, 255), none(0, 0, 0, 0);
  // No channel is 0 or 1, so untouched pixels cannot pass for BLACK or WHITE.
  const Rgba background{0.25, 0.5, 0.75, 1};
  using P = Probe;
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<Probe> probes;
  };
  // The 64-pixel rectangles give each of the 4 texels 16 pixels. In "draw", pixel (70, 50) is 38
  // right and 18 down from the corner, which is texel (2, 1).
  const Case cases[] = {
      {"draw",
       [&] { image.draw(Screen(32, 32, 96, 96)); },
       {{P::TEXEL, 33, 33, 0, 0}, {P::TEXEL, 95, 33, 3, 0}, {P::TEXEL, 33, 95, 0, 3}, {P::TEXEL, 70, 50, 2, 1},
        {P::BACKGROUND, 31, 50}, {P::BACKGROUND, 50, 96}}},
      {"drawPart",
       [&] { image.drawPart(white, none, Screen(32, 32, 96, 96), OV::Rect(0.5f, 0, 1, 0.5f)); },
       {{P::TEXEL, 33, 33, 2, 0}, {P::TEXEL, 95, 95, 3, 1}, {P::TEXEL, 60, 70, 2, 1}}},
      {"drawVertical",  // u up from the bottom edge, v right from the left edge
       [&] { image.drawVertical(white, none, Screen(32, 32, 96, 96)); },
       {{P::TEXEL, 33, 33, 3, 0}, {P::TEXEL, 95, 33, 3, 3}, {P::TEXEL, 33, 95, 0, 0}, {P::TEXEL, 50, 70, 1, 1}}},
      {"drawTile",  // 72 x 36 pixels: the image twice across and once down, 9 pixels a texel
       [&] { image.drawTile(white, none, Screen(32, 32, 104, 68), 32.0f / 9); },
       {{P::NEAR_TEXEL, 36, 36, 0, 0}, {P::NEAR_TEXEL, 72, 36, 0, 0}, {P::NEAR_TEXEL, 99, 63, 3, 3},
        {P::NEAR_TEXEL, 63, 36, 3, 0}, {P::BACKGROUND, 105, 36}}},
      {"drawBorder",  // an 8-pixel band around the outside
       [&] { image.drawBorder(white, none, Screen(64, 64, 128, 128), true, 0.0625f, 1, 0); },
       {{P::BACKGROUND, 96, 96}, {P::DRAWN, 96, 60}, {P::DRAWN, 60, 96}, {P::DRAWN, 131, 96}, {P::DRAWN, 96, 131},
        {P::DRAWN, 60, 60}, {P::BACKGROUND, 96, 50}, {P::BACKGROUND, 140, 96}}},
      {"drawBorder indexed",
       [&] { image.drawBorder(white, none, Screen(64, 64, 128, 128), false, 0.0625f, 1, 0); },
       {{P::BACKGROUND, 96, 96}, {P::DRAWN, 96, 60}, {P::DRAWN, 60, 96}, {P::DRAWN, 131, 96}, {P::DRAWN, 96, 131},
        {P::BACKGROUND, 96, 50}}},
      {"drawFadeH",
       [&] {
         // Turns pixels into screen units, 128 to a unit: 32 becomes -0.75 and 64 becomes -0.5.
         // Pixels 48 and 208 are the middles of the two ramps.
         const float h = 128;
         plain.drawFadeH(white, Screen(32, 100, 224, 132), 32 / h - 1, 64 / h - 1, 192 / h - 1, 224 / h - 1);
       },
       {{P::WHITE, 128, 116}, {P::WHITE, 65, 116}, {P::BETWEEN, 48, 116}, {P::BETWEEN, 208, 116},
        {P::BACKGROUND, 128, 98}, {P::BACKGROUND, 30, 116}}},
      {"DrawGuiShadow",
       [&] {
         // A width of 0.125 is 16 pixels, so the shadow reaches from 80 to 176: row 88 is inside
         // the band, row 70 is beyond it.
         OV::GuiShadowImage = &plain;
         OV::DrawGuiShadow(255, Screen(96, 96, 160, 160), 0.125f);
       },
       {{P::BLACK, 128, 88}, {P::BLACK, 88, 128}, {P::BLACK, 164, 164}, {P::BACKGROUND, 128, 128},
        {P::BACKGROUND, 128, 70}}},
      {"DrawGuiShadowEx",
       [&] {
         OV::GuiShadowImage = &plain;
         OV::DrawGuiShadowEx(255, Screen(96, 96, 160, 160), 0.125f);
       },
       {{P::BLACK, 128, 88}, {P::BLACK, 128, 128}, {P::BACKGROUND, 128, 70}}},
  };
  const uint8_t bg[3] = {LinearToSrgbByte(background.r), LinearToSrgbByte(background.g), LinearToSrgbByte(background.b)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear(background);
    OV::D.state.setBlend(OV::BLEND_ALPHA);
    OV::D.state.setSampler(&OV::SamplerTokens[OV::METAL_SAMPLER2D_POINT], 2);
    c.draw();
    const std::vector<uint8_t> out = pixels();
    for (const Probe& p : c.probes) {
      const uint8_t* px = &out[size_t(p.y * ov_test::SceneSize + p.x) * 4];
      // Pixels come back as B, G, R, A, hence the reversed indexes.
      const int rgb[3] = {px[2], px[1], px[0]};
      // The colour formula of the distinct texels, taken as linear and encoded like the target:
      // texel (3, 1) is 240, 80, 80 before encoding.
      const int texel[3] = {LinearToSrgbByte(p.tx * 80 / 255.0), LinearToSrgbByte(p.ty * 80 / 255.0), LinearToSrgbByte((200 - 40 * p.tx) / 255.0)};
      for (int i = 0; i < 3; i++) {
        const std::string at = std::to_string(p.x) + "," + std::to_string(p.y) + " channel " + std::to_string(i);
        switch (p.kind) {
          case P::TEXEL: EXPECT_NEAR(rgb[i], texel[i], 1) << at; break;  // the driver's sRGB rounding
          case P::NEAR_TEXEL: EXPECT_NEAR(rgb[i], texel[i], 2) << at; break;  // a linear filter at a texel centre
          case P::BACKGROUND: EXPECT_EQ(rgb[i], bg[i]) << at; break;
          case P::BLACK: EXPECT_EQ(rgb[i], 0) << at; break;
          case P::WHITE: EXPECT_EQ(rgb[i], 255) << at; break;
          case P::BETWEEN:
            EXPECT_GT(rgb[i], bg[i]) << at;
            EXPECT_LT(rgb[i], 255) << at;
            break;
          case P::DRAWN: break;
        }
      }
      if (p.kind == P::DRAWN) {
        EXPECT_FALSE(rgb[0] == bg[0] && rgb[1] == bg[1] && rgb[2] == bg[2]) << p.x << "," << p.y << " is not drawn";
      }
    }
  }
}

}  // namespace
