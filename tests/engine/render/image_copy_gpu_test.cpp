// GPU image copies drawn into render-target images and read back: the copied
// rectangle equals the source byte for byte (same-size copies sample texel
// centres, and the source's alpha varies, so any blending would show), the
// rest of the target keeps its cleared colour, the previous targets and blend
// mode come back, and a copy onto itself draws nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_image_texture.h"
#include "tests/engine/render/scene_fixture.h"

namespace {

constexpr int ImageW = 32, ImageH = 16;
constexpr uint8_t Cleared[4] = {10, 20, 30, 40};

class ImageCopyGpu : public ov_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    source_bytes.resize(size_t(ImageW) * ImageH * 4);
    uint32_t seed = 12345;
    for (uint8_t& b : source_bytes) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    const void* data[1] = {source_bytes.data()};
    ASSERT_TRUE(source.createEx(ImageW, ImageH, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_2D, 1, 1, data));
    ASSERT_TRUE(dest.create(ImageW, ImageH, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_RT, 1));
    clearDest();
  }
  void clearDest() {
    const OV::Vec4 c(Cleared[0] / 255.0f, Cleared[1] / 255.0f, Cleared[2] / 255.0f, Cleared[3] / 255.0f);
    OV::MetalTexture* colour[4] = {OV::MetalImageTexture(dest), nullptr, nullptr, nullptr};
    OV::MetalBindTargets(colour, nullptr);
    OV::MetalClearColor(colour[0], &c);
    OV::MetalTexture* scene[4] = {target_, nullptr, nullptr, nullptr};
    OV::MetalBindTargets(scene, nullptr);
    dest.discard = false;
  }
  void TearDown() override {
    OV::MetalFlush();
    OV::MetalForgetTarget(OV::MetalImageTexture(dest));
    source.del();
    dest.del();
    SceneTest::TearDown();
  }
  std::vector<uint8_t> destPixels() {
    std::vector<uint8_t> out;
    if (!dest.lockRead()) return out;
    for (int y = 0; y < ImageH; y++) {
      const uint8_t* row = dest.lockData + size_t(y) * dest.pitch;
      out.insert(out.end(), row, row + ImageW * 4);
    }
    dest.unlock();
    return out;
  }
  // Inside r (pixels, max exclusive) the source, elsewhere the cleared colour.
  void expectCopied(const OV::RectI& r) {
    const std::vector<uint8_t> out = destPixels();
    ASSERT_EQ(out.size(), source_bytes.size());
    int misses = 0;
    for (int y = 0; y < ImageH; y++)
      for (int x = 0; x < ImageW; x++) {
        const bool inside = x >= r.min.x && x < r.max.x && y >= r.min.y && y < r.max.y;
        const uint8_t* want = inside ? &source_bytes[size_t(y * ImageW + x) * 4] : Cleared;
        if (memcmp(&out[size_t(y * ImageW + x) * 4], want, 4) != 0 && ++misses <= 8)
          ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " differs from the source" : " was drawn over")
                        << ": " << int(out[size_t(y * ImageW + x) * 4]) << " " << int(out[size_t(y * ImageW + x) * 4 + 3])
                        << " instead of " << int(want[0]) << " " << int(want[3]);
      }
    EXPECT_EQ(misses, 0);
  }
  std::vector<uint8_t> source_bytes;
  OV::Image source, dest;
};

TEST_F(ImageCopyGpu, CopiesReadBackExactlyAndPutTheTargetsAndBlendBack) {
  // The scene's display is 256 x 256 pixels over screen (-1,-1)..(1,1).
  const OV::Rect screen = Screen(64, 32, 192, 128);  // fractions 0.25, 0.125 .. 0.75, 0.5
  const OV::RectI part(4, 2, 20, 11), covering(-3, 0, ImageW, ImageH + 5);
  struct Case {
    const char* name;
    int form;  // 0 whole, 1 rectangles, 2 destination only, 3 screen rectangle
    OV::RectI expect;
    bool discard;
  };
  const Case cases[] = {
      {"whole image over the whole target", 0, OV::RectI(0, 0, ImageW, ImageH), true},
      {"a pixel rectangle over the same one", 1, part, false},
      {"a screen rectangle", 3, OV::RectI(8, 2, 24, 8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearDest();
    ASSERT_EQ(OV::MetalBoundColor(0), target_);
    OV::D.state.setBlend(OV::BLEND_ALPHA);
    switch (c.form) {
      case 0: source.copyGpuDraw(dest, true); break;
      case 1: source.copyGpuDraw(dest, true, &part, &part); break;
      case 3: source.copyGpu(dest, true, screen); break;
    }
    EXPECT_EQ(dest.discard, c.discard);
    EXPECT_EQ(OV::MetalBoundColor(0), target_) << "the previous colour target comes back";
    EXPECT_EQ(OV::D.state.context().blend, OV::BLEND_ALPHA) << "the blend mode comes back";
    EXPECT_EQ(OV::D.state.context().viewport.max, OV::VecI2(ov_test::SceneSize, ov_test::SceneSize)) << "and the viewport";
    expectCopied(c.expect);
  }

  // A destination rectangle reaching past every edge discards the old content.
  clearDest();
  source.copyGpuDraw(dest, false, nullptr, &covering);
  EXPECT_TRUE(dest.discard);
  EXPECT_EQ(OV::MetalBoundColor(0), OV::MetalImageTexture(dest)) << "not restored when not asked";
}

TEST_F(ImageCopyGpu, ACopyOntoItselfDrawsNothing) {
  dest.copyGpuDraw(dest, true);
  EXPECT_FALSE(dest.discard);
  expectCopied(OV::RectI(0, 0, 0, 0));
}

}  // namespace
