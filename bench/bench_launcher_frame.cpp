// A launcher-size frame through the display D: 1280x760 headless, the clear,
// 4,000 premultiplied textured triangles in 40 batches through the batcher
// (the scissor and the image changing every batch), presented; beside the
// plain-Vulkan baseline drawing the same vertices in the same 40 draws on the
// same driver (same LP_NUM_THREADS). Counters: tri_per_s, upload_mib (the
// frame slots' upload pages once warm) and gpu_allocs (device allocations
// after frame 3: memory stays flat). The goal is the engine's time per frame
// within 1.25x of the baseline's. Run from anywhere.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <vector>

#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory.h"
#include "engine/image/image.h"
#include "engine/render/display.h"
#include "engine/render/vtx_ind_batch.h"
#include "plain_vulkan_draws.h"

namespace {

constexpr int W = 1280, H = 760, Batches = 40, PerBatch = 100, Images = 4;

struct Vertex {
  float x, y, u, v;
  uint8_t r, g, b, a;
};

// Target pixels, y down: 100 triangles a batch, spread over the screen.
std::vector<Vertex> MakeVertices() {
  std::vector<Vertex> v;
  v.reserve(size_t(Batches) * PerBatch * 3);
  for (int i = 0; i < Batches * PerBatch; i++) {
    const float x = float((i * 37) % (W - 24)), y = float((i * 53) % (H - 24));
    v.push_back({x, y, 0, 0, 200, 180, 160, 200});
    v.push_back({x + 24, y, 1, 0, 200, 180, 160, 200});
    v.push_back({x, y + 24, 0, 1, 200, 180, 160, 200});
  }
  return v;
}

VkRect2D ScissorFor(int batch) {
  const int x = (batch * 97) % (W / 2), y = (batch * 61) % (H / 2);
  return {{x, y}, {uint32_t(W / 2), uint32_t(H / 2)}};
}

uint64_t UploadBytes() {
  uint64_t bytes = 0;
  for (const OV::MetalFrameSlot& s : OV::MetalSlots) bytes += uint64_t(s.upload_pages.elms()) * OV::MetalUploadPageSize;
  return bytes;
}

void LauncherFrame(benchmark::State& state) {
  if (chdir(OV_SHADER_DATA_DIR) != 0) return state.SkipWithError("no shader data folder");
  OV::DisplayClass& d = OV::D;
  d.resolution.set(W, H);
  d.desktopSize.set(2 * W, 2 * H);  // the window fits: no smaller mode
  d.desktopWorkArea = OV::RectI(0, 0, 2 * W, 2 * H);
  d.headless = true;
  d.create();
  {
    std::vector<uint8_t> texels(16 * 16 * 4, 200);
    const void* data[1] = {texels.data()};
    OV::Image images[Images];
    for (OV::Image& i : images) i.createEx(16, 16, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_2D, 1, 1, data);
    const std::vector<Vertex> vertices = MakeVertices();
    std::vector<OV::Vtx2DTexCol> screen(vertices.size());
    for (size_t i = 0; i < vertices.size(); i++) {
      const Vertex& v = vertices[i];
      screen[i] = {d.pixelToScreen(OV::Vec2(v.x, v.y)), OV::Vec2(v.u, v.v), OV::Color(v.r, v.g, v.b, v.a)};
    }
    auto frame = [&] {
      d.clear(OV::Color(11, 13, 18, 255));
      d.state.setBlend(OV::BLEND_PREMUL);
      for (int b = 0; b < Batches; b++) {
        const VkRect2D s = ScissorFor(b);
        const OV::Rect clip = d.pixelToScreen(OV::RectI(s.offset.x, s.offset.y, s.offset.x + int(s.extent.width),
                                                        s.offset.y + int(s.extent.height)));
        d.state.clip(&clip);
        OV::VI.image(&images[b % Images]);
        for (int t = 0; t < PerBatch; t++) {
          const OV::Vtx2DTexCol* v = &screen[size_t(b * PerBatch + t) * 3];
          OV::VI.triangle(v[0], v[1], v[2]);
        }
        OV::VI.end();  // one draw a batch
      }
      d.state.clip(nullptr);
      d.flip();
    };
    for (int i = 0; i < 3; i++) frame();
    const uint32_t gpu_allocs = OV::MetalAllocations;
    for (auto _ : state) frame();
    OV::MetalFlush();
    state.counters["tri_per_s"] =
        benchmark::Counter(double(state.iterations()) * Batches * PerBatch, benchmark::Counter::kIsRate);
    state.counters["upload_mib"] = double(UploadBytes()) / 1048576.0;
    state.counters["gpu_allocs"] = double(OV::MetalAllocations - gpu_allocs);
    for (OV::Image& i : images) i.del();
  }
  d.del();
}

void PlainVulkan(benchmark::State& state) {
  const std::vector<Vertex> vertices = MakeVertices();
  const PlainDraws p{OV_SHADER_DATA_DIR, W, H, Batches, PerBatch * 3, 1, Images, vertices.data(),
                     vertices.size() * sizeof(Vertex), ScissorFor, {0.0033f, 0.0040f, 0.0060f, 1.0f}};
  RunPlainDraws(state, p);
  state.counters["tri_per_s"] =
      benchmark::Counter(double(state.iterations()) * Batches * PerBatch, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(LauncherFrame)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(PlainVulkan)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
