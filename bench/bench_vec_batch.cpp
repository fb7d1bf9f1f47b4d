// Batch vector operations over vertex-array sized inputs: these run over whole
// meshes and should stay vectorised.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/math/half.h"
#include "engine/math/vec.h"
#include "engine/math/vec_int.h"

namespace {

// Times batch math calls over arrays built by MakeVecs or, for the triangle reversal, filled with
// one repeated index triple. The benchmark argument sets the element count, and DoNotOptimize
// keeps the results from being discarded. The i % n patterns give x from -8 to 8, y from 0.5 to
// 4.5 and z from -3 to 7, so y is above zero and no vector has zero length.
std::vector<OV::Vec> MakeVecs(int n) {
  std::vector<OV::Vec> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = OV::Vec(float(i % 17) - 8, float(i % 5) + 0.5f, float(i % 11) - 3);
  return v;
}

void BM_Normalize(benchmark::State& state) {
  auto src = MakeVecs(int(state.range(0)));
  auto v = src;
  for (auto _ : state) {
    // Restores the unnormalised input, since the call works in place; the copy is part of the
    // measured time.
    v = src;
    OV::Normalize(v.data(), int(v.size()));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Normalize)->Arg(4096)->Arg(65536);

void BM_Negate(benchmark::State& state) {
  auto v = MakeVecs(int(state.range(0)));
  for (auto _ : state) {
    OV::Negate(v.data(), int(v.size()));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Negate)->Arg(4096)->Arg(65536);

void BM_MinMax(benchmark::State& state) {
  auto v = MakeVecs(int(state.range(0)));
  OV::Vec lo, hi;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OV::MinMax(v.data(), int(v.size()), lo, hi));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MinMax)->Arg(4096)->Arg(65536);

void BM_ReverseTriangles(benchmark::State& state) {
  std::vector<OV::VecI> t(static_cast<size_t>(state.range(0)), OV::VecI(1, 2, 3));
  for (auto _ : state) {
    OV::Reverse(t.data(), int(t.size()));
    benchmark::DoNotOptimize(t.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReverseTriangles)->Arg(65536);

void BM_HalfFromFloat(benchmark::State& state) {
  auto v = MakeVecs(int(state.range(0)));
  std::vector<OV::Half> h(v.size() * 3);
  for (auto _ : state) {
    // Reads the vectors as one flat float array, which relies on Vec being three packed floats:
    // 4096 vectors give 12288 conversions.
    const float* f = &v[0].x;
    for (size_t i = 0; i < h.size(); ++i) h[i] = OV::Half(f[i]);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
}
BENCHMARK(BM_HalfFromFloat)->Arg(4096);

}  // namespace
