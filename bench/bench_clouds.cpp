// The clouds' generators on the engine's worker pool beside the same work
// under OpenMP (libgomp): a whole procedural generation (the base and detail
// slices in parallel, the rest in order) and the lit cloud-layer volume of
// 128 x 128 x 64 (rows in parallel), in both of its variants. Counters:
// texels per second, and the peak resident size's growth over the run.
//
// Goal: the pool at 4 threads reaches at least 0.9x OpenMP's texels/s.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/misc/thread_pool.h"
#include "engine/scene/cloud_v2.h"
#include "engine/scene/cloud_volume.h"

namespace {
using namespace OV;

// Level-0 texels of the five buffers.
constexpr double CloudV2Texels = 128.0 * 128 * 128 + 32.0 * 32 * 32 * 2 + 256.0 * 256 + 128.0 * 128;
const VecI VolumeSizes(64, 128, 128);  // slices, width, depth

double PeakRssMB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof(line), f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
  std::fclose(f);
  return kb / 1024;
}

void Report(benchmark::State& state, double texels_per_run, double rss_before) {
  state.counters["texels/s"] = benchmark::Counter(texels_per_run * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_growth_MB"] = PeakRssMB() - rss_before;
}

// --- Procedural clouds ---

void BM_CloudV2Pool(benchmark::State& state) {
  const double rss = PeakRssMB();
  Threads pool;
  pool.create(false, int(state.range(0)), 0, "OV.Bench");
  CloudV2 clouds;
  for (auto _ : state) {
    clouds.generate(7, {}, &pool);
    while (!clouds.generator->finished()) std::this_thread::yield();
  }
  clouds.del();
  pool.del();
  Report(state, CloudV2Texels, rss);
}
BENCHMARK(BM_CloudV2Pool)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CloudV2OpenMP(benchmark::State& state) {
  const double rss = PeakRssMB();
  const int threads = int(state.range(0));
  for (auto _ : state) {
    CloudV2Gen gen(7, {}, nullptr);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int z = 0; z < 128; z++) gen.baseSlice(z);
    gen.fillOccupancy();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int z = 0; z < 32; z++) gen.detailSlice(z);
    gen.fillCurl();
    gen.fillWeather();
    gen.makeMips();
    benchmark::DoNotOptimize(gen.base[0].data);
  }
  Report(state, CloudV2Texels, rss);
}
BENCHMARK(BM_CloudV2OpenMP)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// --- Lit cloud-layer volume ---

void BM_CloudVolumePool(benchmark::State& state) {
  const double rss = PeakRssMB();
  Threads pool;
  pool.create(false, int(state.range(0)), 0, "OV.Bench");
  CloudVolumeGen gen;
  for (auto _ : state) {
    gen.start(VolumeSizes, state.range(1) != 0, &pool);
    while (!gen.finished()) std::this_thread::yield();
  }
  gen.del();
  pool.del();
  Report(state, double(VolumeSizes.x) * VolumeSizes.y * VolumeSizes.z, rss);
}
BENCHMARK(BM_CloudVolumePool)
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->ArgNames({"threads", "dome"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CloudVolumeOpenMP(benchmark::State& state) {
  const double rss = PeakRssMB();
  const int threads = int(state.range(0));
  CloudVolumeGen gen;
  for (auto _ : state) {
    gen.prepare(VolumeSizes, state.range(1) != 0, nullptr);
    const int slices = gen.slices(), depth = gen.depth();
    for (int s = slices - 1; s >= 0; s--) {
      gen.slice = s;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
      for (int z = 0; z < depth; z++) gen.fillDensityRow(z);
    }
    gen.filling.store(0);
    gen.beginLighting();
    for (int s = 0; s < slices; s++) {
      gen.beginSlice(s);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
      for (int z = 0; z < depth; z++) gen.lightRow(z);
    }
    gen.done.store(1);
    benchmark::DoNotOptimize(gen.outputData[0]);
  }
  gen.del();
  Report(state, double(VolumeSizes.x) * VolumeSizes.y * VolumeSizes.z, rss);
}
BENCHMARK(BM_CloudVolumeOpenMP)
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->ArgNames({"threads", "dome"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
