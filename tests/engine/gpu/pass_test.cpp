/*
 * Checks how clears and target bindings turn into render passes. A clear is queued, and beginning
 * a pass on its target takes it in as that pass's first operation; one left over runs in a pass of
 * its own. Binding alone opens nothing, and beginning again on unchanged targets continues the
 * open pass. Tests compare absolute pass counters, so they rely on these starting at zero.
 */
#include "engine/gpu/metal_pass.h"

#include "engine/gpu/metal_texture.h"
#include "gpu_fixture.h"

using namespace OV;
using ov_test::GpuTest;

namespace {

class PassTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    a_ = MetalNewRenderTarget(IMAGE_R8G8B8A8, 16, 16);
    b_ = MetalNewRenderTarget(IMAGE_R8G8B8A8, 16, 16);
    depth_ = MetalNewRenderTarget(IMAGE_D32S8X24, 16, 16);
    ASSERT_TRUE(a_ && b_ && depth_);
    EXPECT_EQ(depth_->format, VK_FORMAT_D32_SFLOAT_S8_UINT);
  }
  void TearDown() override {
    // Submitted work has to finish before the targets it uses are deleted.
    MetalFlush();
    MetalDeleteTexture(a_);
    MetalDeleteTexture(b_);
    MetalDeleteTexture(depth_);
    GpuTest::TearDown();
  }
  void Bind(MetalTexture* colour, MetalTexture* depth) {
    MetalTexture* c[4] = {colour, nullptr, nullptr, nullptr};
    MetalBindTargets(c, depth);
  }
  // Only begins the pass and records no geometry, so the pixels read later come from clears.
  void Draw() { MetalBeginPass(false, nullptr, false, 0, -1); }
  uint32_t Pixel(MetalTexture* t) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(MetalReadTexture(*t, bytes));
    // Packs the bytes with red lowest, so opaque red reads 0xff0000ff and opaque blue 0xffff0000.
    // The cast keeps the alpha shift out of signed range, and a short read gives 0.
    return bytes.size() >= 4 ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24 : 0;
  }
  MetalTexture *a_ = nullptr, *b_ = nullptr, *depth_ = nullptr;
};

}  // namespace

TEST_F(PassTest, ClearsMergeIntoTheDrawsPass) {
  Bind(a_, depth_);
  Vec4 red(1, 0, 0, 1);
  MetalClearColor(a_, &red);
  // The argument is the stencil value; depth itself is cleared to 1.
  MetalClearDepth(0);
  ASSERT_EQ(MetalPendingClears().elms(), 2);
  // A reference into the pending list, so it is read before Draw empties that list.
  const MetalPendingClear& d = MetalPendingClears()[1];
  EXPECT_EQ(d.depth, 1);
  EXPECT_EQ(d.has_stencil, 1);
  EXPECT_EQ(d.stencil, 0);
  Draw();
  EXPECT_TRUE(MetalPassOpen());
  EXPECT_EQ(MetalPendingClears().elms(), 0);
  EXPECT_EQ(MetalPassCount.passes, 1u);
  EXPECT_EQ(MetalPassCount.clear_only, 0u);
  EXPECT_EQ(MetalPassCount.colour_clears, 1u);
  EXPECT_EQ(MetalPassCount.depth_loads, 0u);
  EXPECT_EQ(Pixel(a_), 0xff0000ffu);
}

TEST_F(PassTest, SecondClearOfATargetMergesAndItsColourWins) {
  Bind(a_, nullptr);
  Vec4 red(1, 0, 0, 1), green(0, 1, 0, 1);
  MetalClearColor(a_, &red);
  MetalClearColor(a_, &green);
  EXPECT_EQ(MetalPassCount.merged_clears, 1u);
  EXPECT_EQ(MetalPendingClears().elms(), 1);
  Draw();
  EXPECT_EQ(Pixel(a_), 0xff00ff00u);
}

TEST_F(PassTest, UntakenClearRunsAloneBeforeTheNextPass) {
  Bind(a_, nullptr);
  Vec4 blue(0, 0, 1, 1);
  MetalClearColor(a_, &blue);
  Bind(b_, nullptr);
  Draw();
  EXPECT_EQ(MetalPassCount.clear_only, 1u);
  // One pass holds nothing but the clear of a_, the other is the draw on b_.
  EXPECT_EQ(MetalPassCount.passes, 2u);
  EXPECT_EQ(MetalPassCount.colour_loads, 1u);  // b had no clear
  EXPECT_EQ(Pixel(a_), 0xffff0000u);
}

TEST_F(PassTest, RebindingContinuesUnlessSomethingChanged) {
  Bind(a_, depth_);
  Draw();
  Bind(a_, depth_);
  Draw();
  EXPECT_EQ(MetalPassCount.continued, 1u);
  EXPECT_EQ(MetalPassCount.passes, 1u);
  Bind(b_, depth_);
  Draw();
  EXPECT_EQ(MetalPassCount.passes, 2u);
  // The targets stay the same, so this flag alone forces the third pass, which also resets it.
  b_->discard = 1;  // a pooled target given up: cleared, never loaded
  Bind(b_, depth_);
  Draw();
  EXPECT_EQ(MetalPassCount.passes, 3u);
  EXPECT_EQ(b_->discard, 0);
}

TEST_F(PassTest, DepthClearWithoutStencilKeepsTheStencil) {
  Bind(a_, depth_);
  // A stencil of -1 means leave it alone, so the queued clear covers depth only.
  MetalClearDepth(-1);
  ASSERT_EQ(MetalPendingClears().elms(), 1);
  EXPECT_EQ(MetalPendingClears()[0].clear, 1);
  EXPECT_EQ(MetalPendingClears()[0].stencil, -1);
  Bind(a_, nullptr);
  MetalClearDepth(0);  // no depth bound: nothing
  // Still the first clear: rebinding did not drop it, and the call without a depth target added
  // none.
  EXPECT_EQ(MetalPendingClears().elms(), 1);
}

TEST_F(PassTest, ClearingAnUnboundTargetIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Bind(a_, nullptr);
  Vec4 c(0, 0, 0, 0);
  // b_ exists but is not bound; a clear must name a current attachment.
  EXPECT_DEATH(MetalClearColor(b_, &c), "Metal clear target is not attached.");
}
