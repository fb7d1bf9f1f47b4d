// Image resizing and conversion on a 4096 x 4096 R8G8B8A8 image, on one core
// (the program pins itself, and so the image workers, to the processor it
// starts on; OV_BENCH_ALL_CORES set leaves them every core): the exact half
// with Linear and with Catmull-Rom, the area reductions to 1000 x 1000, a 1.5x
// Catmull-Rom enlargement, the R8G8B8A8_SRGB -> F32_4 conversion and full mip
// chains. Beside them, in the same run and on the same core, Pillow doing the
// same resizes with its bicubic (Catmull-Rom) filter in its own process, timed
// inside it by bench/pillow_resize.py (no program start, no files).
// Goals: the Catmull-Rom half and the mip chains within 1.2x of Pillow, and
// the area reduction too. The area reduction and the enlargement weigh every
// tap of a disc (about 210 taps a pixel for the reduction, 16 for the
// enlargement) where Pillow makes two passes of a line: they stay near 3x.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "peer_time.h"
#include "engine/base/env.h"
#include "engine/image/image.h"

using namespace OV;

namespace {

constexpr int Side = 4096;

// Before any benchmark starts the image workers: they inherit the mask.
struct OneCore {
  OneCore() {
    int cpu = sched_getcpu();
    if (cpu < 0 || EnvGet("OV_BENCH_ALL_CORES")) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
  }
} one_core;

const Image& Source(int type = IMAGE_R8G8B8A8) {
  static Image images[IMAGE_TYPE_NUM];
  Image& img = images[type];
  if (!img.is()) {
    img.create(Side, Side, 1, type, IMAGE_SOFT, 1);
    std::mt19937 rng(1);
    for (uint32_t i = 0; i < img.memUsage(); i += 4) {
      uint32_t v = rng();
      memcpy(img.data + i, &v, 4);
    }
  }
  return img;
}

void Resize(benchmark::State& state, int w, int h, ImageFilter filter) {
  Source();
  Image dst;
  for (auto _ : state) Source().copy(dst, w, h, 1, -1, -1, 1, filter, 0, filter);
  state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 4);
}

void HalveLinear(benchmark::State& state) { Resize(state, Side / 2, Side / 2, FILTER_LINEAR); }
void HalveCatmullRom(benchmark::State& state) { Resize(state, Side / 2, Side / 2, FILTER_CUBIC_FAST_SHARP); }
void AreaCubicFast(benchmark::State& state) { Resize(state, 1000, 1000, FILTER_CUBIC_FAST); }
void AreaCatmullRom(benchmark::State& state) { Resize(state, 1000, 1000, FILTER_CUBIC_FAST_SHARP); }
void EnlargeCatmullRom(benchmark::State& state) { Resize(state, Side * 3 / 2, Side * 3 / 2, FILTER_CUBIC_FAST_SHARP); }
BENCHMARK(HalveLinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HalveCatmullRom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AreaCubicFast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AreaCatmullRom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EnlargeCatmullRom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void SRGBToFloat4(benchmark::State& state) {
  Source(IMAGE_R8G8B8A8_SRGB);
  Image dst;
  for (auto _ : state) Source(IMAGE_R8G8B8A8_SRGB).copy(dst, -1, -1, -1, IMAGE_F32_4);
  state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 4);
}
BENCHMARK(SRGBToFloat4)->Unit(benchmark::kMillisecond)->UseRealTime();

void MipChain(benchmark::State& state, ImageFilter filter) {
  Image img;
  Source().copy(img, -1, -1, -1, -1, -1, 0, FILTER_BEST, 0, FILTER_BEST);
  for (auto _ : state) img.updateMipMaps(filter);
  state.counters["mips"] = img.mips;
}
void FullMipChain(benchmark::State& state) { MipChain(state, FILTER_BEST); }
void MipChainCatmullRom(benchmark::State& state) { MipChain(state, FILTER_CUBIC_FAST_SHARP); }
BENCHMARK(FullMipChain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MipChainCatmullRom)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Pillow on the same core ---
// The script's best time of three runs is this benchmark's time.
void Pillow(benchmark::State& state, const char* operation) {
  const std::string command = std::string("/usr/bin/python3 ") + OV_BENCH_DIR "/pillow_resize.py " + operation + " 3";
  ovbench::TimeFromPeer(state, command, "Pillow did not run (apt-get install python3-pil)");
}
void PillowHalveBicubic(benchmark::State& state) { Pillow(state, "halve"); }
void PillowArea1000Bicubic(benchmark::State& state) { Pillow(state, "area1000"); }
void PillowEnlargeBicubic(benchmark::State& state) { Pillow(state, "enlarge1.5"); }
void PillowMipChainBicubic(benchmark::State& state) { Pillow(state, "mipchain"); }
BENCHMARK(PillowHalveBicubic)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PillowArea1000Bicubic)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PillowEnlargeBicubic)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PillowMipChainBicubic)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
