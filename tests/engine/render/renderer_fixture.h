// The renderer on a headless device with the tool-made "Main": a 96x64
// display, small shadow atlases, the display lock held as the frame holds it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/geometry/camera.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_texture.h"
#include "engine/image/image_type.h"
#include "engine/render/renderer.h"
#include "engine/render/shader_param.h"
#include "tests/engine/render/batch_fixture.h"

namespace ovtest {

using namespace OV;

constexpr int W = 96, H = 64;

// Pixel x0..x1, y0..y1 (y down) of the display in screen space.
inline Rect Screen(float x0, float y0, float x1, float y1) {
  const float hx = D.halfX(), hy = D.halfY();
  return Rect(x0 * 2 * hx / W - hx, hy - y1 * 2 * hy / H, x1 * 2 * hx / W - hx, hy - y0 * 2 * hy / H);
}

inline Vec4 ParamValue(const ShaderParam* p) {
  Vec4 v(0, 0, 0, 0);
  if (p && p->data && p->gpu_size >= 16) memcpy(&v, p->data, sizeof(v));
  return v;
}

// A texture's bytes, rows packed.
inline std::vector<uint8_t> Pixels(MetalTexture* t) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(t && MetalReadTexture(*t, bytes));
  return bytes;
}

// Types the device refuses to make while it lives.
class RefusedTypes {
 public:
  explicit RefusedTypes(std::initializer_list<int> types) {
    for (int t : types) {
      saved_.push_back({t, ImageTypes[t].usage});
      ImageTypes[t].usage = 0;
    }
  }
  ~RefusedTypes() {
    for (auto [t, usage] : saved_) ImageTypes[t].usage = usage;
  }

 private:
  std::vector<std::pair<int, uint8_t>> saved_;
};

class RendererTest : public ov_test::BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ImmediateDrawHook = DrawImmediate;  // the batcher draws for real
    DisplayClass& d = D;
    d.resolution = d.monitorSize = VecI2(W, H);
    d.fullScreen = d.deviceReady = true;
    d.shadowMapSize = 64;  // small atlases unless a test asks for more
    d.aspectRatioUpdate(true, true);
    d.lock.lock();
    camera_ = {CamMatrix, CamMatrixPrev, CamMatrixInvPos, CamMatrixPrevInvPos, CamDepthOffset};
  }
  void TearDown() override {
    Renderer.rtDel();
    MetalFlush();
    DisplayClass& d = D;
    d.lock.unlock();
    d.resolution = d.monitorSize = d.renderTarget = VecI2(0, 0);
    d.shadowMapSize = 2048;
    d.maxTextureSize = 0;
    d.colorLUT = false;
    d.viewport = {};
    d.state.clipAllow(true);
    // The renderer's creation runs the camera update: the camera globals go back.
    CamMatrix = camera_.matrix, CamMatrixPrev = camera_.prev;
    CamMatrixInvPos = camera_.inv_pos, CamMatrixPrevInvPos = camera_.prev_inv_pos;
    CamDepthOffset = camera_.depth_offset;
    for (auto& frame : EyeMatrix)
      for (MatrixDPos& eye : frame) eye = MatrixDPosIdentity;
    BatchTest::TearDown();
  }

 private:
  struct {
    MatrixDPos matrix, prev;
    Vec inv_pos, prev_inv_pos;
    double depth_offset;
  } camera_;
};

}  // namespace ovtest
