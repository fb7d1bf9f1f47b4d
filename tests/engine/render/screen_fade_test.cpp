// The screen fade drawn on lavapipe: a snapshot of one frame over the next,
// read back from the drawable and compared with a CPU mix of the two frames'
// bytes. The frames split in different directions, so a mirrored or shifted
// image shows; the blend mode comes back after each draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/gpu/metal_pass.h"
#include "engine/image/image_rt.h"
#include "engine/render/vtx_ind_batch.h"
#include "tests/engine/render/renderer_fixture.h"
#include "tests/support/srgb_reference.h"

namespace {

using namespace OV;
using ovtest::H;
using ovtest::Pixels;
using ovtest::RendererTest;
using ovtest::W;
using ovtest::Screen;


class ScreenFade : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Renderer.rtCreate());
    D.fadeDraw = true;
  }
  void TearDown() override {
    D.fadeClear();
    D.fadeDraw = false;
    D.fadeSpeed = 0;
    RendererTest::TearDown();
  }
  // A clear and one rectangle over it, drawn without blending; its bytes.
  std::vector<uint8_t> drawFrame(const Vec4& clear, const Vec4& colour, const Rect& rect) {
    const BlendMode blend = D.state.swapBlend(BLEND_NONE);
    Renderer.mainColor.clearCol(clear);
    MainShader.drawColor(colour, &rect);
    VI.flush();
    D.state.setBlend(blend);
    return Pixels(MetalBoundColor(0));
  }
  // The old frame (left half different), snapshotted; then the new one (top half different).
  void twoFrames() {
    D.fadeClear();
    old_ = drawFrame(Vec4(0.2f, 0.5f, 0.9f, 1), Vec4(0.8f, 0.1f, 0.3f, 1), Screen(0, 0, W / 2, H));
    D.fadeRequested = true;
    D.fadeFrame();
    ASSERT_TRUE(D.fadeImage);
    new_ = drawFrame(Vec4(0.05f, 0.7f, 0.4f, 1), Vec4(1, 1, 0, 1), Screen(0, 0, W, H / 2));
  }
  // Bytes further than 1 from want(old, new), with the first few reported.
  template <class Want>
  int misses(const std::vector<uint8_t>& out, Want want) {
    EXPECT_EQ(out.size(), old_.size());
    int misses = 0;
    for (size_t i = 0; i < out.size() && i < old_.size(); i++) {
      const int w = want(old_[i], new_[i]);
      if (std::abs(int(out[i]) - w) > 1 && ++misses <= 6)
        ADD_FAILURE() << "byte " << i << " (pixel " << (i / 4) % W << "," << (i / 4) / W << "): " << int(out[i])
                      << " instead of " << w;
    }
    return misses;
  }
  std::vector<uint8_t> old_, new_;
};

TEST_F(ScreenFade, TheSnapshotIsMixedOverTheNewFrameAtItsOpacity) {
  for (float alpha : {1.0f, 0.8f, 0.5f, 0.25f, 0.0f}) {
    SCOPED_TRACE(alpha);
    twoFrames();
    ASSERT_NE(old_, new_);
    const int image_type = D.fadeImage->hwType;
    D.fadeAlpha = alpha;
    D.state.setBlend(BLEND_PREMUL);
    D.fadeFrame();
    VI.flush();
    EXPECT_EQ(D.state.context().blend, BLEND_PREMUL) << "the blend mode comes back";
    EXPECT_TRUE(MetalDrawableBound()) << "the targets come back";
    EXPECT_EQ(D.fadeImage->hwType, image_type) << "the views come back";
    EXPECT_EQ(Renderer.mainColor.hwType, IMAGE_B8G8R8A8_SRGB);
    // The mix is in the frames' stored (sRGB-encoded) values.
    EXPECT_EQ(misses(Pixels(MetalBoundColor(0)),
                     [&](uint8_t o, uint8_t n) { return int(std::lround(o * alpha + n * (1 - alpha))); }),
              0);
  }
}

TEST_F(ScreenFade, NothingIsDrawnUnlessAsked) {
  twoFrames();
  D.fadeAlpha = 0.5f;
  D.fadeDraw = false;
  D.fadeFrame();
  VI.flush();
  EXPECT_EQ(Pixels(MetalBoundColor(0)), new_);
}

TEST_F(ScreenFade, WithoutACopyOfTheFrameTheImageIsBlendedOverIt) {
  twoFrames();
  D.fadeAlpha = 0.25f;
  D.state.setBlend(BLEND_ALPHA);
  // The renderer names no colour target to copy (the drawable stays bound):
  // the snapshot is drawn with "DrawA".
  ImageRT* shown = Renderer.current.color[0];
  Renderer.current.color[0] = nullptr;
  D.fadeFrame();
  VI.flush();
  Renderer.current.color[0] = shown;
  EXPECT_EQ(D.state.context().blend, BLEND_ALPHA);
  // Alpha blending into the sRGB drawable mixes linear values.
  EXPECT_EQ(misses(Pixels(MetalBoundColor(0)),
                   [](uint8_t o, uint8_t n) { return int(ovtest::LinearToSrgbByte(ovtest::SrgbToLinear(o) * 0.25 + ovtest::SrgbToLinear(n) * 0.75)); }),
            0);
}

}  // namespace
