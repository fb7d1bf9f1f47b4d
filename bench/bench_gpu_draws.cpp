// 10,000 immediate draws of 6 vertices a frame (scissor and image changing
// every 8 draws) into a 1280x760 headless drawable with the tool-made "Main"'s
// "Draw2DTexCol", beside a plain Vulkan loop with one pipeline, push
// descriptors and the same draws on the same driver. Counters: encode_ns (CPU
// time of the encoding thread per draw), heap_allocs (malloc calls of the engine per draw once the
// pipelines exist; malloc calls of the engine's code) and gpu_allocs (device allocations after warm-up). The goal
// is encode_ns within 2x of the baseline's and no allocation per draw. Run
// from anywhere; both sides use the same LP_NUM_THREADS.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/gpu/metal_bind.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_library_file.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_pipeline.h"
#include "engine/image/image.h"
#include "engine/render/display_state.h"
#include "engine/render/metal_program.h"
#include "engine/render/shader.h"
#include "plain_vulkan_draws.h"

// --- Counting the engine's heap allocations inside the measured loops: the
// binary links with --wrap=malloc, so every malloc of the statically linked
// engine (its allocator included) comes through here ---
namespace {
std::atomic<bool> Counting{false};
std::atomic<uint64_t> HeapAllocs{0};
}  // namespace

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  if (Counting.load(std::memory_order_relaxed)) HeapAllocs.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(size);
}

namespace {

constexpr int W = 1280, H = 760, Draws = 10000, Images = 4;

struct Vertex {
  float x, y, u, v;
  uint8_t r, g, b, a;
};

// Two triangles a draw, spread over the screen.
std::vector<Vertex> MakeVertices() {
  std::vector<Vertex> v;
  v.reserve(size_t(Draws) * 6);
  for (int i = 0; i < Draws; i++) {
    float x = float((i * 37) % (W - 32)), y = float((i * 53) % (H - 32));
    Vertex a{x, y, 0, 0, 255, 255, 255, 200}, b{x + 32, y, 1, 0, 255, 255, 255, 200},
        c{x + 32, y + 32, 1, 1, 255, 255, 255, 200}, d{x, y + 32, 0, 1, 255, 255, 255, 200};
    for (const Vertex& e : {a, b, c, a, c, d}) v.push_back(e);
  }
  return v;
}

VkRect2D ScissorFor(int group) {
  int x = (group * 97) % (W / 2), y = (group * 61) % (H / 2);
  return {{x, y}, {uint32_t(W / 2), uint32_t(H / 2)}};
}

void EngineDraws(benchmark::State& state) {
  if (chdir(OV_SHADER_DATA_DIR) != 0) return state.SkipWithError("no shader data folder");
  OV::MetalCreateOptions o;
  o.width = W;
  o.height = H;
  OV::MetalCreate(o);
  {
    OV::ShaderFile file;
    if (!file.load("Main")) return state.SkipWithError("cannot load Main");
    OV::Shader* technique = file.getShader("Draw2DTexCol");
    std::vector<uint8_t> texels(16 * 16 * 4, 200);
    const void* data[1] = {texels.data()};
    OV::Image images[Images];
    for (OV::Image& i : images) i.createEx(16, 16, 1, OV::IMAGE_R8G8B8A8, OV::IMAGE_2D, 1, 1, data);
    std::vector<Vertex> vertices = MakeVertices();
    OV::MetalBuffer* ring = OV::MetalNewBuffer(vertices.size() * sizeof(Vertex), vertices.data());
    float coords[4] = {2.0f / W, 2.0f / H, -1, -1};
    memcpy(OV::FindShaderBuffer("Viewport")->cpu, coords, sizeof(coords));
    OV::MetalVertexLayout layout;
    layout.stride = 20;
    layout.attributes.add({0, 0, 103, 0});
    layout.attributes.add({4, 0, 103, 8});
    layout.attributes.add({12, 0, 37, 16});
    OV::DisplayStateContext context;
    OV::MetalDrawState* saved = OV::MetalState;
    OV::MetalState = &context;
    context.viewport = OV::RectI(0, 0, W, H);
    context.scissor = true;
    context.blend = OV::BLEND_PREMUL;
    context.immediateFormat = &layout;
    OV::ShaderImage* img = OV::FindShaderImage("Img");
    double encode_ns = 0;
    auto frame = [&](bool counted) {
      OV::MetalBindDrawable(nullptr);
      OV::Vec4 c(0.1f, 0.2f, 0.3f, 1.0f);
      OV::MetalClearColor(OV::MetalDrawableTexture(), &c);
      const double start = PlainThreadNs();
      Counting = counted;
      for (int i = 0; i < Draws; i++) {
        if (i % 8 == 0) {
          VkRect2D s = ScissorFor(i / 8);
          context.scissorRect = OV::RectI(s.offset.x, s.offset.y, s.offset.x + int(s.extent.width),
                                          s.offset.y + int(s.extent.height));
          img->set(&images[(i / 8) % Images]);
        }
        OV::MetalDrawImmediate(ring, i * 6 * 20, 6, 20, 0, technique);
      }
      Counting = false;
      if (counted) encode_ns += PlainThreadNs() - start;
      OV::MetalPresent();
    };
    for (int i = 0; i < 3; i++) frame(false);
    const uint32_t gpu_allocs = OV::MetalAllocations;
    const uint32_t state_sets = OV::MetalPipelineCount.state_sets;
    const uint64_t sets = OV::MetalBindCount.sets, binds = OV::MetalBindCount.buffer_binds;
    HeapAllocs = 0;
    for (auto _ : state) frame(true);
    OV::MetalFlush();
    const double draws = double(state.iterations()) * Draws;
    state.counters["encode_ns"] = encode_ns / draws;
    state.counters["heap_allocs"] = double(HeapAllocs.load()) / draws;
    state.counters["gpu_allocs"] = double(OV::MetalAllocations - gpu_allocs);
    state.counters["state_sets"] = double(OV::MetalPipelineCount.state_sets - state_sets) / draws;
    state.counters["new_sets"] = double(OV::MetalBindCount.sets - sets) / draws;
    state.counters["buffer_binds"] = double(OV::MetalBindCount.buffer_binds - binds) / draws;
    img->set(nullptr);
    OV::MetalState = saved;
    OV::MetalReleaseBuffer(ring);
    for (OV::Image& i : images) i.del();
    file.del();
    OV::ShaderMapsDel();
  }
  OV::MetalShutdown();
}

// --- The baseline: one pipeline, push descriptors, the same draws ---

void PlainVulkan(benchmark::State& state) {
  const std::vector<Vertex> vertices = MakeVertices();
  PlainDraws p{OV_SHADER_DATA_DIR, W, H, Draws, 6, 8, Images, vertices.data(), vertices.size() * sizeof(Vertex),
               ScissorFor, {0.1f, 0.2f, 0.3f, 1.0f}};
  RunPlainDraws(state, p);
}

}  // namespace

BENCHMARK(EngineDraws)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PlainVulkan)->Unit(benchmark::kMillisecond)->MinTime(2);
