// A GPU device under the validation layer, the tool-made "Main", the batcher's
// ring and index buffers, and a recorder standing in for the backend's
// immediate draw: each draw is kept with a copy of the vertex bytes it covers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/gpu/metal_buffer.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/vtx_ind_batch.h"
#include "tests/engine/gpu/gpu_fixture.h"

namespace ov_test {

struct RecordedDraw {
  OV::ImmediateDraw draw;
  std::vector<uint8_t> bytes;
  template <typename V>
  const V& vertex(int i) const {
    return *reinterpret_cast<const V*>(bytes.data() + size_t(i) * draw.stride);
  }
};

inline std::vector<RecordedDraw> Draws;

inline void RecordDraw(const OV::ImmediateDraw& d) {
  RecordedDraw r{d, {}};
  const auto* base = static_cast<const uint8_t*>(OV::MetalBufferContents(d.buffer));
  r.bytes.assign(base + d.offset, base + d.offset + size_t(d.count) * d.stride);
  Draws.push_back(std::move(r));
}

class BatchTest : public GpuTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the driver runs threads
    GpuTest::SetUp();
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(OV_SHADER_DATA_DIR);
    OV::MainShader.create();
    OV::InitVtxInd();
    saved_draw_ = OV::ImmediateDrawHook;
    OV::ImmediateDrawHook = RecordDraw;
    Draws.clear();
  }
  void TearDown() override {
    OV::VI.clear();
    OV::ImmediateDrawHook = saved_draw_;
    OV::ShutVtxInd();
    OV::MainShader.del();
    std::filesystem::current_path(saved_cwd_);
    GpuTest::TearDown();
  }

  std::filesystem::path saved_cwd_;
  void (*saved_draw_)(const OV::ImmediateDraw&) = nullptr;
};

}  // namespace ov_test
