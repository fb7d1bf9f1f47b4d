// Headless clear + present frames at 1280x760 through the engine's frame ring,
// beside a plain Vulkan loop doing the same work (three frames in flight, the
// same clear by dynamic rendering, the same device). Run with the same
// LP_NUM_THREADS for both; the ring should stay within 1.1x of the baseline,
// and allocate nothing after its first three frames (the "allocs" counter).
#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_drawable.h"
#include "plain_vulkan.h"

namespace {

constexpr int W = 1280, H = 760;

void EngineRing(benchmark::State& state) {
  OV::MetalCreateOptions o;
  o.width = W;
  o.height = H;
  OV::MetalCreate(o);
  auto frame = [] {
    OV::MetalBindDrawable(nullptr);
    OV::Vec4 c(0.1f, 0.2f, 0.3f, 1.0f);
    OV::MetalClearColor(OV::MetalDrawableTexture(), &c);
    OV::MetalPresent();
  };
  for (int i = 0; i < 3; i++) frame();
  uint32_t allocs = OV::MetalAllocations;
  for (auto _ : state) frame();
  OV::MetalFlush();
  state.counters["allocs"] = double(OV::MetalAllocations - allocs);
  OV::MetalShutdown();
}

// The same frames written directly against Vulkan.
void PlainVulkan(benchmark::State& state) {
  PlainDevice device = CreatePlainDevice();
  VkDevice dev = device.dev;
  VkQueue queue = device.queue;
  PlainFrameRing ring;
  ring.create(device, W, H, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  auto frame = [&] {
    PlainFrameRing::Frame& f = ring.next();
    PlainFrameRing::begin(f);
    const float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    PlainFrameRing::beginClearedRendering(f, W, H, clear);
    vkCmdEndRendering(f.cmd);
    // Ready to be presented or copied, as the engine leaves its drawable.
    PlainBarrier(f.cmd, f.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                 VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    PlainFrameRing::submit(f, queue);
  };
  for (int i = 0; i < 3; i++) frame();
  for (auto _ : state) frame();
  vkDeviceWaitIdle(dev);
  ring.destroy();
  DestroyPlainDevice(device);
}

}  // namespace

BENCHMARK(PlainVulkan)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineRing)->Iterations(2000)->Unit(benchmark::kMillisecond);
