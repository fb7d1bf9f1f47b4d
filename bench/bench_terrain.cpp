// Terrain meshes.
//
// Heightmap cases: the whole mesh build at resolutions 65 and 129 on one core
// (warm: the thread's working state and the caller's scratch holder reused),
// with the state a worker holds for it as a counter; the face-combination step
// (weights summed, ranked, pruned, keyed) over 10,000 blocks of five-slot corners.
//
// Simplify cases: to 25% of the triangles on a 500,000-triangle terrain and
// on Wuson.ply, against meshoptimizer's meshopt_simplify at the same target
// (goal: within 3x). Each reports its triangles left and the symmetric
// Hausdorff distance to the source (point samples on both surfaces); the
// peer's run reports engine_slowdown = engine CPU time / peer CPU time.
// Wuson takes a few milliseconds: 60 runs a side give a steady figure.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>
#include <stdlib.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/mesh/mesh.h"
#include "engine/mesh/simplify.h"
#include "engine/misc/uid.h"
#include "engine/render/material.h"
#include "engine/world/heightmap.h"
#include "engine/world/heightmap_mesh_builder.h"
#include "tests/engine/mesh/surface_distance.h"
#include "tests/support/mtrl_builder.h"

namespace {

using namespace OV;

// --- Materials in a temporary folder, named by their UIDs ---

struct TerrainMaterials {
  std::string root;
  std::filesystem::path saved;
  MaterialPtr base, steep, high, dry;

  TerrainMaterials() {
    char tmpl[] = "/tmp/ov_bench_terrain_XXXXXX";
    root = mkdtemp(tmpl);
    saved = std::filesystem::current_path();
    std::filesystem::current_path(root);
    MaterialPtr* all[4] = {&base, &steep, &high, &dry};
    for (int i = 0; i < 4; i++) {
      UID id;
      id.h[0] = uint64_t(i + 1);
      id.h[1] = 0xBE4C;
      char16_t text[UID::TextLength + 1];
      Str8 name(id.toText(text));
      const mtrl::Bytes b = mtrl::Build(18, mtrl::Old());
      std::ofstream(name.text(), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
      all[i]->get(id);
    }
  }
  ~TerrainMaterials() {
    base.clear(), steep.clear(), high.clear(), dry.clear();
    ShutMaterials();
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(root);
  }
};

// Rolling hills with ridges; materials blend by slope and height as the
// procedural terrain assigns them (base, steep, high, dry).
void FillTerrain(Heightmap& hm, const TerrainMaterials& m) {
  const int res = hm.res();
  auto h = [&](int x, int y) {
    const double u = double(x) / (res - 1), v = double(y) / (res - 1);
    return float(0.08 * std::sin(6.1 * u + 1.3) * std::cos(4.7 * v) + 0.03 * std::sin(23 * u * v + 0.4) +
                 0.015 * std::cos(41 * u - 17 * v));
  };
  for (int y = 0; y < res; y++)
    for (int x = 0; x < res; x++) hm.setHeight(x, y, h(x, y));
  const MaterialPtr none;
  for (int y = 0; y < res; y++)
    for (int x = 0; x < res; x++) {
      const float gx = h(std::min(x + 1, res - 1), y) - h(std::max(x - 1, 0), y);
      const float gz = h(x, std::min(y + 1, res - 1)) - h(x, std::max(y - 1, 0));
      const float slope = std::sqrt(gx * gx + gz * gz) * float(res - 1) / 2;
      const float rock = std::clamp(slope * 2 - 0.3f, 0.0f, 1.0f);
      const float high = std::clamp((h(x, y) - 0.04f) * 20, 0.0f, 1.0f) * (1 - rock);
      const float dry = std::clamp(float(x) / float(res - 1) - 0.7f, 0.0f, 0.3f) * (1 - rock);
      const float w[5] = {std::max(0.0f, 1 - rock - high - dry), rock, high, dry, 0};
      hm.setMaterial(x, y, m.base, m.steep, m.high, m.dry, none, w);
    }
}

void HeightmapBuild(benchmark::State& state) {
  TerrainMaterials materials;
  Heightmap hm;
  hm.create(int(state.range(0)), materials.base);
  FillTerrain(hm, materials);
  Mesh mesh;
  HeightmapScratch holder;
  hm.buildMesh(mesh, &holder);  // warm
  for (auto _ : state) hm.buildMesh(mesh, &holder);
  int tris = 0, parts = 0;
  for (int l = 0; l < mesh.levels(); l++)
    for (const MeshPart& p : mesh.lod(l).parts) tris += p.base.tris, parts++;
  state.counters["levels"] = mesh.levels();
  state.counters["parts"] = parts;
  state.counters["triangles"] = tris;
  state.counters["state_KiB"] = double(sizeof(HeightmapMeshBuilder) + HeightmapMeshBuilder::ScratchBytes) / 1024;
  mesh.del();
}
BENCHMARK(HeightmapBuild)->Arg(65)->Arg(129)->Unit(benchmark::kMillisecond);

// 10,000 blocks (100 x 100 of a 129 grid), every corner with five random
// slots of 12 materials: the worst case for ranking and pruning.
void FaceCombos(benchmark::State& state) {
  Heightmap hm;
  hm.allocate(129);
  HeightmapMeshBuilder& b = ThreadHeightmapMeshBuilder();
  b.map = &hm;
  b.res = 129;
  std::mt19937 rng(17);
  for (int v = 0; v < hm.cells; v++)
    for (int k = 0; k < 5; k++) {
      hm.indexes[5 * v + k] = uint8_t(1 + rng() % 12);
      b.weight[(v % 129) + (v / 129) * HeightmapMeshBuilder::Stride][k] = uint8_t(rng() % 52);
    }
  for (auto _ : state) {
    b.combos.clear();
    for (int by = 0; by < 100; by++)
      for (int bx = 0; bx < 100; bx++) benchmark::DoNotOptimize(b.quadCombo(bx, by, bx + 1, by + 1));
  }
  state.counters["combinations"] = b.combos.elms();
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
  b.map = nullptr;
}
BENCHMARK(FaceCombos)->Unit(benchmark::kMicrosecond);

// --- Simplify beside meshoptimizer ---

using ov_test::TriSurface;

double Cpu() { return double(std::clock()) / CLOCKS_PER_SEC; }

std::map<std::string, double>& EngineTimes() {
  static std::map<std::string, double> t;
  return t;
}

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
BENCHMARK(BM_Simplify)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Simplify)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60);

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
BENCHMARK(BM_SimplifyMeshoptimizer)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SimplifyMeshoptimizer)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
