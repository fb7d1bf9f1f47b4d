// Drawing panel images on the GPU device under the validation layer: the
// vertex grid each layout sends to the batcher (worked out from the settings),
// and, drawn for real and read back, corners that keep their texels at every
// size.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gui/panel_image.h"
#include "tests/engine/render/scene_fixture.h"

using namespace OV;

namespace {

PanelImage::Settings Banded() {
  PanelImage::Settings s{};
  s.topLeftWidth = 0.1f, s.topRightWidth = 0.2f;
  s.middleLeftWidth = 0.3f, s.middleRightWidth = 0.05f;
  s.bottomLeftWidth = 0.15f, s.bottomRightWidth = 0.25f;
  s.topHeight = 0.1f, s.bottomHeight = 0.2f;
  s.topLeftU = 0.1f, s.topRightU = 0.9f, s.middleLeftU = 0.3f, s.middleRightU = 0.7f;
  s.bottomLeftU = 0.2f, s.bottomRightU = 0.8f;
  s.topV = 0.25f, s.bottomV = 0.75f;
  return s;
}

struct V {
  float x, y, u, v;
};

std::vector<V> Vertices(const ov_test::RecordedDraw& d) {
  std::vector<V> out;
  for (int i = 0; i < d.draw.count; i++) {
    const Vtx2DTex& t = d.vertex<Vtx2DTex>(i);
    out.push_back({t.pos.x, t.pos.y, t.tex.x, t.tex.y});
  }
  return out;
}

void ExpectVertices(const std::vector<V>& got, const std::vector<V>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(testing::Message() << "vertex " << i);
    EXPECT_NEAR(got[i].x, want[i].x, 1e-6);
    EXPECT_NEAR(got[i].y, want[i].y, 1e-6);
    EXPECT_NEAR(got[i].u, want[i].u, 1e-6);
    EXPECT_NEAR(got[i].v, want[i].v, 1e-6);
  }
}

class PanelImageGrid : public ov_test::BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(panel.image.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
  }
  void TearDown() override {
    panel.del();
    BatchTest::TearDown();
  }
  PanelImage panel;
};

}  // namespace

TEST_F(PanelImageGrid, BandedRowsKeepTheirOwnColumns) {
  panel.settings = Banded();
  panel.draw(Rect(0, 0, 1, 1));
  ASSERT_EQ(ov_test::Draws.size(), 1u);
  EXPECT_EQ(ov_test::Draws[0].draw.indices, &IndBufPatchSplit);
  EXPECT_EQ(ov_test::Draws[0].draw.indexCount, 54);
  const float yt = 0.9f, yb = 0.2f;
  ExpectVertices(Vertices(ov_test::Draws[0]),
                 {{0, 1, 0, 0}, {0.1f, 1, 0.1f, 0}, {0.8f, 1, 0.9f, 0}, {1, 1, 1, 0},
                  {0, yt, 0, 0.25f}, {0.1f, yt, 0.1f, 0.25f}, {0.8f, yt, 0.9f, 0.25f}, {1, yt, 1, 0.25f},
                  {0.3f, yt, 0.3f, 0.25f}, {0.95f, yt, 0.7f, 0.25f},
                  {0, yb, 0, 0.75f}, {0.3f, yb, 0.3f, 0.75f}, {0.95f, yb, 0.7f, 0.75f}, {1, yb, 1, 0.75f},
                  {0.15f, yb, 0.2f, 0.75f}, {0.75f, yb, 0.8f, 0.75f},
                  {0, 0, 0, 1}, {0.15f, 0, 0.2f, 1}, {0.75f, 0, 0.8f, 1}, {1, 0, 1, 1}});
}

TEST_F(PanelImageGrid, UniformColumnsShrunkExtendedAndPartial) {
  panel.settings = Banded();
  panel.settings.uniformColumns = 1;
  panel.settings.minimumHeight = 2;  // a rectangle 1 high: factor 0.5
  panel.settings.extend = 1;
  panel.settings.extensionX = 0.1f, panel.settings.extensionY = 0.2f;
  panel.image.partial = true;
  panel.image.partialUV = Vec(0.5f, 0.25f, 1);
  panel.draw(Color(255, 0, 0, 255), Color(0, 0, 0, 0), Rect(0, 0, 1, 1));
  ASSERT_EQ(ov_test::Draws.size(), 1u);
  EXPECT_EQ(ov_test::Draws[0].draw.indices, &IndBufPatch);
  EXPECT_EQ(ov_test::Draws[0].draw.indexCount, 54);
  // Widths and heights halved, the extension too (0.05, 0.1); u times 0.5, v times 0.25.
  const float xs[4] = {-0.05f, 0.05f, 0.9f, 1.05f}, ys[4] = {1.1f, 0.95f, 0.1f, -0.1f};
  const float us[4] = {0, 0.05f, 0.45f, 0.5f}, vs[4] = {0, 0.0625f, 0.1875f, 0.25f};
  std::vector<V> want;
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++) want.push_back({xs[col], ys[row], us[col], vs[row]});
  ExpectVertices(Vertices(ov_test::Draws[0]), want);
}

TEST_F(PanelImageGrid, TurnedGridExchangesTheAxes) {
  PanelImage::Settings& s = panel.settings;
  s.uniformColumns = 1;
  s.topLeftWidth = 0.1f, s.topRightWidth = 0.2f, s.topHeight = 0.3f, s.bottomHeight = 0.4f;
  s.topLeftU = s.topV = 0.25f, s.topRightU = s.bottomV = 0.75f;
  s.minimumWidth = 4;  // compared with the height, 2: factor 0.5
  s.extend = 1, s.extendYRelative = 1;
  s.extensionX = 0.1f;  // times the factor, at the bottom and top
  s.extensionY = 0.2f;  // of the width, 1, at the left and right
  panel.drawVertical(Color(255, 255, 255, 255), Color(0, 0, 0, 0), Rect(0, 0, 1, 2));
  ASSERT_EQ(ov_test::Draws.size(), 1u);
  // Grid rows (v) run left to right from the image's top, columns (u) bottom to top.
  const float xs[4] = {-0.2f, 0.15f, 0.8f, 1.2f}, ys[4] = {-0.05f, 0.05f, 1.9f, 2.05f};
  const float ts[4] = {0, 0.25f, 0.75f, 1};
  std::vector<V> want;
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++) want.push_back({xs[row], ys[col], ts[col], ts[row]});
  ExpectVertices(Vertices(ov_test::Draws[0]), want);
}

TEST_F(PanelImageGrid, AnEmptyImageDrawsNothing) {
  panel.settings = Banded();
  panel.image.del();
  panel.draw(Rect(0, 0, 1, 1));
  panel.drawVertical(Color(255, 255, 255, 255), Color(0, 0, 0, 0), Rect(0, 0, 1, 1));
  EXPECT_TRUE(ov_test::Draws.empty());
}

// --- Pixels ---

namespace {

class PanelImagePixels : public ov_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // 4 x 4 texels, each its own colour: a one-texel border all round.
    uint8_t texels[4][4][4];
    ov_test::DistinctTexels4x4(texels);
    const void* data[1] = {texels};
    ASSERT_TRUE(panel.image.createEx(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, data));
    PanelImage::Settings& s = panel.settings;
    s.uniformColumns = 1;
    const float border = 16 / 128.0f;  // 16 pixels of the 256-pixel target
    s.topLeftWidth = s.topRightWidth = s.topHeight = s.bottomHeight = border;
    s.topLeftU = s.topV = 0.25f;
    s.topRightU = s.bottomV = 0.75f;
  }
  void TearDown() override {
    MetalFlush();
    panel.del();
    SceneTest::TearDown();
  }
  PanelImage panel;
};

}  // namespace

TEST_F(PanelImagePixels, CornersKeepTheirTexelsAtEverySize) {
  const int sizes[][2] = {{32, 32}, {96, 48}, {200, 160}};  // pixels, from (16, 16)
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    clear({0, 0, 0, 1});
    D.state.setBlend(BLEND_ALPHA);
    D.state.setSampler(&SamplerTokens[METAL_SAMPLER2D_POINT], 2);
    const int x0 = 16, y0 = 16, x1 = 16 + size[0], y1 = 16 + size[1];
    panel.draw(Screen(float(x0), float(y0), float(x1), float(y1)));
    const std::vector<uint8_t> out = pixels();
    // Each corner's 16 x 16 pixels show the corner texel alone; the centre shows an inner texel.
    struct Probe {
      int x, y, tx, ty;
    };
    std::vector<Probe> probes = {
        {x0 + 1, y0 + 1, 0, 0}, {x0 + 14, y0 + 14, 0, 0}, {x1 - 2, y0 + 1, 3, 0}, {x1 - 15, y0 + 14, 3, 0},
        {x0 + 1, y1 - 2, 0, 3}, {x0 + 14, y1 - 15, 0, 3}, {x1 - 2, y1 - 2, 3, 3}, {x1 - 15, y1 - 15, 3, 3},
    };
    if (size[0] > 32) {  // just past the corners the stretched middle starts (a stretched image would not)
      probes.push_back({x0 + 17, y0 + 1, 1, 0});
      probes.push_back({x1 - 18, y0 + 1, 2, 0});
    }
    for (const Probe& p : probes) {
      const uint8_t* px = &out[size_t(p.y * ov_test::SceneSize + p.x) * 4];
      const int rgb[3] = {px[2], px[1], px[0]};
      const int texel[3] = {ovtest::LinearToSrgbByte(p.tx * 80 / 255.0), ovtest::LinearToSrgbByte(p.ty * 80 / 255.0),
                            ovtest::LinearToSrgbByte((200 - 40 * p.tx) / 255.0)};
      for (int i = 0; i < 3; i++) EXPECT_NEAR(rgb[i], texel[i], 1) << p.x << "," << p.y << " channel " << i;
    }
    // Outside the rectangle nothing is drawn.
    const uint8_t* outside = &out[size_t((y0 - 1) * ov_test::SceneSize + x0 + 5) * 4];
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
  }
}

TEST_F(PanelImagePixels, TurnedCornersKeepTheirTexels) {
  const int sizes[][2] = {{32, 32}, {48, 120}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    clear({0, 0, 0, 1});
    D.state.setBlend(BLEND_ALPHA);
    D.state.setSampler(&SamplerTokens[METAL_SAMPLER2D_POINT], 2);
    const int x0 = 16, y0 = 16, x1 = 16 + size[0], y1 = 16 + size[1];
    panel.drawVertical(Color(255, 255, 255, 255), Color(0, 0, 0, 0), Screen(float(x0), float(y0), float(x1), float(y1)));
    const std::vector<uint8_t> out = pixels();
    // A quarter turn counter-clockwise: the image's top-left texel at the
    // bottom-left, its top-right at the top-left, its bottom-left at the
    // bottom-right (pixel rows run down).
    struct Probe {
      int x, y, tx, ty;
    } probes[] = {
        {x0 + 1, y1 - 2, 0, 0}, {x0 + 14, y1 - 15, 0, 0}, {x0 + 1, y0 + 1, 3, 0}, {x0 + 14, y0 + 14, 3, 0},
        {x1 - 2, y1 - 2, 0, 3}, {x1 - 15, y1 - 15, 0, 3}, {x1 - 2, y0 + 1, 3, 3}, {x1 - 15, y0 + 14, 3, 3},
    };
    for (const Probe& p : probes) {
      const uint8_t* px = &out[size_t(p.y * ov_test::SceneSize + p.x) * 4];
      const int rgb[3] = {px[2], px[1], px[0]};
      const int texel[3] = {ovtest::LinearToSrgbByte(p.tx * 80 / 255.0), ovtest::LinearToSrgbByte(p.ty * 80 / 255.0),
                            ovtest::LinearToSrgbByte((200 - 40 * p.tx) / 255.0)};
      for (int i = 0; i < 3; i++) EXPECT_NEAR(rgb[i], texel[i], 1) << p.x << "," << p.y << " channel " << i;
    }
  }
}
