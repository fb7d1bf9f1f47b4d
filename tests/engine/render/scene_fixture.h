// The batcher drawing for real: a 256x256 B8G8R8A8_SRGB target on the GPU
// device, screen space (-1,-1)..(1,1) over it, and a CPU reference of the
// same target that draws are applied to one by one (sRGB decode, the blend
// mode's factors, sRGB encode), compared exactly inside shapes and within 1
// on their edges.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_texture.h"
#include "engine/image/image.h"
#include "tests/engine/render/batch_fixture.h"
#include "tests/support/srgb_reference.h"

namespace ov_test {

constexpr int SceneSize = 256;

// Linear RGBA as a shader writes it.
struct Rgba {
  double r, g, b, a;
};

class SceneTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    OV::ImmediateDrawHook = OV::DrawImmediate;
    OV::DisplayClass& d = OV::D;
    d.resolution = d.monitorSize = d.renderTarget = OV::VecI2(SceneSize, SceneSize);
    d.fullScreen = d.deviceReady = true;
    d.aspectRatioUpdate(true, true);
    d.state.viewport(OV::RectI(0, 0, SceneSize, SceneSize));
    target_ = OV::MetalNewRenderTarget(OV::IMAGE_B8G8R8A8_SRGB, SceneSize, SceneSize);
    ASSERT_NE(target_, nullptr);
    OV::MetalTexture* colour[4] = {target_, nullptr, nullptr, nullptr};
    OV::MetalBindTargets(colour, nullptr);
    OV::D.state.setSampler(&OV::SamplerTokens[OV::METAL_SAMPLER2D_POINT], 2);
    reference_.assign(size_t(SceneSize) * SceneSize * 4, 0);
    edge_.assign(size_t(SceneSize) * SceneSize, false);
  }
  void TearDown() override {
    OV::MetalFlush();
    OV::MetalForgetTarget(target_);
    OV::MetalDeleteTexture(target_);
    OV::D.state.clip(nullptr);
    OV::D.state.setBlend(OV::BLEND_ALPHA);
    OV::D.state.setSampler(nullptr, 2);
    OV::D.resolution = OV::D.monitorSize = OV::D.renderTarget = OV::VecI2(0, 0);
    OV::D.viewport = {};
    BatchTest::TearDown();
  }

  // Pixel x0..x1, y0..y1 (y down, max exclusive) in screen space.
  static OV::Rect Screen(float x0, float y0, float x1, float y1) {
    const float h = SceneSize / 2.0f;
    return OV::Rect(x0 / h - 1, 1 - y1 / h, x1 / h - 1, 1 - y0 / h);
  }

  void clear(const Rgba& c) {
    OV::Vec4 v(float(c.r), float(c.g), float(c.b), float(c.a));
    OV::MetalClearColor(target_, &v);
    for (size_t i = 0; i < reference_.size(); i += 4) {
      reference_[i] = ovtest::LinearToSrgbByte(c.b);
      reference_[i + 1] = ovtest::LinearToSrgbByte(c.g);
      reference_[i + 2] = ovtest::LinearToSrgbByte(c.r);
      reference_[i + 3] = uint8_t(std::lround(c.a * 255));
    }
  }

  // Applies src(x, y) with the blend mode to the reference at every pixel of
  // [x0, x1) x [y0, y1); pixels on the rectangle's border are marked as
  // edges. Where the mode blends with the target, the driver's sRGB blend
  // arithmetic may round the other way: those pixels are allowed 1 too.
  void apply(int x0, int y0, int x1, int y1, OV::BlendMode mode, const std::function<Rgba(int, int)>& src,
             const std::function<bool(int, int)>& covers = nullptr) {  // none: all
    const OV::BlendFactors& f = OV::BlendModeTable[mode];
    for (int y = std::max(y0, 0); y < std::min(y1, SceneSize); y++)
      for (int x = std::max(x0, 0); x < std::min(x1, SceneSize); x++) {
        if (covers && !covers(x, y)) continue;
        uint8_t* px = &reference_[size_t(y * SceneSize + x) * 4];
        if (f.enable) edge_[size_t(y * SceneSize + x)] = true;
        const Rgba s = src(x, y);
        const Rgba d{ovtest::SrgbToLinear(px[2]), ovtest::SrgbToLinear(px[1]), ovtest::SrgbToLinear(px[0]), px[3] / 255.0};
        auto factor = [&](OV::BlendFactor k, double sc, double dc) {
          switch (k) {
            case OV::BF_ZERO: return 0.0;
            case OV::BF_ONE: return 1.0;
            case OV::BF_SRC_COLOR: return sc;
            case OV::BF_INV_SRC_COLOR: return 1 - sc;
            case OV::BF_SRC_ALPHA: return s.a;
            case OV::BF_INV_SRC_ALPHA: return 1 - s.a;
            case OV::BF_DST_COLOR: return dc;
            case OV::BF_INV_DST_COLOR: return 1 - dc;
            case OV::BF_DST_ALPHA: return d.a;
            case OV::BF_INV_DST_ALPHA: return 1 - d.a;
            default: ADD_FAILURE() << "constant factors are not in the reference"; return 0.0;
          }
        };
        auto mix = [&](double sc, double dc, OV::BlendFactor fs, OV::BlendFactor fd) {
          return f.enable ? sc * factor(fs, sc, dc) + dc * factor(fd, sc, dc) : sc;
        };
        px[2] = ovtest::LinearToSrgbByte(mix(s.r, d.r, f.src_color, f.dst_color));
        px[1] = ovtest::LinearToSrgbByte(mix(s.g, d.g, f.src_color, f.dst_color));
        px[0] = ovtest::LinearToSrgbByte(mix(s.b, d.b, f.src_color, f.dst_color));
        px[3] = uint8_t(std::lround(std::clamp(mix(s.a, d.a, f.src_alpha, f.dst_alpha), 0.0, 1.0) * 255));
      }
    for (int x = x0 - 1; x <= x1; x++)
      for (int y : {y0 - 1, y0, y1 - 1, y1}) markEdge(x, y);
    for (int y = y0 - 1; y <= y1; y++)
      for (int x : {x0 - 1, x0, x1 - 1, x1}) markEdge(x, y);
  }
  void markEdge(int x, int y) {
    if (x >= 0 && y >= 0 && x < SceneSize && y < SceneSize) edge_[size_t(y * SceneSize + x)] = true;
  }

  std::vector<uint8_t> pixels() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(OV::MetalReadTexture(*target_, bytes));
    return bytes;
  }
  // Every byte equal to the reference; within 1 on edges and blended pixels.
  void expectReference() {
    const std::vector<uint8_t> out = pixels();
    ASSERT_EQ(out.size(), reference_.size());
    int misses = 0;
    for (int y = 0; y < SceneSize; y++)
      for (int x = 0; x < SceneSize; x++)
        for (int c = 0; c < 4; c++) {
          const size_t at = size_t(y * SceneSize + x) * 4 + size_t(c);
          const int d = std::abs(int(out[at]) - int(reference_[at]));
          const int allowed = edge_[size_t(y * SceneSize + x)] ? 1 : 0;
          if (d > allowed && ++misses <= 8)
            ADD_FAILURE() << "pixel " << x << "," << y << " byte " << c << ": " << int(out[at]) << " instead of "
                          << int(reference_[at]);
        }
    EXPECT_EQ(misses, 0);
  }

  OV::MetalTexture* target_ = nullptr;
  std::vector<uint8_t> reference_;  // B, G, R, A
  std::vector<bool> edge_;  // within 1 allowed
};

// 4 x 4 R8G8B8A8 texels, each its own colour (red by column, green by row,
// blue falling by column): a picture whose every texel can be told apart.
inline void DistinctTexels4x4(uint8_t (&texels)[4][4][4]) {
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      texels[y][x][0] = uint8_t(x * 80);
      texels[y][x][1] = uint8_t(y * 80);
      texels[y][x][2] = uint8_t(200 - 40 * x);
      texels[y][x][3] = 255;
    }
}

}  // namespace ov_test
