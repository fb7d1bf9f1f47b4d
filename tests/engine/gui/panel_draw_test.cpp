// Drawing and measuring panels: what each step sends to the batcher (worked
// out from the fields), the area the drawing covers with its decorations, the
// content padding, the tint of slot 1, and, on the renderer's real targets,
// the blurred backdrop against a CPU Gaussian, its tint, its fallback without
// pooled targets, and both targets back in the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gui/panel.h"
#include "engine/gui/panel_blur.h"
#include "engine/math/srgb.h"
#include "engine/render/image_draw.h"
#include "engine/render/material.h"
#include "temp_folder.h"
#include "tests/engine/render/renderer_fixture.h"
#include "tests/support/gui_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/srgb_reference.h"

using namespace OV;
using gui_bytes::Bytes;

namespace {

// White images of a given pixel size in a folder, held through the "Image"
// cache; on the GPU when drawn for real.
struct Images {
  ov_test::TempFolder dir;
  ImagePtr make(const std::string& name, int w, int h, int mode = 3) {
    std::string path = dir / name;
    Bytes bytes = gui_bytes::ImgFile(w, h, Bytes(size_t(w * h * 4), 0xFF), mode);
    FILE* out = fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out) fwrite(bytes.data(), 1, bytes.size(), out), fclose(out);
    ImagePtr p;
    EXPECT_TRUE(p.get(Str(path.c_str())));
    return p;
  }
};

void ExpectRect(const Rect& got, const Rect& want) {
  EXPECT_NEAR(got.min.x, want.min.x, 1e-5);
  EXPECT_NEAR(got.min.y, want.min.y, 1e-5);
  EXPECT_NEAR(got.max.x, want.max.x, 1e-5);
  EXPECT_NEAR(got.max.y, want.max.y, 1e-5);
}

// A panel that draws nothing but what a case turns on.
void Bare(Panel& p) {
  p.shadowOpacity = 0;
  p.centerColor = p.borderColor = p.decorationColor = TRANSPARENT;
}

}  // namespace

// --- Measuring ---

TEST(PanelMeasure, ExtendedRectCoversShadowBorderAndDecorations) {
  Images images;
  ASSERT_TRUE(images.dir.ok());
  const Rect rect(0, 0, 1, 1);
  {
    Panel p;  // the default shadow reaches 0.035 all round
    ExpectRect(p.extendedRect(rect), Rect(-0.035f, -0.035f, 1.035f, 1.035f));
    p.shadowOffset = 0.1f;  // moved right and down whether or not the draw shifts it
    EXPECT_EQ(p.shadowShifted, 0);
    ExpectRect(p.extendedRect(rect), Rect(0, -0.135f, 1.135f, 1));
    p.shadowOpacity = 0;
    p.borderSize = 0.05f;
    ExpectRect(p.extendedRect(rect), Rect(-0.05f, -0.05f, 1.05f, 1.05f));
    p.borderColor.a = 0;
    ExpectRect(p.extendedRect(rect), rect);
  }
  struct Case {
    const char* what;
    int mode;
    float sideMin;
    Rect want;
  } cases[] = {
      // A top image 4x wider than high (4 wide at height 1), shrunk to half
      // (the factor stops at 0.5), then cut to the rectangle's x range +- 0.01.
      {"kept, shrunk", 0, 0.5f, Rect(-0.01f, 0, 1.01f, 1 + 0.2f * 0.5f + 0.5f)},
      // Never shrunk: 4 wide, still cut.
      {"kept", 0, 1, Rect(-0.01f, 0, 1.01f, 1 + 0.2f + 1)},
      // Stretched along the edge: the rectangle's width, the full height.
      {"stretched", 1, 0.5f, Rect(0, 0, 1, 2.2f)},
  };
  ImagePtr wide = images.make("wide.img", 40, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panel p;
    Bare(p);
    p.decorationColor = WHITE;
    p.decorationMode = uint8_t(c.mode);
    p.sideMinScale = c.sideMin;
    p.topImage = wide;
    p.topHeight = 1, p.topOffset = 0.2f;
    ExpectRect(p.extendedRect(rect), c.want);
  }
  {
    // Sides (2 high per unit of width: 0.2 x 0.4), centred 0.1 above the middle,
    // 0.05 out; corners 0.1 high, twice as wide, the top ones at (0.02, -0.03)
    // reaching 0.07 above, the bottom ones inside the rectangle's height.
    Panel p;
    Bare(p);
    p.decorationColor = WHITE;
    p.sideImage = images.make("side.img", 5, 10);
    p.sideWidth = 0.2f, p.sideOffset = Vec2(0.05f, 0.1f);
    ExpectRect(p.extendedRect(rect), Rect(-0.25f, 0, 1.25f, 1));
    p.sideImage.clear();
    p.topCornerImage = images.make("corner.img", 20, 10);
    p.bottomCornerImage = p.topCornerImage;
    p.topCornerSize = p.bottomCornerSize = 0.1f;
    p.topCornerOffset = Vec2(0.02f, -0.03f);
    p.bottomCornerOffset = Vec2(0.02f, 0.5f);
    ExpectRect(p.extendedRect(rect), Rect(-0.22f, 0, 1.22f, 1.07f));
    p.decorationColor.a = 0;
    ExpectRect(p.extendedRect(rect), rect);
  }
}

TEST(PanelMeasure, PaddingPixelBorderAndScale) {
  Panel p;
  ExpectRect(p.innerPadding(Rect(0, 0, 1, 1)), Rect(0, 0, 0, 0));
  p.barSize = 0.1f;
  ExpectRect(p.innerPadding(Rect(0, 0, 1, 1)), Rect(0, 0, 0, 0.1f));

  struct Case {
    uint8_t alpha;
    float size;
    bool image, pixel;
  } cases[] = {{255, 0, false, true}, {0, 0, false, false}, {255, 0.01f, false, false},
               {255, -0.0f, false, true}, {255, 0, true, false}};
  Images images;
  ASSERT_TRUE(images.dir.ok());
  ImagePtr border = images.make("border.img", 2, 2);
  for (const Case& c : cases) {
    Panel q;
    q.borderColor.a = c.alpha;
    q.borderSize = c.size;
    if (c.image) q.borderImage = border;
    EXPECT_EQ(q.pixelBorder(), c.pixel) << int(c.alpha) << " " << c.size << " " << c.image;
  }
  float factor = 7;
  EXPECT_FALSE(p.scale(Rect(0, 0, 1, 1), factor));
  EXPECT_EQ(factor, 7);
}

// --- What the steps send to the batcher ---

namespace {

class PanelDraws : public ov_test::BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shadow.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
    GuiShadowImage = &shadow;
  }
  void TearDown() override {
    GuiShadowImage = nullptr;
    VI.image(nullptr);  // the shader slot forgets the shadow before it goes
    shadow.del();
    BatchTest::TearDown();
  }
  // The recorded draws' vertex counts and the bounds of their positions.
  struct Seen {
    int count;
    uint8_t flags;
    Rect bounds;
  };
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    for (const ov_test::RecordedDraw& d : ov_test::Draws) {
      Rect b(1e9f, 1e9f, -1e9f, -1e9f);
      for (int i = 0; i < d.draw.count; i++) b.include(d.vertex<Vec2>(i));
      out.push_back({d.draw.count, d.draw.flags, b});
    }
    return out;
  }
  Image shadow;
};

}  // namespace

TEST_F(PanelDraws, DefaultsDrawTheShadowTheFillAndItsOutline) {
  Panel p;
  p.draw(Rect(0, 0, 1, 1));
  std::vector<Seen> s = seen();
  ASSERT_EQ(s.size(), 3u);  // shadow patch, white fill, the white one-pixel outline over it
  EXPECT_EQ(s[0].count, 16);  // the shadow's cells around the rectangle
  ExpectRect(s[0].bounds, Rect(-0.035f, -0.035f, 1.035f, 1.035f));
  EXPECT_EQ(s[1].count, 4);
  ExpectRect(s[1].bounds, Rect(0, 0, 1, 1));
  EXPECT_EQ(s[2].count, 5);
  EXPECT_TRUE(s[2].flags & VI_LINE);
}

TEST_F(PanelDraws, BorderAroundTheAreaBelowTheBar) {
  struct Case {
    float borderSize;
    int vertices;
    Rect bounds;  // of the border's draw
  } cases[] = {
      {0, 5, Rect(0.001f, 0.002f, 0.999f, 0.798f)},  // outline of the area below the bar, half a pixel in
      {0.01f, 8, Rect(-0.01f, -0.01f, 1.01f, 1.01f)},  // a band around the whole rectangle
      {-0.01f, 8, Rect(0, 0, 1, 0.8f)},  // an inward band keeps to the area below the bar
  };
  const Vec2 half = D.halfPixelSize;
  D.halfPixelSize = Vec2(0.001f, 0.002f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.borderSize);
    ov_test::Draws.clear();
    Panel p;
    Bare(p);
    p.barColor = RED, p.barSize = 0.2f;
    p.borderColor = GREEN, p.borderSize = c.borderSize;
    p.draw(Rect(0, 0, 1, 1));
    std::vector<Seen> s = seen();
    ASSERT_EQ(s.size(), 2u);
    ExpectRect(s[0].bounds, Rect(0, 0.8f, 1, 1));  // the bar strip
    EXPECT_EQ(s[1].count, c.vertices);
    ExpectRect(s[1].bounds, c.bounds);
  }
  D.halfPixelSize = half;
}

TEST_F(PanelDraws, AWideTopImageShrinksToTheLeastScaleAndFadesAtBothEnds) {
  Images images;
  ASSERT_TRUE(images.dir.ok());
  Panel p;
  Bare(p);
  p.decorationColor = Color(200, 100, 50, 255);
  p.topImage = images.make("wide.img", 40, 10);  // 4 wide at height 1: four times the rectangle
  p.topHeight = 1, p.topOffset = 0.2f, p.sideMinScale = 0.5f;
  p.draw(Rect(0, 0, 1, 1));
  ASSERT_EQ(ov_test::Draws.size(), 1u);
  const ov_test::RecordedDraw& d = ov_test::Draws[0];
  ASSERT_EQ(d.draw.count, 16);
  EXPECT_EQ(d.draw.indices, &IndBufPatch);
  // Half size: 2 wide (-0.5..1.5), 0.5 high from 1 + 0.2 x 0.5; drawn only from
  // 0.01 outside the rectangle, at full strength from 0.03 inside it.
  const float xs[4] = {-0.01f, 0.03f, 0.97f, 1.01f};
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++) {
      const Vtx2DTexCol& v = d.vertex<Vtx2DTexCol>(row * 4 + col);
      SCOPED_TRACE(testing::Message() << "row " << row << " column " << col);
      EXPECT_NEAR(v.pos.x, xs[col], 1e-6);
      EXPECT_NEAR(v.pos.y, row < 2 ? 1.6f : 1.1f, 1e-6);
      EXPECT_NEAR(v.tex.x, (xs[col] + 0.5f) / 2, 1e-6);
      EXPECT_EQ(v.color.a, (row == 1 || row == 2) && (col == 1 || col == 2) ? 255 : 0);
    }
}

TEST_F(PanelDraws, TheTintMultipliesEveryAlphaAndTheShadowOpacity) {
  // What the tint leaves above 0 shows as which steps run.
  Panel p;
  p.shadowOpacity = 200;
  p.centerColor = Color(200, 100, 50, 255);
  p.borderColor.a = 0;
  p.draw(Color(255, 255, 255, 0), Rect(0, 0, 1, 1));  // alpha 0: every alpha and the shadow become 0
  EXPECT_TRUE(seen().empty());
  p.draw(Color(0, 0, 0, 255), Rect(0, 0, 1, 1));  // black: shadow and centre, both drawn (black)
  std::vector<Seen> s = seen();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].count, 4);
  ov_test::Draws.clear();
  p.shadowOpacity = 100;
  p.draw(Color(255, 255, 255, 1), Rect(0, 0, 1, 1));  // (1 x 100 + 128) / 255 = 0: no shadow; the centre's alpha 1
  s = seen();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].count, 4);
  ov_test::Draws.clear();
  p.shadowOpacity = 200;
  p.draw(Color(255, 255, 255, 1), Rect(0, 0, 1, 1));  // (1 x 200 + 128) / 255 = 1: a faint shadow
  EXPECT_EQ(seen().size(), 2u);
}

// --- The blurred backdrop, drawn for real ---

namespace {

// The renderer's 96x64 drawable as the GUI target.
class BlurredBackdrop : public ovtest::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Renderer.rtCreate());
  }
  // Pixel x0..x1, y0..y1 (y down) of the display in screen space.
  static Rect Screen(float x0, float y0, float x1, float y1) {
    const float hx = D.halfX(), hy = D.halfY();
    using ovtest::H;
    using ovtest::W;
    return Rect(x0 * 2 * hx / W - hx, hy - y1 * 2 * hy / H, x1 * 2 * hx / W - hx, hy - y0 * 2 * hy / H);
  }
  // Black on the left half, white on the right.
  void halves() {
    Renderer.mainColor.clearCol(Vec4(0, 0, 0, 1));
    D.state.setBlend(BLEND_NONE);
    const Rect right = Screen(48, 0, 96, 64);
    MainShader.drawColor(Vec4(1, 1, 1, 1), &right);
    VI.flush();
  }
  std::vector<uint8_t> shown() { return ovtest::Pixels(MetalBoundColor(0)); }
  // Red of pixel (x, y) (B8G8R8A8 or R8G8B8A8 read-backs alike for grey).
  static int Grey(const std::vector<uint8_t>& px, int x, int y) { return px[size_t(y * ovtest::W + x) * 4 + 1]; }
  static int Byte(const std::vector<uint8_t>& px, int x, int y, int c) { return px[size_t(y * ovtest::W + x) * 4 + c]; }
};

int FreeTargets() {
  int held = 0;
  for (int i = 0; i < ImageRTPool.pool.elms(); i++) held += ImageRTPool.pool[i].refs != 0;
  return held;
}

}  // namespace

// The two passes on their own: a pattern copied into a pooled target, blurred
// along x then y, read back and held to a separable Gaussian worked on the CPU
// (radius 4, sigma 2, clamped at the edges, in linear light).
TEST_F(BlurredBackdrop, BlurPassesMatchASeparableGaussian) {
  const int w = 24, h = 16;
  ImageRTKey key;
  key.x = w, key.y = h, key.kind = IMAGERT_SRGB;
  ImageRTRef a, b;
  ASSERT_TRUE(a.find(key));
  ASSERT_TRUE(b.find(key));
  std::vector<double> src(size_t(w * h * 3));
  // A few sharp shapes: stripes, a dot, a bright corner.
  std::vector<uint8_t> rgba(size_t(w * h * 4));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t c[3] = {uint8_t((x / 3) % 2 ? 230 : 20), uint8_t(x == 11 && y == 7 ? 255 : 40),
                      uint8_t(x > 18 && y < 4 ? 250 : 90)};
      for (int k = 0; k < 3; k++) {
        rgba[size_t(y * w + x) * 4 + k] = c[k];
        src[size_t(y * w + x) * 3 + k] = ovtest::SrgbToLinear(c[k]);
      }
      rgba[size_t(y * w + x) * 4 + 3] = 255;
    }
  Image pattern;
  const void* data[1] = {rgba.data()};
  ASSERT_TRUE(pattern.createEx(w, h, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_2D, 1, 1, data));
  pattern.copyGpuDraw(*a.target(), true);

  Renderer.setTargets(b.target(), nullptr, nullptr, nullptr, nullptr, false);
  MainShader.Img[0]->set(a.target());
  MainShader.BlurX[0]->drawUV(nullptr);
  Renderer.setTargets(a.target(), nullptr, nullptr, nullptr, nullptr, false);
  MainShader.Img[0]->set(b.target());
  MainShader.BlurY[0]->drawUV(nullptr);
  VI.flush();
  Renderer.setMainTargets();
  std::vector<uint8_t> out = ovtest::Pixels(MetalImageTexture(*a.target()));
  ASSERT_EQ(out.size(), rgba.size());

  double weight[9], total = 0;
  for (int i = -4; i <= 4; i++) total += weight[i + 4] = std::exp(-double(i * i) / 8);
  auto pass = [&](const std::vector<double>& in, int dx, int dy) {
    std::vector<double> res(in.size());
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        for (int k = 0; k < 3; k++) {
          double sum = 0;
          for (int i = -4; i <= 4; i++) {
            int sx = std::clamp(x + i * dx, 0, w - 1), sy = std::clamp(y + i * dy, 0, h - 1);
            sum += weight[i + 4] * in[size_t(sy * w + sx) * 3 + k];
          }
          res[size_t(y * w + x) * 3 + k] = sum / total;
        }
    return res;
  };
  std::vector<double> want = pass(pass(src, 1, 0), 0, 1);
  int misses = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int k = 0; k < 3; k++) {
        int got = out[size_t(y * w + x) * 4 + k], expect = ovtest::LinearToSrgbByte(want[size_t(y * w + x) * 3 + k]);
        if (std::abs(got - expect) > 2 && ++misses < 8)
          ADD_FAILURE() << x << "," << y << " channel " << k << ": " << got << " instead of " << expect;
      }
  EXPECT_EQ(misses, 0);
}

TEST_F(BlurredBackdrop, ABlurredPanelShowsTheEdgeBehindItSoftenedAndTinted) {
  Panel p;
  p.shadowOpacity = 0;
  p.borderColor.a = 0;
  p.blurColor = Color(0, 0, 0, 255);  // slot 0 blurs: any byte set
  Images images;
  ASSERT_TRUE(images.dir.ok());
  p.centerImage = images.make("never.img", 2, 2, IMAGE_2D);  // the blurred copy takes the centre's place
  halves();
  const Rect rect = Screen(24, 16, 72, 48);
  p.draw(rect);
  VI.flush();
  std::vector<uint8_t> px = shown();
  // Outside the rectangle: untouched.
  EXPECT_EQ(Grey(px, 10, 5), 0);
  EXPECT_EQ(Grey(px, 80, 5), 255);
  // Inside: far from the edge as before, across it a rising ramp of greys.
  EXPECT_LE(Grey(px, 26, 32), 2);
  EXPECT_GE(Grey(px, 70, 32), 253);
  int previous = -1, between = 0;
  for (int x = 40; x < 56; x++) {
    int g = Grey(px, x, 32);
    EXPECT_GE(g, previous) << x;
    previous = g;
    between += g > 20 && g < 235;
  }
  EXPECT_GE(between, 3) << "the edge is softened over several pixels";
  EXPECT_EQ(FreeTargets(), 0) << "both targets are back in the pool";

  // Slot 1 looks at the tint's r, g, b only: (0, 0, 0, 255) times white is no
  // backdrop, so the centre image is drawn (white) instead.
  halves();
  p.draw(WHITE, rect);
  VI.flush();
  px = shown();
  EXPECT_EQ(Grey(px, 26, 32), 255);
  EXPECT_EQ(Grey(px, 45, 32), 255);

  // A tint adds to the blurred copy; the centre colour multiplies it.
  p.centerImage.clear();
  auto encoded = [](uint8_t byte) { return ovtest::LinearToSrgbByte(ShaderColor(Color(byte, 0, 0)).x); };
  halves();
  p.blurColor = Color(0, 128, 0, 255);
  p.draw(rect);
  VI.flush();
  px = shown();
  EXPECT_NEAR(Grey(px, 26, 32), encoded(128), 2) << "black plus the tint";
  EXPECT_GE(Grey(px, 70, 32), 253);
  halves();
  p.blurColor = Color(0, 0, 0, 255);
  p.centerColor = Color(128, 128, 128, 255);
  p.draw(rect);
  VI.flush();
  px = shown();
  EXPECT_NEAR(Grey(px, 70, 32), encoded(128), 2) << "white times the centre";
  EXPECT_LE(Grey(px, 26, 32), 2);
}

// Drawn into a target of its own (not the GUI's), the panel brings the GUI's
// picture over, blurs it the same way and writes it opaque, by the centre's
// alpha, into that target (forgetting the last-bound materials, as the blend
// colour changes); what lies outside the rectangle stays untouched.
TEST_F(BlurredBackdrop, IntoAnotherTargetTheCopyIsBroughtOverAndWrittenOpaque) {
  ImageRT other;
  ASSERT_TRUE(other.create(ovtest::W, ovtest::H, IMAGE_R8G8B8A8_SRGB, IMAGE_RT));
  other.clearViaTargets(Vec4(0, 0, 0, 0), true);
  halves();
  Panel p;
  p.shadowOpacity = 0;
  p.borderColor.a = 0;
  p.blurColor = Color(0, 0, 0, 255);
  Renderer.setTargets(&other, nullptr, nullptr, nullptr, nullptr, false);
  Material bound;
  MaterialBinds[0] = &bound;
  p.draw(Screen(24, 16, 72, 48));
  VI.flush();
  EXPECT_EQ(MaterialBinds[0], nullptr) << "the last-bound materials are forgotten";
  EXPECT_EQ(Renderer.current.color[0], &other) << "the target comes back";
  Renderer.setMainTargets();
  std::vector<uint8_t> px = ovtest::Pixels(MetalImageTexture(other));
  auto at = [&](int x, int y, int c) { return int(px[size_t(y * ovtest::W + x) * 4 + c]); };
  EXPECT_EQ(at(10, 5, 3), 0) << "outside: untouched";
  EXPECT_EQ(at(26, 32, 3), 255) << "inside: opaque";
  EXPECT_LE(at(26, 32, 1), 2);
  EXPECT_GE(at(70, 32, 1), 253);
  int between = 0;
  for (int x = 40; x < 56; x++) between += at(x, 32, 1) > 20 && at(x, 32, 1) < 235;
  EXPECT_GE(between, 3) << "the edge is softened";
  EXPECT_EQ(FreeTargets(), 0);
}

TEST_F(BlurredBackdrop, WithoutPooledTargetsThePanelDrawsUnblurred) {
  Panel p;
  p.shadowOpacity = 0;
  p.borderColor.a = 0;
  p.blurColor = Color(10, 10, 10, 255);
  p.centerColor = Color(255, 0, 0, 255);
  halves();
  ovtest::LogCapture log;
  {
    ImageRTCandidates(false)[IMAGERT_SRGB][0] = 0;  // no type left to make an "SRGB" target of
    ImageRTRef probe;
    EXPECT_FALSE(probe.find(PanelBlurKey(ovtest::W, ovtest::H))) << "the pool can lend nothing";
    p.draw(Screen(24, 16, 72, 48));
    VI.flush();
    ResetImageRTCandidates();
  }
  std::vector<uint8_t> px = shown();
  // The plain red centre over black (the blurred copy would be near black there).
  EXPECT_EQ(Byte(px, 30, 32, 0) + Byte(px, 30, 32, 2), 255);
  EXPECT_EQ(Grey(px, 30, 32), 0);
  EXPECT_EQ(log.count("Panel: no render target"), 1u);
  EXPECT_TRUE(log.has("Panel: no render target for the blurred backdrop, drawn without it"));
}

TEST(PanelBlurKey, HalfTheGuiTargetAndNeverEmpty) {
  struct Case {
    int w, h, x, y;
  } cases[] = {{96, 64, 48, 32}, {97, 65, 48, 32}, {1, 1, 1, 1}, {3, 1, 1, 1}};
  for (const Case& c : cases) {
    ImageRTKey key = PanelBlurKey(c.w, c.h);
    EXPECT_EQ(key.x, c.x) << c.w;
    EXPECT_EQ(key.y, c.y) << c.h;
    EXPECT_EQ(key.kind, IMAGERT_SRGB);
    EXPECT_EQ(key.mips, 1);
    EXPECT_EQ(key.samples, 1);
  }
}
