// Terrain meshes.
//
// Heightmap cases: the whole mesh build at resolutions 65 and 129 on one core
// (warm: the thread's working state and the caller's scratch holder reused),
// with the state a worker holds for it as a counter; the face-combination step
// (weights summed, ranked, pruned, keyed) over 10,000 blocks of five-slot corners.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/mesh/mesh.h"
#include "engine/misc/uid.h"
#include "engine/render/material.h"
#include "engine/world/heightmap.h"
#include "engine/world/heightmap_mesh_builder.h"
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

}  // namespace
