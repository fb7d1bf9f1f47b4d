// Containers against the standard library on the same work: Memc append and
// removal against std::vector, Map lookup against std::map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "engine/memory/map.h"
#include "engine/memory/memc.h"

namespace {

using namespace OV;

// Times growth, front removal and lookup in pairs, where the engine's container and the standard
// one get the same counts and keys. The element count is the first benchmark argument, and the
// reported rate is iterations times that count. The removal pair takes a second argument that
// selects the order-keeping variant. The lookup pair fills its maps before the timed loop, so
// insertion costs don't enter its figures.
void BM_MemcAppend(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    Memc<int> m;
    for (int i = 0; i < n; i++) m.New() = i;
    benchmark::DoNotOptimize(m.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_VectorAppend(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    std::vector<int> v;
    for (int i = 0; i < n; i++) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Removal from the front: swap-with-last against order-keeping, as callers choose.
void BM_MemcRemoveFront(benchmark::State& state) {
  const int n = int(state.range(0));
  const bool keep = state.range(1) != 0;
  Memc<int> m;
  for (auto _ : state) {
    state.PauseTiming();
    // The timed loop drains the container to zero, so it is refilled here for the next iteration
    // with the clock stopped.
    m.setNum(n);
    state.ResumeTiming();
    while (m.elms()) m.remove(0, keep);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_VectorRemoveFront(benchmark::State& state) {
  const int n = int(state.range(0));
  const bool keep = state.range(1) != 0;
  std::vector<int> v;
  for (auto _ : state) {
    state.PauseTiming();
    v.assign(size_t(n), 0);
    state.ResumeTiming();
    while (!v.empty()) {
      if (keep) {
        // Erasing the front shifts the rest down by one, so draining n elements moves n(n-1)/2 of
        // them: 523,776 for n = 1,024.
        v.erase(v.begin());
      } else {
        // With one element left this assigns it to itself, and pop_back then empties the vector.
        v.front() = v.back();
        v.pop_back();
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

std::vector<int> Keys(int n) {
  std::vector<int> keys(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) keys[size_t(i)] = i * 7;
  // Keys are distinct multiples of 7 (0, 7, 14, 21 for n = 4). The fixed seed gives both map
  // benchmarks the same insertion and lookup order.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  return keys;
}

void BM_MapFind(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<int> keys = Keys(n);
  Map<int, int> map;
  map.mode(MAP_NULL);
  for (int k : keys) *map.get(k) = k;
  for (auto _ : state)
    for (int k : keys) benchmark::DoNotOptimize(map.find(k));
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdMapFind(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<int> keys = Keys(n);
  std::map<int, int> map;
  for (int k : keys) map[k] = k;
  for (auto _ : state)
    for (int k : keys) benchmark::DoNotOptimize(map.find(k));
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_MemcAppend)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_VectorAppend)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_MemcRemoveFront)->Args({1 << 10, 0})->Args({1 << 10, 1});
BENCHMARK(BM_VectorRemoveFront)->Args({1 << 10, 0})->Args({1 << 10, 1});
BENCHMARK(BM_MapFind)->Arg(1 << 8)->Arg(1 << 14);
BENCHMARK(BM_StdMapFind)->Arg(1 << 8)->Arg(1 << 14);
