// Render targets on the real device: pool reuse and the discard flag, the sRGB
// twin view serving both forms of one target, candidate fallback, the depth
// target's reuse, and the message when nothing can be created.
#include "engine/image/image_rt.h"

#include "engine/gpu/metal_format.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_texture.h"
#include "gpu_fixture.h"

using namespace OV;
using ov_test::GpuTest;

namespace {

// Gives each test fresh candidate lists and an empty pool. Both are shared by the process, and the
// targets in the pool own textures of the device, so the pool is emptied and flushed before the
// base class shuts the device down.
class ImageRTTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // The formats and usages have to be filled in before any render target is asked for.
    MetalCaps();
    ResetImageRTCandidates();
  }
  void TearDown() override {
    ImageRTPoolClear();
    ResetImageRTCandidates();
    MetalFlush();
    GpuTest::TearDown();
    ResetImageUsage();
  }
  static ImageRTKey Key(int x, int y, int kind, int samples = 1) {
    ImageRTKey k;
    k.x = x;
    k.y = y;
    k.kind = uint8_t(kind);
    k.samples = uint8_t(samples);
    return k;
  }
};

TEST_F(ImageRTTest, HeldTargetsAreNotSharedAndReleasedOnesComeBackDiscarded) {
  ImageRTRef a, b, c;
  a.get(Key(64, 32, IMAGERT_RGBA));
  b.get(Key(64, 32, IMAGERT_RGBA));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.target(), b.target());
  EXPECT_EQ(ImageRTPool.pool.elms(), 2);
  // The raw pointer outlives the reference because the pool keeps the target; clearing the
  // reference only brings its count to 0.
  ImageRTC* first = a.target();
  a.clear();
  EXPECT_EQ(first->refs, 0);
  EXPECT_TRUE(first->discard);
  // Lowered by hand, so that the true expected after the next get can only come from taking the
  // target again.
  first->discard = false;
  c.get(Key(64, 32, IMAGERT_RGBA));
  EXPECT_EQ(c.target(), first) << "the free target is taken again";
  EXPECT_TRUE(first->discard) << "taking it sets the discard flag";
  EXPECT_EQ(ImageRTPool.pool.elms(), 2);
  // A copy shares the target and adds a reference, so c and d make 2.
  ImageRTRef d = c;
  EXPECT_EQ(first->refs, 2);
}

TEST_F(ImageRTTest, OneTargetServesItsLinearAndSrgbForms) {
  ImageRTC* t = nullptr;
  {
    ImageRTRef linear;
    linear.get(Key(16, 16, IMAGERT_RGBA));
    t = linear.target();
    EXPECT_EQ(t->hwType, IMAGE_R8G8B8A8);
  }
  // Noted before the switch, to show that going back restores the same format. The type and the
  // texture's format have to change together each time.
  const VkFormat linear_format = MetalImageTexture(*t)->format;
  ImageRTRef srgb;
  srgb.get(Key(16, 16, IMAGERT_SRGBA));
  EXPECT_EQ(srgb.target(), t) << "the free linear target is switched to its sRGB view";
  EXPECT_EQ(t->hwType, IMAGE_R8G8B8A8_SRGB);
  EXPECT_EQ(MetalImageTexture(*t)->format, VK_FORMAT_R8G8B8A8_SRGB);
  srgb.clear();
  ImageRTRef again;
  again.get(Key(16, 16, IMAGERT_RGBA));
  EXPECT_EQ(again.target(), t);
  EXPECT_EQ(t->hwType, IMAGE_R8G8B8A8);
  EXPECT_EQ(MetalImageTexture(*t)->format, linear_format);
  EXPECT_EQ(ImageRTPool.pool.elms(), 1);
}

TEST_F(ImageRTTest, FailedCandidatesLeaveOnlyTheListThatWasUsed) {
  ImageRTRef ref;
  // This device's images are single-sample: every multi-sample candidate fails.
  EXPECT_FALSE(ref.find(Key(8, 8, IMAGERT_RGBA_H, 4)));
  EXPECT_EQ(ImageRTCandidates(true)[IMAGERT_RGBA_H][0], 0);
  EXPECT_EQ(ImageRTCandidates(false)[IMAGERT_RGBA_H][0], IMAGE_F16_4) << "the single-sample list keeps its head";
  ResetImageRTCandidates();
  EXPECT_EQ(ImageRTCandidates(true)[IMAGERT_RGBA_H][0], IMAGE_F16_4);
  ref.get(Key(8, 8, IMAGERT_RGB_F));
  ASSERT_TRUE(ref);
  EXPECT_TRUE(ref->is());
}

TEST_F(ImageRTTest, DepthTargetsReuseTheMainOne) {
  // The main depth target has the size, type and mode the next request asks for; the last argument
  // of getDS decides whether it may be used.
  ASSERT_TRUE(ImageRTPool.mainDepth.create(32, 16, IMAGE_D32S8X24, IMAGE_DS));
  ImageRTRef ds;
  ds.getDS(32, 16, 1, 1, true);
  EXPECT_EQ(ds.target(), &ImageRTPool.mainDepth);
  ds.getDS(32, 16, 1, 1, false);
  ASSERT_TRUE(ds);
  EXPECT_NE(ds.target(), &ImageRTPool.mainDepth) << "without reuse a pooled one";
  EXPECT_EQ(ds->hwType, IMAGE_D32S8X24);
  EXPECT_EQ(ds->mode, IMAGE_DS);
}

TEST_F(ImageRTTest, MainTargetReportsItsCreation) {
  ImageRT main;
  EXPECT_TRUE(main.createMain(64, 48, IMAGE_B8G8R8A8_SRGB));
  EXPECT_TRUE(main.hasTwin());
  // The failed creation also drops the target made just before, so main ends up empty and not with
  // its old contents.
  EXPECT_FALSE(main.createMain(64, 48, IMAGE_BC1)) << "a type no target can have";
  EXPECT_FALSE(main.is());
}

TEST_F(ImageRTTest, NoCandidateLeftEndsTheProgramWithTheRequest) {
  EXPECT_DEATH(
      {
        for (uint8_t& t : ImageRTCandidates(false)[IMAGERT_RGB_F]) t = 0;
        ImageRTRef ref;
        ImageRTKey k = Key(1920, 1080, IMAGERT_RGB_F);
        ref.get(k);
      },
      "Can't create Render Target 1920x1080 RGB_F, mip_maps:1, samples:1");
}

// Needs no device. A linear type such as IMAGE_R8G8B8A8 leads to the SRGBA kind, not to RGBA.
TEST(ImageRTKinds, KindForTypeAndNames) {
  EXPECT_EQ(ImageRTKindFor(IMAGE_R8G8B8A8), IMAGERT_SRGBA);
  EXPECT_EQ(ImageRTKindFor(IMAGE_R8G8B8), IMAGERT_SRGB);
  EXPECT_EQ(ImageRTKindFor(IMAGE_F32_4), IMAGERT_SRGBA_F);
  EXPECT_STREQ(ImageRTKindName(IMAGERT_DS_S), "DS_S");
  EXPECT_STREQ(ImageRTKindName(IMAGERT_RGB_F), "RGB_F");
}

}  // namespace
