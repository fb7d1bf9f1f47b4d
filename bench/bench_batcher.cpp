// 100,000 quads of 20-byte vertices (type 4) written through the immediate
// batcher into its GPU ring per iteration, with the backend's draw stubbed
// out, beside a loop copying the same vertices into a mapped buffer with
// memcpy. The batcher should stay within 1.5x of the copy. "restarts" counts
// ring restarts per iteration (each into a buffer the GPU is done with, kept
// from an earlier restart or new); reservations themselves allocate nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_memory.h"
#include "engine/render/vtx_ind_batch.h"

namespace {

constexpr int Quads = 100000;

std::vector<OV::Vtx2DTexCol> Vertices() {
  std::vector<OV::Vtx2DTexCol> v(size_t(Quads) * 4);
  for (int q = 0; q < Quads; q++) {
    const float x = float(q % 300) / 150 - 1, y = float(q / 300 % 300) / 150 - 1;
    const OV::Vtx2DTexCol quad[4] = {{{x, y + 0.01f}, {0, 0}, OV::Color(255, 255, 255, 255)},
                                     {{x + 0.01f, y + 0.01f}, {1, 0}, OV::Color(255, 255, 255, 255)},
                                     {{x + 0.01f, y}, {1, 1}, OV::Color(255, 255, 255, 255)},
                                     {{x, y}, {0, 1}, OV::Color(255, 255, 255, 255)}};
    std::memcpy(&v[size_t(q) * 4], quad, sizeof quad);
  }
  return v;
}

void NoDraw(const OV::ImmediateDraw&) {}

void Batcher(benchmark::State& state) {
  OV::MetalCreate(OV::MetalCreateOptions());
  OV::InitVtxInd();
  OV::ImmediateDrawHook = NoDraw;
  const std::vector<OV::Vtx2DTexCol> v = Vertices();
  uint64_t restarts = 0;
  for (auto _ : state) {
    const uint64_t before = OV::VI.restarts;
    OV::VI.setType(4, OV::VI_QUAD);
    for (int q = 0; q < Quads; q++)
      if (void* at = OV::VI.addVtx(4)) std::memcpy(at, &v[size_t(q) * 4], 4 * sizeof(OV::Vtx2DTexCol));
    OV::VI.end();
    benchmark::ClobberMemory();
    restarts += OV::VI.restarts - before;
    state.PauseTiming();
    OV::MetalFlush();  // releases the ring buffers retired by the restarts
    state.ResumeTiming();
  }
  state.counters["restarts"] = benchmark::Counter(double(restarts), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * Quads);
  OV::ShutVtxInd();
  OV::MetalShutdown();
}

void Memcpy(benchmark::State& state) {
  OV::MetalCreate(OV::MetalCreateOptions());
  OV::MetalBuffer* ring = OV::MetalNewBuffer(OV::RingBytes);
  auto* mapped = static_cast<uint8_t*>(OV::MetalBufferContents(ring));
  const std::vector<OV::Vtx2DTexCol> v = Vertices();
  constexpr size_t QuadBytes = 4 * sizeof(OV::Vtx2DTexCol);
  for (auto _ : state) {
    size_t at = 0;
    for (int q = 0; q < Quads; q++) {
      if (at + QuadBytes > size_t(OV::RingBytes)) at = 0;
      std::memcpy(mapped + at, &v[size_t(q) * 4], QuadBytes);
      at += QuadBytes;
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    OV::MetalFlush();  // as the batcher's loop does
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Quads);
  OV::MetalReleaseBuffer(ring);
  OV::MetalShutdown();
}

BENCHMARK(Batcher)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
