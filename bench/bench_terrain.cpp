// Terrain work beside what it is measured against, on the same data in one run.
// - Simplify to 25% of the triangles on a 500,000-triangle terrain and on
//   Wuson.ply, against meshoptimizer's meshopt_simplify at the same target
//   (goal: within 4x). Each reports its triangles left and the symmetric
//   Hausdorff distance to the source (point samples on both surfaces); the
//   peer's run reports engine_slowdown = engine CPU time / peer CPU time.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/mesh/simplify.h"
#include "tests/engine/mesh/surface_distance.h"

using namespace OV;
using ov_test::TriSurface;

namespace {

double Cpu() { return double(std::clock()) / CLOCKS_PER_SEC; }

std::map<std::string, double>& EngineTimes() {
  static std::map<std::string, double> t;
  return t;
}

// --- Simplify ---

// Wuson's positions, welded exactly.
const TriSurface& Wuson() {
  static const TriSurface s = [] {
    TriSurface out;
    ov_test::ImportSurface("PLY/Wuson.ply", out);
    return out;
  }();
  return s;
}

const TriSurface& BigTerrain() {
  static const TriSurface s = ov_test::Terrain(500);  // 500 x 500 quads: 500,000 triangles
  return s;
}

const TriSurface& Source(int which) { return which == 0 ? BigTerrain() : Wuson(); }
const char* SourceName(int which) { return which == 0 ? "terrain" : "wuson"; }

void Report(benchmark::State& state, const TriSurface& src, const TriSurface& out) {
  state.counters["tris"] = double(out.ind.size() / 3);
  state.counters["hausdorff"] = ov_test::Hausdorff(src, out);
}

void BM_Simplify(benchmark::State& state) {
  const int which = int(state.range(0));
  const TriSurface& src = Source(which);
  if (src.ind.empty()) {
    state.SkipWithError("the assimp test models are missing");
    return;
  }
  MeshBase m, out;
  SimplifySettings s;
  s.intensity = 0.75f;
  s.max_error = 1e30f;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ov_test::ToMesh(src, m);
    state.ResumeTiming();
    const double t0 = Cpu();
    m.simplify(s, &out);
    cpu += Cpu() - t0;
  }
  EngineTimes()[SourceName(which)] = cpu / double(state.iterations());
  Report(state, src, ov_test::FromMesh(out));
}
BENCHMARK(BM_Simplify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SimplifyMeshoptimizer(benchmark::State& state) {
  const int which = int(state.range(0));
  const TriSurface& src = Source(which);
  if (src.ind.empty()) {
    state.SkipWithError("the assimp test models are missing");
    return;
  }
  TriSurface out;
  out.pos = src.pos;
  const size_t target = src.ind.size() / 4 / 3 * 3;
  double cpu = 0;
  for (auto _ : state) {
    out.ind.resize(src.ind.size());
    const double t0 = Cpu();
    out.ind.resize(meshopt_simplify(out.ind.data(), src.ind.data(), src.ind.size(), &src.pos[0].x, src.pos.size(),
                                    sizeof(Vec), target, 1.f, 0, nullptr));
    cpu += Cpu() - t0;
  }
  const double per = cpu / double(state.iterations());
  if (auto it = EngineTimes().find(SourceName(which)); it != EngineTimes().end() && per > 0)
    state.counters["engine_slowdown"] = it->second / per;
  Report(state, src, out);
}
BENCHMARK(BM_SimplifyMeshoptimizer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
