// Techniques drawn over the render target: the clip-space vertices and
// texture coordinates of each routine for a full and a partial viewport,
// rectangles that miss the viewport, mirrored rectangles, and the main
// shader's two colour passes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/image/image.h"
#include "tests/engine/render/batch_fixture.h"

namespace {

using OV::RectI;
using ov_test::Draws;

class ShaderDrawTest : public ov_test::BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    OV::D.resolution = {200, 100};
    OV::D.renderTarget = {200, 100};
    OV::D.viewportSet(RectI(0, 0, 200, 100));
  }
  void TearDown() override {
    OV::D.renderTarget = {0, 0};
    OV::D.resolution = {0, 0};
    OV::D.viewport = {};
    BatchTest::TearDown();
  }
  OV::Shader& tech() { return *OV::MainShader.DrawC; }
};


TEST_F(ShaderDrawTest, FullTrianglesCoverTheViewport) {
  tech().drawFullUV();
  ASSERT_EQ(Draws.size(), 1u);
  const auto& d = Draws[0];
  EXPECT_EQ(d.draw.technique, &tech());
  EXPECT_EQ(d.draw.flags, OV::VI_STRIP);
  const float expect[3][4] = {{-1, 1, 0, 0}, {3, 1, 2, 0}, {-1, -3, 0, 2}};
  for (int i = 0; i < 3; i++) {
    const auto& v = d.vertex<OV::Vtx2DTex>(i);
    EXPECT_EQ(v.pos.x, expect[i][0]);
    EXPECT_EQ(v.pos.y, expect[i][1]);
    EXPECT_EQ(v.tex.x, expect[i][2]);
    EXPECT_EQ(v.tex.y, expect[i][3]);
  }

  // A viewport of part of the target: left, top, 2 max - min over the target size.
  OV::D.viewportSet(RectI(50, 20, 150, 60));
  tech().drawFullUV();
  const auto& p = Draws[1];
  EXPECT_FLOAT_EQ(p.vertex<OV::Vtx2DTex>(0).tex.x, 0.25f);
  EXPECT_FLOAT_EQ(p.vertex<OV::Vtx2DTex>(0).tex.y, 0.2f);
  EXPECT_FLOAT_EQ(p.vertex<OV::Vtx2DTex>(1).tex.x, 1.25f);
  EXPECT_FLOAT_EQ(p.vertex<OV::Vtx2DTex>(2).tex.y, 1.0f);

  // Without a rectangle, draw is one position-only triangle.
  OV::MainShader.SetCol->draw();
  ASSERT_EQ(Draws[2].draw.count, 3);
  EXPECT_EQ(Draws[2].draw.stride, 8);
  EXPECT_EQ(Draws[2].vertex<OV::Vec2>(2).y, -3);
}

TEST_F(ShaderDrawTest, PixelRectanglesMapIntoTheViewportAndMirrorWhenSwapped) {
  tech().drawPixel(RectI(-30, 0, -10, 50));  // left of the viewport
  tech().drawUVPixel(RectI(0, 120, 50, 150));  // below it
  EXPECT_TRUE(Draws.empty());

  tech().drawPixel(RectI(150, 75, 50, 25));  // given swapped: ordered first
  ASSERT_EQ(Draws.size(), 1u);
  const float px[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(Draws[0].vertex<OV::Vec2>(i).x, px[i][0]) << i;
    EXPECT_FLOAT_EQ(Draws[0].vertex<OV::Vec2>(i).y, px[i][1]) << i;
  }

  // The whole viewport draws the full triangle; swapped on x it is a mirrored quad.
  tech().drawUVPixel(RectI(0, 0, 200, 100));
  EXPECT_EQ(Draws[1].draw.count, 3);
  tech().drawUVPixel(RectI(200, 0, 0, 100));
  const auto& m = Draws[2];
  ASSERT_EQ(m.draw.count, 4);
  EXPECT_EQ(m.vertex<OV::Vtx2DTex>(0).pos.x, 1);   // left and right exchanged
  EXPECT_EQ(m.vertex<OV::Vtx2DTex>(0).tex.x, 0);   // the texture is not
  EXPECT_EQ(m.vertex<OV::Vtx2DTex>(1).pos.x, -1);
  EXPECT_EQ(m.vertex<OV::Vtx2DTex>(3).tex.y, 1);
}

TEST_F(ShaderDrawTest, ColourPassesSetTheirColoursAndTechniques) {
  OV::D.aspectRatioUpdate(true, true);
  OV::MainShader.drawColor(OV::Vec4(0.25f, 0.5f, 0.75f, 1));
  ASSERT_EQ(Draws.size(), 1u);
  EXPECT_EQ(Draws[0].draw.technique, OV::MainShader.SetCol);
  OV::Vec4 c;
  std::memcpy(&c, OV::MainShader.Color[0]->data, sizeof c);
  EXPECT_EQ(c.y, 0.5f);

  // A screen rectangle: the right half of the screen.
  const OV::Rect right(0, -OV::D.halfY(), OV::D.halfX(), OV::D.halfY());
  OV::MainShader.drawColor(OV::Vec4(1, 1, 1, 1), &right);
  ASSERT_EQ(Draws.size(), 2u);
  EXPECT_FLOAT_EQ(Draws[1].vertex<OV::Vec2>(0).x, 0);
  EXPECT_FLOAT_EQ(Draws[1].vertex<OV::Vec2>(3).x, 1);

  OV::Image image;
  OV::MainShader.drawImageColors(&image, OV::Color(255, 255, 255, 255), OV::Color(0, 0, 0, 0));
  ASSERT_EQ(Draws.size(), 3u);
  EXPECT_EQ(Draws[2].draw.technique, OV::MainShader.DrawC);
  EXPECT_EQ(Draws[2].draw.count, 3);
  EXPECT_EQ(OV::MainShader.Img[0]->get(), &image);
}

}  // namespace
