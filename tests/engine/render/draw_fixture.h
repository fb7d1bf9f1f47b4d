// A headless device drawing with the tool-made "Main" into a 64x64
// B8G8R8A8_SRGB target: the working folder is the data root, the backend reads
// a context of this fixture, and "Viewport" maps pixel coordinates to clip space.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_immediate.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_texture.h"
#include "engine/image/image.h"
#include "engine/render/display_state.h"
#include "engine/render/ind_buf_quads.h"
#include "engine/render/metal_program.h"
#include "engine/render/shader.h"
#include "tests/engine/gpu/gpu_fixture.h"

namespace ovtest {

using namespace OV;

constexpr int Size = 64;

struct Vertex2DTexCol {
  float x, y, u, v;
  uint8_t r, g, b, a;
};
static_assert(sizeof(Vertex2DTexCol) == 20);

class DrawTest : public ov_test::GpuTest {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(OV_SHADER_DATA_DIR);
    ShaderMapsDel();
    GpuTest::SetUp();
    ASSERT_TRUE(file_.load("Main"));
    state_ = MetalState;
    MetalState = &context_;
    context_.viewport = RectI(0, 0, Size, Size);
    context_.blend = BLEND_PREMUL;
    MetalDisplay = MetalDisplayValues();
    target_ = MetalNewRenderTarget(IMAGE_B8G8R8A8_SRGB, Size, Size);
    ASSERT_NE(target_, nullptr);
    bindTarget(target_);
    // Pixel coordinates (y down) to the stage's clip space (y up): x / 32 - 1, 1 - y / 32.
    float coords[4] = {2.0f / Size, -2.0f / Size, -1, 1};
    memcpy(FindShaderBuffer("Viewport")->cpu, coords, sizeof(coords));
    texCol_.stride = 20;
    texCol_.attributes.add({0, 0, 103, 0});
    texCol_.attributes.add({4, 0, 103, 8});
    texCol_.attributes.add({12, 0, 37, 16});
    pos_.stride = 8;
    pos_.attributes.add({0, 0, 103, 0});
  }
  void TearDown() override {
    if (MetalAvailable()) releaseAll();
    image_.del();
    file_.del();
    ShaderMapsDel();
    MetalState = state_;
    GpuTest::TearDown();
    std::filesystem::current_path(saved_);
  }

  // What the test made on the device, before the device goes.
  void releaseAll() {
    MetalFlush();
    for (MetalBuffer* b : buffers_) MetalReleaseBuffer(b);
    buffers_.clear();
    MetalDeleteTexture(target_);
    target_ = nullptr;
    IndBufQuads.del();  // made by the first quads draw
  }
  void bindTarget(MetalTexture* t) {
    MetalTexture* c[4] = {t, nullptr, nullptr, nullptr};
    MetalBindTargets(c, nullptr);
  }
  void clear(float r, float g, float b, float a) {
    Vec4 c(r, g, b, a);
    MetalClearColor(target_, &c);
  }
  template <typename V>
  MetalBuffer* buffer(const std::vector<V>& v) {
    MetalBuffer* b = MetalNewBuffer(v.size() * sizeof(V), v.data());
    buffers_.push_back(b);
    return b;
  }
  std::vector<uint8_t> pixels() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(MetalReadTexture(*target_, bytes));
    return bytes;
  }
  Shader* technique(const char* name) { return file_.getShader(name); }
  void setColor(float r, float g, float b, float a) {
    float c[8] = {r, g, b, a, 0, 0, 0, 0};
    memcpy(FindShaderBuffer("Color")->cpu, c, sizeof(c));
  }
  void drawQuad(Shader* t, float x0, float y0, float x1, float y1) {
    std::vector<float> v = {x0, y0, x1, y0, x1, y1, x0, y1};  // TL, TR, BR, BL
    context_.immediateFormat = &pos_;
    MetalDrawImmediate(buffer(v), 0, 4, 8, METAL_PRIM_QUADS, t);
  }

  std::filesystem::path saved_;
  ShaderFile file_;
  MetalDrawState* state_ = nullptr;
  DisplayStateContext context_;
  MetalTexture* target_ = nullptr;
  MetalVertexLayout texCol_, pos_;
  Image image_;
  std::vector<MetalBuffer*> buffers_;
};

// A linear UNORM byte as an sRGB target stores it.
inline uint8_t SrgbByte(uint8_t linear) {
  const double l = linear / 255.0;
  const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  return uint8_t(std::lround(s * 255));
}

}  // namespace ovtest
