// Text drawn for real on the GPU device and read back: two glyphs of an 8x8
// two-channel page (coverage in red, shadow in green) at one font pixel a
// screen pixel, equal to the CPU composite of the page in the font shader's
// rule (the colour over its shade-darkened shadow), exactly inside the glyphs
// and within 1 on their edges.
#include <gtest/gtest.h>

#include <memory>

#include "engine/gui/font.h"
#include "engine/gui/text_style.h"
#include "engine/math/srgb.h"
#include "tests/engine/render/scene_fixture.h"

namespace {

using ov_test::Rgba;

class TextScene : public ov_test::SceneTest {};

TEST_F(TextScene, GlyphsMatchTheCompositeOfTheirPage) {
  clear({0.1, 0.2, 0.3, 1});
  uint8_t texels[8][8][2];
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      texels[y][x][0] = uint8_t(((x + 2 * y) % 3) * 127);
      texels[y][x][1] = uint8_t(((x + y) % 2) * 255);
    }
  auto font = std::make_unique<OV::Font>();
  font->height = 16;
  font->images.setNum(1);
  const void* data[1] = {texels};
  ASSERT_TRUE(font->images[0].createEx(8, 8, 1, OV::IMAGE_R8G8, OV::IMAGE_2D, 1, 1, data));
  font->glyphs.setNum(1);
  OV::Font::Glyph& g = font->glyphs[0];
  g = {};
  g.chr = u'a', g.width = 8, g.height = 8, g.widthPadded = 8, g.heightPadded = 8;
  for (int i = 0; i < 8; i++) g.leftGap[i] = g.rightGap[i] = 255;
  g.texRect = OV::Rect(0, 0, 1, 1);
  font->buildCharMap();

  OV::TextStyle style;
  style.font = font.get();
  style.spacing = 1;
  style.space = 0;
  style.shade = 191;  // 0.749
  style.shadow = 128;
  style.color = OV::Color(255, 255, 255, 255);
  style.align = {1, -1};
  const float unit = 2.0f / ov_test::SceneSize;  // one pixel in screen units
  style.size = {16 * unit, 16 * unit};
  OV::D.state.setBlend(OV::BLEND_ALPHA);
  style.drawText(Screen(32, 48, 200, 100), u"aa");

  const double shade = OV::ByteToFloatTable[191], shadow = 128 / 255.0, lum = 1;  // white: full luminance
  auto pixel = [&](int tx, int ty) {
    const double c = texels[ty][tx][0] / 255.0, s = texels[ty][tx][1] / 255.0 * shadow * lum;
    const double cover = c + s * (1 - c);
    if (cover <= 0) return Rgba{1, 1, 1, 0};
    auto mix = [&](double f) { return (f * c + f * (1 - shade) * s * (1 - c)) / cover; };
    return Rgba{mix(1), mix(1), mix(1), cover};
  };
  for (int x0 : {32, 40})
    apply(x0, 48, x0 + 8, 56, OV::BLEND_ALPHA, [&](int x, int y) { return pixel(x - x0, y - 48); });
  expectReference();
}

}  // namespace
