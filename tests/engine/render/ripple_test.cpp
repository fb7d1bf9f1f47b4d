// The 2D ripple on the headless device: each window's pair of pooled targets,
// the main pair made current again, the "Ripple" technique of the tool-made
// "Effects 2D" (a still block redraws its picture unchanged, a wave matches a
// reference worked out on the CPU from the technique's rule); fur set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_pass.h"
#include "engine/render/fur.h"
#include "engine/render/main_shader.h"
#include "engine/render/ripple.h"
#include "engine/render/shader_param.h"
#include "engine/render/vtx_ind_batch.h"
#include "engine/math/srgb.h"
#include "tests/engine/render/renderer_fixture.h"
#include "tests/support/srgb_reference.h"

namespace ovtest {
namespace {

class RippleTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Renderer.rtCreate());
  }
  void TearDown() override {
    RippleState.color.clear();
    RippleState.depth.clear();
    source_.del();
    RendererTest::TearDown();
  }

  // A picture whose neighbouring texels differ by one step: red across, green down.
  void makeSource() {
    texels_.resize(size_t(W) * H * 4);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        uint8_t* t = &texels_[(size_t(y) * W + x) * 4];
        t[0] = uint8_t(60 + x), t[1] = uint8_t(100 + y), t[2] = 40, t[3] = 255;
      }
    const void* data[1] = {texels_.data()};
    ASSERT_TRUE(source_.createEx(W, H, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_2D, 1, 1, data));
  }
  Rect full() const { return Renderer.pixelToScreen(RectI(0, 0, W, H)); }

  // What the technique's rule gives at pixel (x, y): the texel it reads.
  static void RippleTexel(const RippleParams& p, int x, int y, int& tx, int& ty) {
    const float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
    const float dx = u - p.centreU, dy = v - p.centreV, r = std::sqrt(dx * dx + dy * dy);
    const float wave = p.amplitude * std::sin(6.2831853f * r / p.wavelength - p.phase);
    const float su = r > 0 ? u + dx * (wave / r) : u, sv = r > 0 ? v + dy * (wave / r) : v;
    tx = std::clamp(int(std::floor(su * W)), 0, W - 1);
    ty = std::clamp(int(std::floor(sv * H)), 0, H - 1);
  }

  // Draws the source into a ripple target and shows that through the block
  // on the main target, cleared to black, with the blend mode given.
  std::vector<uint8_t> drawThrough(const RippleParams& p, BlendMode blend = BLEND_NONE) {
    RippleTargetBegin();
    D.state.setBlend(BLEND_NONE);
    source_.draw(full());
    VI.end();
    ImageRTRef picture = RippleTargetEnd();
    Renderer.mainColor.clearCol(Vec4(0, 0, 0, 1));
    D.state.setBlend(blend);
    DrawRipple(p, *picture.target(), full());
    MetalFlush();
    D.state.setBlend(BLEND_ALPHA);
    std::vector<uint8_t> shown = Pixels(MetalBoundColor(0));
    picture.clear();
    return shown;
  }

  Image source_;
  std::vector<uint8_t> texels_;
};

TEST_F(RippleTest, EachWindowTakesNewTargetsAndTheMainPairComesBack) {
  RippleTargetBegin();
  ImageRTC* first = RippleState.color.target();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->w(), Renderer.mainColor.w());
  EXPECT_EQ(first->h(), Renderer.mainColor.h());
  EXPECT_TRUE(RippleState.depth);
  EXPECT_EQ(Renderer.current.color[0], first);
  EXPECT_EQ(Renderer.curColor, first);
  ImageRTRef held = RippleTargetEnd();
  EXPECT_EQ(held.target(), first);
  EXPECT_EQ(first->refs, 1) << "the caller holds the only reference";
  EXPECT_FALSE(RippleState.color);
  EXPECT_FALSE(RippleState.depth) << "the depth target is given back";
  EXPECT_EQ(Renderer.current.color[0], &Renderer.mainColor);
  EXPECT_EQ(Renderer.curColor, &Renderer.mainColor);

  // A second window while the first picture is still held.
  RippleTargetBegin();
  EXPECT_TRUE(RippleState.color);
  EXPECT_NE(RippleState.color.target(), first);
  EXPECT_TRUE(RippleState.depth);
  ImageRTRef second = RippleTargetEnd();
  held.clear();
  EXPECT_EQ(first->refs, 0);
  second.clear();
}

TEST_F(RippleTest, AStillBlockRedrawsThePictureUnchanged) {
  makeSource();
  RippleParams still;
  still.amplitude = 0, still.alpha = 1;
  const std::vector<uint8_t> shown = drawThrough(still);
  ASSERT_EQ(shown.size(), size_t(W) * H * 4);
  int misses = 0;
  for (size_t i = 0; i < size_t(W) * H; i++) {  // the drawable is BGRA
    const uint8_t* s = &shown[i * 4];
    const uint8_t* t = &texels_[i * 4];
    misses += s[2] != t[0] || s[1] != t[1] || s[0] != t[2];
  }
  EXPECT_EQ(misses, 0);
}

TEST_F(RippleTest, AWaveMatchesTheReference) {
  makeSource();
  struct Case {
    RippleParams p;
  } cases[3];
  cases[0].p.amplitude = 0.03f, cases[0].p.wavelength = 0.2f, cases[0].p.phase = 0.5f;
  cases[0].p.centreU = 0.4f, cases[0].p.centreV = 0.6f;
  cases[1].p.amplitude = -0.1f, cases[1].p.wavelength = 0.35f, cases[1].p.phase = 2;
  cases[2].p.amplitude = 0.5f, cases[2].p.wavelength = 0.05f, cases[2].p.centreU = 0;  // reaches past the edges
  for (const Case& c : cases) {
    const std::vector<uint8_t> shown = drawThrough(c.p);
    ASSERT_EQ(shown.size(), size_t(W) * H * 4);
    int misses = 0, moved = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        int tx, ty;
        RippleTexel(c.p, x, y, tx, ty);
        moved += tx != x || ty != y;
        const uint8_t* s = &shown[(size_t(y) * W + x) * 4];
        const uint8_t* t = &texels_[(size_t(ty) * W + tx) * 4];
        // One step either way: a texel edge the GPU's float lands on the other side of.
        misses += std::abs(s[2] - t[0]) > 1 || std::abs(s[1] - t[1]) > 1 || s[0] != t[2];
      }
    EXPECT_GT(moved, W * H / 4) << "the wave moves what is read";
    EXPECT_EQ(misses, 0) << "amplitude " << c.p.amplitude;
  }
}

TEST_F(RippleTest, AlphaScalesThePicture) {
  makeSource();
  RippleParams half;
  half.alpha = 0.5f;
  // Over black with the alpha blend: half the picture's light.
  const std::vector<uint8_t> shown = drawThrough(half, BLEND_ALPHA);
  for (int i : {0, W * H / 2 + 7, W * H - 1}) {
    const uint8_t* t = &texels_[size_t(i) * 4];
    EXPECT_NEAR(shown[size_t(i) * 4 + 2], LinearToSrgbByte(SRGBToLinear(t[0] / 255.0f) * 0.5), 1) << i;
    EXPECT_NEAR(shown[size_t(i) * 4 + 1], LinearToSrgbByte(SRGBToLinear(t[1] / 255.0f) * 0.5), 1) << i;
  }
}

TEST_F(RippleTest, ThePointersGoWithTheShaderMaps) {
  RippleParams p;
  makeSource();
  DrawRipple(p, source_, full());
  VI.end();
  EXPECT_NE(RippleState.technique, nullptr);
  MainShader.del();
  EXPECT_EQ(RippleState.technique, nullptr);
  EXPECT_EQ(RippleState.block, nullptr);
  MainShader.create();
  DrawRipple(p, source_, full());  // a new display finds them again
  VI.end();
  EXPECT_NE(RippleState.block, nullptr);
}

// --- Fur ---

bool AnyName(void*, const Str&, void*) { return true; }

TEST_F(RippleTest, FurInitWithAndWithoutTheImage) {
  ShaderImage* col = GetShaderImage("FurCol");
  Image previous;
  ASSERT_TRUE(previous.create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  col->set(&previous);
  FurInit();  // no "Img/Fur.img" in the data
  EXPECT_FALSE(FurState.image);
  EXPECT_EQ(col->get(), &previous) << "FurCol keeps its image";
  EXPECT_EQ(FurState.frac, FindShaderParam("FurFrac"));
  EXPECT_EQ(FurState.light, FindShaderImage("FurLight"));

  ImageCache().setLoader(AnyName, nullptr);  // now the image exists
  FurInit();
  ImageCache().setLoader(nullptr, nullptr);
  ASSERT_TRUE(FurState.image);
  EXPECT_EQ(col->get(), FurState.image());
  FurState.image.clear();
  col->set(nullptr);
  MainShader.del();
  EXPECT_EQ(FurState.frac, nullptr);
  EXPECT_EQ(FurState.light, nullptr);
  MainShader.create();
}

}  // namespace
}  // namespace ovtest
