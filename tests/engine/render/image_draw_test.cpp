// The 2D image helpers' batches: the vertices each one writes, compared with
// the formulas of its shape, its flags, technique, colours and index counts.
#include "engine/render/image_draw.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/gpu/metal_bind.h"
#include "engine/image/image.h"
#include "engine/math/color_ops.h"
#include "tests/engine/render/batch_fixture.h"

namespace {

using OV::Rect;
using OV::VI;
using ov_test::Draws;

// Runs the 2D image helpers on a fixture that records batches, and checks what each would submit:
// positions, texture coordinates, indices, flags, technique and colours. A finished batch adds one
// entry to Draws, which the tests index in call order. The colour parameters are shared and hold
// just the latest values, so they are read before the next draw. Screen y grows upwards while v
// grows downwards, so a vertex list that starts at y 0.25 and v 0 starts at the top.
struct V {
  float x, y, u, v;
};

// The draw's vertices are exactly these positions and texture coordinates.
void ExpectVertices(const ov_test::RecordedDraw& d, std::initializer_list<V> expect) {
  // Has to be fatal: with fewer recorded vertices than expected, the loop would read past the end
  // of the batch.
  ASSERT_EQ(d.draw.count, int(expect.size()));
  int i = 0;
  for (const V& e : expect) {
    const auto& got = d.vertex<OV::Vtx2DTex>(i);
    EXPECT_FLOAT_EQ(got.pos.x, e.x) << "vertex " << i;
    EXPECT_FLOAT_EQ(got.pos.y, e.y) << "vertex " << i;
    EXPECT_FLOAT_EQ(got.tex.x, e.u) << "vertex " << i;
    EXPECT_FLOAT_EQ(got.tex.y, e.v) << "vertex " << i;
    i++;
  }
}

OV::Vec4 Read4(const OV::ShaderParam* p) {
  OV::Vec4 v;
  std::memcpy(&v, p->data, sizeof v);
  return v;
}

class ImageDrawTest : public ov_test::BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    image.size = OV::VecI(64, 32, 1);  // aspect 2
    // The texture behind this image is larger than its picture: 48 / 0.75 and 24 / 0.375 both give
    // 64, so u ends at 0.75 and v at 0.375 instead of 1.
    partial.size = OV::VecI(48, 24, 1);
    partial.partial = true;
    partial.partialUV = OV::Vec(0.75f, 0.375f, 1);
  }
  OV::Image image, partial;
  const Rect r{-0.5f, -0.25f, 0.5f, 0.25f};
};

TEST_F(ImageDrawTest, WholeAndPartialImagesAsStrips) {
  image.draw(r);
  EXPECT_EQ(Draws[0].draw.flags, OV::VI_STRIP);
  EXPECT_EQ(Draws[0].draw.technique, OV::MainShader.Draw2DTex);
  ExpectVertices(Draws[0], {{-0.5f, 0.25f, 0, 0}, {0.5f, 0.25f, 1, 0}, {-0.5f, -0.25f, 0, 1}, {0.5f, -0.25f, 1, 1}});

  // Passing colours switches the technique to Draw2DTexC and adds VI_SP_COL. Byte 255 arrives in
  // the parameter as 1.
  partial.draw(OV::Color(255, 0, 0, 255), OV::Color(0, 0, 0, 0), r);
  EXPECT_EQ(Draws[1].draw.flags, OV::VI_STRIP | OV::VI_SP_COL);
  EXPECT_EQ(Draws[1].draw.technique, OV::MainShader.Draw2DTexC);
  ExpectVertices(Draws[1],
                 {{-0.5f, 0.25f, 0, 0}, {0.5f, 0.25f, 0.75f, 0}, {-0.5f, -0.25f, 0, 0.375f}, {0.5f, -0.25f, 0.75f, 0.375f}});
  EXPECT_EQ(Read4(OV::MainShader.Color[0]).x, 1);

  // Vec4 colours are stored as given.
  image.draw(OV::Vec4(0.5f, 0.25f, 2, 1), OV::Vec4(0, 0.125f, 0, 0), r);
  // The 2 would not survive a conversion to byte colours or a clamp to 1.
  EXPECT_EQ(Read4(OV::MainShader.Color[0]).z, 2);
  EXPECT_EQ(Read4(OV::MainShader.Color[1]).y, 0.125f);

  // Turned a quarter: u from the bottom edge, v from the left, ry for u and rx for v.
  partial.drawVertical(OV::Color(255, 255, 255, 255), OV::Color(0, 0, 0, 0), r);
  // At the top left u has its full 0.375, because u climbs from the bottom edge, and v is 0,
  // because v starts at the left.
  ExpectVertices(Draws[3], {{-0.5f, 0.25f, 0.375f, 0}, {0.5f, 0.25f, 0.375f, 0.75f}, {-0.5f, -0.25f, 0, 0},
                            {0.5f, -0.25f, 0, 0.75f}});
  EXPECT_EQ(VI.type, 0) << "each helper ends its batch";
}

TEST_F(ImageDrawTest, PartsScaleTheirTextureRectangleForPartialImages) {
  const Rect t{0.25f, 0.5f, 0.75f, 1};
  image.drawPart(r, t);
  ExpectVertices(Draws[0], {{-0.5f, 0.25f, 0.25f, 0.5f}, {0.5f, 0.25f, 0.75f, 0.5f}, {-0.5f, -0.25f, 0.25f, 1},
                            {0.5f, -0.25f, 0.75f, 1}});
  // The rectangle is multiplied by the used part of the texture: u goes from 0.25 x 0.75 = 0.1875
  // to 0.75 x 0.75 = 0.5625, v from 0.5 x 0.375 = 0.1875 to 0.375.
  partial.drawPart(OV::Color(1, 2, 3, 4), OV::Color(0, 0, 0, 0), r, t);
  EXPECT_EQ(Draws[1].draw.flags, OV::VI_STRIP | OV::VI_SP_COL);
  ExpectVertices(Draws[1], {{-0.5f, 0.25f, 0.1875f, 0.1875f},
                            {0.5f, 0.25f, 0.5625f, 0.1875f},
                            {-0.5f, -0.25f, 0.1875f, 0.375f},
                            {0.5f, -0.25f, 0.5625f, 0.375f}});
}

TEST_F(ImageDrawTest, TileRepeatsByTheScaleKeepingTheAspectAndRestoresTheSampler) {
  // 0.5 wide at scale 2: u from 0 to 1; 0.5 high: v = 0.5 x 2 x 64 / 32 = 2.
  image.drawTile(OV::Color(255, 255, 255, 255), OV::Color(0, 0, 0, 0), Rect(0, 0, 0.5f, 0.5f), 2);
  EXPECT_EQ(Draws[0].draw.flags, OV::VI_STRIP | OV::VI_SP_COL);
  ExpectVertices(Draws[0], {{0, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {0, 0, 0, 2}, {0.5f, 0, 1, 2}});
  // Repeating v up to 2 needs a wrapping sampler during the draw. If that one stayed set, later
  // images would wrap at their edges.
  EXPECT_EQ(OV::D.state.sampler2D, &OV::SamplerTokens[OV::METAL_SAMPLER2D_LINEAR_CLAMP]);
}

TEST_F(ImageDrawTest, BorderBandsInBothForms) {
  // m = 2, width 0.25: o = 1 / 0.5 = 2 tiles along the top, r = 0.5 / 0.5 = 1 along a side.
  const float w = 0.25f, ry = 1;
  // The corners of r in clockwise order. at() shifts one by a screen offset and sets its texture
  // coordinates: v is ry on the inner edge of the band and 0 on the outer one.
  const V tl{-0.5f, 0.25f, 0, 0}, tr{0.5f, 0.25f, 0, 0}, br{0.5f, -0.25f, 0, 0}, bl{-0.5f, -0.25f, 0, 0};
  auto at = [](V p, float dx, float dy, float u, float v) { return V{p.x + dx, p.y + dy, u, v}; };
  image.drawBorder(OV::Color(255, 255, 255, 255), OV::Color(0, 0, 0, 0), r, true, w, 1, 0);
  EXPECT_EQ(Draws[0].draw.flags, OV::VI_STRIP | OV::VI_SP_COL);
  EXPECT_EQ(Draws[0].draw.indices, nullptr);
  // Inner and outer vertices alternate around the rectangle, and the first corner comes again to
  // close the ring. u runs on without a break, 2 tiles for the top and bottom and 1 for each side:
  // 0, 2, 3, 5, 6.
  ExpectVertices(Draws[0], {at(tl, 0, 0, 0, ry), at(tl, -w, w, 0, 0), at(tr, 0, 0, 2, ry), at(tr, w, w, 2, 0),
                            at(br, 0, 0, 3, ry), at(br, w, -w, 3, 0), at(bl, 0, 0, 5, ry), at(bl, -w, -w, 5, 0),
                            at(tl, 0, 0, 6, ry), at(tl, -w, w, 6, 0)});

  // The outer corners lie 0.25 further out, which is half a tile, so their u moves on by e and the
  // tiles are not skewed.
  const float e = 0.5f;  // 1 / m
  image.drawBorder(OV::Color(255, 255, 255, 255), OV::Color(0, 0, 0, 0), r, false, w, 1, 0);
  EXPECT_EQ(Draws[1].draw.flags, OV::VI_SP_COL);
  EXPECT_EQ(Draws[1].draw.indices, &OV::IndBufImageBorder);
  // 4 bands of 2 triangles, 3 indices each. The bottom right corner is stored twice, since it
  // needs two values of u: the right side runs from 2 down to 1, while the bottom runs from 1 at
  // the left to -1.
  EXPECT_EQ(Draws[1].draw.indexCount, 24);
  ExpectVertices(Draws[1], {at(tl, 0, 0, 0, ry), at(tr, 0, 0, 2, ry), at(br, 0, 0, 1, ry), at(bl, 0, 0, 1, ry),
                            at(tl, -w, w, -e, 0), at(tr, w, w, 2 + e, 0), at(br, w, -w, 1 - e, 0),
                            at(bl, -w, -w, 1 + e, 0), at(br, 0, 0, -1, ry), at(br, w, -w, -1 - e, 0)});
  EXPECT_EQ(VI.type, 0);
  EXPECT_EQ(OV::D.state.sampler2D, &OV::SamplerTokens[OV::METAL_SAMPLER2D_LINEAR_CLAMP]);

  // u scale 2 doubles every u; vertex 0 keeps 0 (the offset).
  image.drawBorder(OV::Color(255, 255, 255, 255), OV::Color(0, 0, 0, 0), r, true, w, 2, 0);
  const float us[10] = {0, 0, 4, 4, 6, 6, 10, 10, 12, 12};
  for (int i = 0; i < 10; i++) EXPECT_FLOAT_EQ(Draws[2].vertex<OV::Vtx2DTex>(i).tex.x, us[i]) << i;
  // The last argument shifts u: vertex 2 moves from 2 to 2.5.
  image.drawBorder(OV::Color(255, 255, 255, 255), OV::Color(0, 0, 0, 0), r, true, w, 1, 0.5f);
  EXPECT_FLOAT_EQ(Draws[3].vertex<OV::Vtx2DTex>(0).tex.x, 0.5f);
  EXPECT_FLOAT_EQ(Draws[3].vertex<OV::Vtx2DTex>(2).tex.x, 2.5f);
}

TEST_F(ImageDrawTest, FadeRampsAlphaBetweenItsClampedColumns) {
  const OV::Color c(10, 20, 30, 200);
  struct Case {
    // x0 to x3 are the requested columns, cols those expected after clamping to r. In the last
    // case x1 = -0.95 is raised to -0.9, and both then stop at the left edge, -0.5.
    float x0, x1, x2, x3;
    float cols[4];
  };
  const Case cases[] = {
      {-0.4f, -0.3f, 0.3f, 0.4f, {-0.4f, -0.3f, 0.3f, 0.4f}},
      {-0.5f, -0.5f, 0.5f, 0.5f, {-0.5f, -0.5f, 0.5f, 0.5f}},  // hard, full-alpha ends
      {-0.9f, -0.95f, 0.2f, 0.9f, {-0.5f, -0.5f, 0.2f, 0.5f}},  // x1 below x0 is raised to it
  };
  int n = 0;
  for (const Case& k : cases) {
    partial.drawFadeH(c, r, k.x0, k.x1, k.x2, k.x3);
    const ov_test::RecordedDraw& d = Draws[n++];
    EXPECT_EQ(d.draw.flags, 0);
    EXPECT_EQ(d.draw.technique, OV::MainShader.Draw2DTexCol);
    EXPECT_EQ(d.draw.indices, &OV::IndBufPatch);
    // A grid of 4 x 4 vertices has 9 cells of 6 indices.
    EXPECT_EQ(d.draw.indexCount, 54);
    ASSERT_EQ(d.draw.count, 16);
    for (int row = 0; row < 4; row++)
      for (int col = 0; col < 4; col++) {
        const auto& v = d.vertex<OV::Vtx2DTexCol>(row * 4 + col);
        // Rows 0 and 1 share one height, as do rows 2 and 3, so the transparent outer rows span no
        // area and alpha ramps only sideways. Where two columns coincide the ramp has no width,
        // which gives the hard ends.
        const bool full = (row == 1 || row == 2) && (col == 1 || col == 2);
        EXPECT_FLOAT_EQ(v.pos.x, k.cols[col]);
        EXPECT_FLOAT_EQ(v.pos.y, row < 2 ? 0.25f : -0.25f);
        // Distance from the left edge at -0.5, scaled to the used part of the texture: column -0.4
        // gives u = 0.075.
        EXPECT_FLOAT_EQ(v.tex.x, (k.cols[col] + 0.5f) * 0.75f);
        EXPECT_FLOAT_EQ(v.tex.y, row < 2 ? 0 : 0.375f);
        EXPECT_EQ(v.color, OV::Color(10, 20, 30, full ? 200 : 0)) << row << " " << col;
      }
  }
  EXPECT_EQ(VI.type, 0);
}

TEST_F(ImageDrawTest, GuiShadowIsAPatchAroundTheGrownRectangle) {
  OV::GuiShadowImage = nullptr;
  OV::DrawGuiShadow(255, r, 0.1f);
  EXPECT_TRUE(Draws.empty()) << "no shadow image: nothing drawn";
  EXPECT_EQ(VI.type, 0);

  OV::GuiShadowImage = &image;
  struct Case {
    void (*draw)(uint8_t, const Rect&, float);
    uint8_t opacity;
    int indices;
    float alpha;
  };
  // 48 indices are 8 cells, the patch without its centre; the Ex form draws all 9, which is 54.
  // Opacity 128 also shows that alpha follows GuiShadowFactor.
  const Case cases[] = {{OV::DrawGuiShadow, 0, 48, 0}, {OV::DrawGuiShadowEx, 255, 54, 1},
                        {OV::DrawGuiShadow, 128, 48, OV::GuiShadowFactor(128 / 255.0f)}};
  const float xs[4] = {-0.6f, -0.5f, 0.5f, 0.6f}, ys[4] = {0.35f, 0.25f, -0.25f, -0.35f};
  // Compared exactly further down. 0.6666666f is one float step below the value nearest to 2/3, so
  // tidying the literal would break the test.
  const float thirds[4] = {0, 0.33333334f, 0.6666666f, 1};
  int n = 0;
  for (const Case& c : cases) {
    c.draw(c.opacity, r, 0.1f);
    const ov_test::RecordedDraw& d = Draws[n++];
    EXPECT_EQ(d.draw.indices, &OV::IndBufPatch);
    EXPECT_EQ(d.draw.indexCount, c.indices);
    EXPECT_EQ(d.draw.flags, OV::VI_SP_COL);
    EXPECT_EQ(d.draw.technique, OV::MainShader.Draw2DTexC);
    EXPECT_EQ(Read4(OV::MainShader.Color[0]).w, c.alpha) << int(c.opacity);
    EXPECT_EQ(Read4(OV::MainShader.Color[0]).x, 0);
    EXPECT_EQ(Read4(OV::MainShader.Color[1]).w, 0);
    for (int row = 0; row < 4; row++)
      for (int col = 0; col < 4; col++) {
        const auto& v = d.vertex<OV::Vtx2DTex>(row * 4 + col);
        EXPECT_FLOAT_EQ(v.pos.x, xs[col]);
        EXPECT_FLOAT_EQ(v.pos.y, ys[row]);
        EXPECT_EQ(v.tex.x, thirds[col]);
        EXPECT_EQ(v.tex.y, thirds[row]);
      }
  }
  // The image belongs to the fixture and goes away with it, so the global must not keep its
  // address.
  OV::GuiShadowImage = nullptr;
}

}  // namespace
