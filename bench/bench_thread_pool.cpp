// The pool's parallel range run against a plain loop on one thread, over a
// CPU-bound body. BM_PoolRange reports "speedup": the plain loop's time over
// the pool's, on this machine's processor threads (caller helping).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/misc/cpu.h"
#include "engine/misc/thread_pool.h"

using namespace OV;

namespace {

constexpr int Items = 4096;
constexpr int WorkPerItem = 4000;

// A body the compiler can't fold: a chain of integer mixes.
uint64_t Work(int i) {
  uint64_t x = uint64_t(i) * 0x9E3779B97F4A7C15ull + 1;
  for (int k = 0; k < WorkPerItem; ++k) {
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
  }
  return x;
}

struct Results {
  std::vector<uint64_t> out = std::vector<uint64_t>(Items);
};

void Item(int i, void* user, int) { static_cast<Results*>(user)->out[size_t(i)] = Work(i); }

double PlainSeconds() {
  static double seconds = [] {
    Results r;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Items; ++i) Item(i, &r, 0);
    benchmark::DoNotOptimize(r.out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }();
  return seconds;
}

void BM_PlainLoop(benchmark::State& state) {
  Results r;
  for (auto _ : state) {
    for (int i = 0; i < Items; ++i) Item(i, &r, 0);
    benchmark::DoNotOptimize(r.out.data());
  }
  state.SetItemsProcessed(state.iterations() * Items);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

void BM_PoolRange(benchmark::State& state) {
  const int workers = state.range(0) > 0 ? int(state.range(0)) : CPU.threads - 1;
  Threads pool;
  pool.create(false, workers, 0, "Bench #");
  Results r;
  const double plain = PlainSeconds();
  double pooled = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pool.processIndexes(Items, Item, &r);
    pooled += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(r.out.data());
  }
  state.SetItemsProcessed(state.iterations() * Items);
  state.counters["threads"] = pool.workers() + 1;
  state.counters["speedup"] = plain / (pooled / double(state.iterations()));
}
// 0: processor threads - 1 workers, as the image pool has.
BENCHMARK(BM_PoolRange)->Arg(1)->Arg(3)->Arg(7)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
