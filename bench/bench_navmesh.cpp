// Navigation cells: PathMesh::create on a generated 32 m area (a 65 x 65
// terrain and 200 scattered boxes, the navigation job's cell size 0.75 and
// height 0.25) beside the same steps called on Recast directly (the goal is
// within 1.15x: the removal of null spans is the only extra); saving and
// loading a full area's data (time and bytes); the peak memory of a build.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <vector>

#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/world/area_data.h"
#include "engine/world/path_mesh.h"
#include "tests/support/nav_scene.h"
#include "tests/support/plain_recast.h"

namespace {

using namespace OV;

uint32_t Next(uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }
float Uniform(uint32_t& seed, float lo, float hi) { return lo + (hi - lo) * float(Next(seed) >> 8) / float(1 << 24); }

float TerrainHeight(float x, float z) { return 2.0f * std::sin(x * 0.21f) * std::cos(z * 0.17f) + 0.05f * x; }

// Rolling ground over area (0, 0) and 200 boxes standing on it, as triangles.
void Area(MeshBase& m) {
  const int res = 65;
  const float step = 32.0f / float(res - 1);
  nav_scene::Scene boxes;
  uint32_t seed = 7;
  for (int i = 0; i < 200; i++) {
    float x = Uniform(seed, 1, 31), z = Uniform(seed, 1, 31), w = Uniform(seed, 0.2f, 0.5f);
    float y = TerrainHeight(x, z);
    boxes.box(Vec(x - w, y - 0.5f, z - w), Vec(x + w, y + Uniform(seed, 0.5f, 3), z + w));
  }
  MeshBase b;
  boxes.build(b);
  int quads = (res - 1) * (res - 1);
  m.create(res * res + b.vtxs, 0, 2 * quads + b.tris, 0, MESH_VTX_POSITION | MESH_TRI_INDEX);
  for (int z = 0; z < res; z++)
    for (int x = 0; x < res; x++) {
      float px = float(x) * step, pz = float(z) * step;
      m.vtxPos[z * res + x] = Vec(px, TerrainHeight(px, pz), pz);
    }
  int t = 0;
  for (int z = 0; z + 1 < res; z++)
    for (int x = 0; x + 1 < res; x++) {
      int a = z * res + x, d = a + 1, bb = a + res, c = bb + 1;  // a (x, z), b (x, z + 1), c, d (x + 1, z)
      m.triInd[t++] = VecI(a, bb, d);
      m.triInd[t++] = VecI(d, bb, c);
    }
  for (int i = 0; i < b.vtxs; i++) m.vtxPos[res * res + i] = b.vtxPos[i];
  for (int i = 0; i < b.tris; i++) {
    VecI f = b.triInd[i];
    m.triInd[t++] = VecI(f.x + res * res, f.y + res * res, f.z + res * res);
  }
}

PathSettings JobSettings() {
  PathSettings s;
  s.cell_size = 0.75f;
  s.cell_height = 0.25f;
  return s;
}

void ReportPeakRss(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MiB"] = double(u.ru_maxrss) / 1024.0;
}

void BM_PathMeshCreate(benchmark::State& state) {
  MeshBase m;
  Area(m);
  PathSettings s = JobSettings();
  int tile = 0;
  for (auto _ : state) {
    PathMesh cell;
    if (!cell.create(m, VecI2(0, 0), s)) state.SkipWithError("build failed");
    tile = cell.tile.elms();
    state.counters["spans"] = cell.chf.spanCount;
  }
  state.counters["tile_bytes"] = tile;
  ReportPeakRss(state);
}
BENCHMARK(BM_PathMeshCreate)->Unit(benchmark::kMillisecond);

void BM_PlainRecastPipeline(benchmark::State& state) {
  MeshBase m;
  Area(m);
  PathSettings s = JobSettings();
  size_t tile = 0;
  for (auto _ : state) tile = plain_recast::Tile(m, VecI2(0, 0), s).size();
  state.counters["tile_bytes"] = double(tile);
}
BENCHMARK(BM_PlainRecastPipeline)->Unit(benchmark::kMillisecond);

// A full area: height and material images of 65 x 65 samples, the terrain
// mesh's navigation cell and 2,000 placed objects.
void FullArea(Game::Area::Data& d) {
  d.tile_relative = true;
  d.height.createSoft(65, 65, 1, IMAGE_F32);
  d.material_index.createSoft(65, 65, 1, IMAGE_I8);
  for (int i = 0; i < 2000; i++) {
    Game::Area::Data::AreaObj& o = d.objects.New();
    o.id = UID(uint32_t(i), 1, 2, 3);
    o.obj.matrix.pos = Vec(float(i % 32), 0, float(i / 32));
  }
  MeshBase m;
  Area(m);
  NewPathMesh(d.nav_cell);
  d.nav_cell->create(m, VecI2(0, 0), JobSettings());
}

void BM_AreaDataSave(benchmark::State& state) {
  Game::Area::Data d;
  FullArea(d);
  int64_t bytes = 0;
  for (auto _ : state) {
    File f;
    f.openWriteMemBlocks(65536);
    if (!d.save(f)) state.SkipWithError("save failed");
    bytes = f.size();
  }
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_AreaDataSave)->Unit(benchmark::kMillisecond);

void BM_AreaDataLoad(benchmark::State& state) {
  Game::Area::Data d;
  FullArea(d);
  File f;
  f.openWriteMemBlocks(65536);
  d.save(f);
  std::vector<uint8_t> bytes(size_t(f.size()));
  f.pos(0);
  f.get(bytes.data(), int(bytes.size()));
  for (auto _ : state) {
    File in(bytes.data(), int(bytes.size()));
    Game::Area::Data back;
    if (!back.load(in)) state.SkipWithError("load failed");
  }
  state.counters["file_bytes"] = double(bytes.size());
}
BENCHMARK(BM_AreaDataLoad)->Unit(benchmark::kMillisecond);

}  // namespace
