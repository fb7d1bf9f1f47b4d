// A 2D scene drawn through the batcher into a real target and read back:
// a clear, a batch of textured quads blended premultiplied, scissored text
// quads of a two-channel page (coverage and shadow) through the current font
// technique, and a SetCol rectangle, equal to
// the CPU reference.
#include <gtest/gtest.h>

#include "tests/engine/render/scene_fixture.h"

namespace {

using ov_test::Rgba;
using Scene2D = ov_test::SceneTest;

TEST_F(Scene2D, ClearQuadsTextAndAColourRectangleMatchTheReference) {
  clear({0.2, 0.3, 0.4, 1});

  // Textured quads: a 4x4 premultiplied image, point sampled.
  uint8_t texels[4][4][4];
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      const uint8_t a = uint8_t(60 + 60 * ((x + y) % 4));
      texels[y][x][0] = uint8_t(a * x / 3);
      texels[y][x][1] = uint8_t(a * y / 3);
      texels[y][x][2] = uint8_t(a / 2);
      texels[y][x][3] = a;
    }
  const void* data[1] = {texels};
  OV::Image image;
  ASSERT_TRUE(image.createEx(4, 4, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_2D, 1, 1, data));
  auto texel = [&](int tx, int ty) {
    const uint8_t* t = texels[ty][tx];
    return Rgba{t[0] / 255.0, t[1] / 255.0, t[2] / 255.0, t[3] / 255.0};
  };
  OV::D.state.setBlend(OV::BLEND_PREMUL);
  OV::VI.color(OV::Vec4(1, 1, 1, 1));
  OV::VI.colorAdd(OV::Vec4(0, 0, 0, 0));
  OV::VI.image(&image);
  OV::VI.texQuad(Screen(16, 16, 80, 80), OV::Rect(0, 0, 1, 1));
  OV::VI.texQuad(Screen(96, 32, 160, 96), OV::Rect(0.5f, 0, 1, 0.5f));
  OV::VI.end();
  apply(16, 16, 80, 80, OV::BLEND_PREMUL, [&](int x, int y) { return texel((x - 16) / 16, (y - 16) / 16); });
  apply(96, 32, 160, 96, OV::BLEND_PREMUL, [&](int x, int y) { return texel(2 + (x - 96) / 32, (y - 32) / 32); });

  // Text: an 8x8 two-channel glyph page, coverage steps in red and a shadow
  // mask in green, three glyphs, the clip cutting the third. The glyph is
  // drawn in FontColor over its shadow (FontColor darkened by FontShade) at
  // FontShadow's strength times FontLum.
  uint8_t glyph[8][8][2];
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      glyph[y][x][0] = uint8_t(((x + 2 * y) % 3) * 127);
      glyph[y][x][1] = uint8_t(((x + y) % 2) * 255);
    }
  const void* glyph_data[1] = {glyph};
  OV::Image page;
  ASSERT_TRUE(page.createEx(8, 8, 1, OV::IMAGE_R8G8, OV::IMAGE_2D, 1, 1, glyph_data));
  const Rgba font{1, 0.8, 0.2, 1};
  const double shadow = 0.5, shade = 0.75, lum = 0.8;
  OV::MainShader.FontColor->set(OV::Vec4(1, 0.8f, 0.2f, 1));
  OV::MainShader.FontShadow->set(OV::Vec4(float(shadow), 0, 0, 0));
  OV::MainShader.FontShade->set(OV::Vec4(float(shade), 0, 0, 0));
  OV::MainShader.FontLum->set(OV::Vec4(float(lum), 0, 0, 0));
  auto glyph_pixel = [&](int tx, int ty) {
    const double c = glyph[ty][tx][0] / 255.0, s = glyph[ty][tx][1] / 255.0 * shadow * lum;
    const double cover = c + s * (1 - c);
    if (cover <= 0) return Rgba{font.r, font.g, font.b, 0};
    auto mix = [&](double f) { return (f * c + f * (1 - shade) * s * (1 - c)) / cover; };
    return Rgba{mix(font.r), mix(font.g), mix(font.b), font.a * cover};
  };
  OV::D.state.setBlend(OV::BLEND_ALPHA);
  const OV::Rect clip = Screen(0, 0, 120, 256);
  OV::D.state.clip(&clip);
  OV::VI.image(&page);
  for (int x0 : {40, 72, 104}) OV::VI.fontQuad(Screen(float(x0), 176, float(x0 + 32), 208), OV::Rect(0, 0, 1, 1));
  EXPECT_EQ(OV::VI.technique, OV::MainShader.fontTechnique(false));
  OV::VI.end();
  OV::D.state.clip(nullptr);
  for (int x0 : {40, 72, 104})
    apply(x0, 176, std::min(x0 + 32, 120), 208, OV::BLEND_ALPHA,
          [&](int x, int y) { return glyph_pixel((x - x0) / 4, (y - 176) / 4); });

  // A colour rectangle over part of the quads, without blending.
  OV::D.state.setBlend(OV::BLEND_NONE);
  const OV::Rect rect = Screen(60, 40, 240, 70);
  OV::MainShader.drawColor(OV::Vec4(0.9f, 0.1f, 0.1f, 1), &rect);
  apply(60, 40, 240, 70, OV::BLEND_NONE, [](int, int) { return Rgba{0.9, 0.1, 0.1, 1}; });

  expectReference();
}

}  // namespace
