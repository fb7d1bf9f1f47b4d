// Procedural areas: scatter cells, the hash worked out by hand, densities by
// biome, the sea level (a switch read once, so set in a child process), the
// contents of a generated area by layers, scatter rebuilt from a cached
// height image, the stop flag, and navigation cells that Detour accepts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include "engine/base/env.h"
#include "engine/math/noise.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/physics/phys_mesh_convert.h"
#include "engine/physics/physics.h"
#include "engine/world/heightmap.h"
#include "engine/world/path_mesh.h"
#include "engine/world/proc_area.h"
#include "engine/world/proc_terrain.h"
#include "tests/engine/world/terrain_fixture.h"
#include "tests/support/nav_scene.h"
#include "tests/support/process_env.h"

namespace {

using namespace OV;
using Game::Area;

// Generation with real materials and physics (collision parts are cooked).
class ProcArea : public terrain::Materials {
 protected:
  void SetUp() override {
    terrain::Materials::SetUp();
    Physics.create(false);
  }
  void TearDown() override {
    Game::ProcHooks() = Game::ProcGenHooks();
    Physics.del();
    terrain::Materials::TearDown();
  }
  bool generate(Area::Data& data, VecI2 xy, int res, int layers, const MaterialPtr (&m)[4],
                const std::atomic<bool>* stop = nullptr, float s = 32, int seed = 7) {
    HeightmapScratch scratch;
    return Game::generateArea(s, data, seed, xy, res, m, layers, scratch, stop);
  }
};

// A heightmap whose every sample lies at `metres`.
void Flat(Heightmap& hm, int res, float metres, float s) {
  hm.create(res, MaterialPtr());
  for (int j = 0; j < hm.res(); j++)
    for (int i = 0; i < hm.res(); i++) hm.setHeight(i, j, metres / s);
}

// --- Cells and the hash ---
TEST(ProcScatter, CellsFollowTheAreaSize) {
  struct Case {
    float s;
    int k;
    float c;
  } cases[] = {{32, 6, 32.0f / 6}, {4, 1, 4}, {100, 12, 100.0f / 12}, {2, 1, 2}, {57.4f, 11, 57.4f / 11}};
  for (const Case& c : cases) {
    const Game::ScatterCells cells = Game::ScatterCellsFor(c.s);
    EXPECT_EQ(cells.k, c.k) << c.s;
    EXPECT_FLOAT_EQ(cells.c, c.c) << c.s;
  }
  EXPECT_NEAR(Game::ScatterCellsFor(32).c, 5.333f, 0.001f);
}

// Worked out from the formula with 32-bit wrapping, step by step.
TEST(ProcScatter, TheHashMixesAsWritten) {
  // mix(1): ^>>16 1; ·0x7FEB352D 0x7FEB352D; ^>>15 0x7FEBCAFB; ·0x846CA68B 0x6889F849; ^>>16 0x688990C0.
  EXPECT_EQ(Game::ScatterMix(1), 0x688990C0u);
  EXPECT_EQ(Game::ScatterMix(0), 0u);
  // Seed 7, area (3, -2), k 6, row 1, column 2: cell 8.
  // 8·83492791 = 0x27CFFDB8; 7·0x9E3779B1 = 0x538453D7; 3·73856093 = 0x0D34DD17; -2·19349663 = 0xFDB17EC2;
  // H = 0x84CE0DBA, h = mix(H) = 0x57397627.
  EXPECT_EQ(Game::ScatterMix(0x84CE0DBAu), 0x57397627u);
  EXPECT_EQ(Game::ScatterCellHash(7, VecI2(3, -2), 6, 1, 2), 0x57397627u);
  EXPECT_FLOAT_EQ(Game::ScatterUnit(0x57397627u), float(0x397627) / 16777216);
  // R_1..R_5 of that cell: mix(h + i).
  const uint32_t r[5] = {0x3BE10D6A, 0xE2DC254E, 0xB52713CD, 0xB2400573, 0x3835AE58};
  for (uint32_t i = 1; i <= 5; i++) EXPECT_EQ(Game::ScatterMix(0x57397627u + i), r[i - 1]) << i;
  EXPECT_FLOAT_EQ(Game::ScatterUnit(0xFFFFFFFFu), 16777215.0f / 16777216);
}

TEST(ProcScatter, DensitiesByDominantBiome) {
  struct Case {
    int biome;
    float d0, d1;
  } cases[] = {{1, 0.12f, 0.3f}, {2, 0, 0.14f}, {3, 0.05f, 0.1f}, {0, 0.5f, 0.05f}, {-1, 0.5f, 0.05f}, {7, 0.5f, 0.05f}};
  for (const Case& c : cases) {
    const Game::ScatterDensities d = Game::ScatterDensitiesFor(c.biome);
    EXPECT_FLOAT_EQ(d.d0, c.d0) << c.biome;
    EXPECT_FLOAT_EQ(d.d1, c.d1) << c.biome;
  }
}

// --- Placement ---
// The cell (row 1, column 2) of area (3, -2), seed 7, from the values above:
// px = (R1 + 2)·c, pz = (R2 + 1)·c, angle 2π·R5, scale 0.8/0.5 + 0.7·R4.
TEST(ProcScatter, APointLiesWhereItsCellsHashPutsIt) {
  Heightmap hm;
  Flat(hm, 17, 100, 32);
  Area::Data data;
  Game::placeScatter(data, 7, VecI2(3, -2), hm, 32);
  const float c = 32.0f / 6;
  const float px = (float(0x3BE10D6A & 0xFFFFFF) / 16777216 + 2) * c;
  const float pz = (float(0xE2DC254E & 0xFFFFFF) / 16777216 + 1) * c;
  const float r4 = float(0xB2400573 & 0xFFFFFF) / 16777216, r5 = float(0x3835AE58 & 0xFFFFFF) / 16777216;
  const Area::Data::ScatterInst* found = nullptr;
  for (const Area::Data::ScatterInst& s : data.scatter)
    if (std::fabs(s.pos.x - px) < 1e-4f && std::fabs(s.pos.z - pz) < 1e-4f) found = &s;
  ASSERT_NE(found, nullptr) << "u(h) = 0.2245 lies below the total density of the area's biome";
  EXPECT_FLOAT_EQ(found->pos.y, 100);
  EXPECT_NEAR(found->angle, 2 * PI * r5, 1e-5f);
  EXPECT_NEAR(found->scale, (found->kind ? 0.5f : 0.8f) + 0.7f * r4, 1e-6f);

  // Every point lies inside its cell, cells from the last row and column first.
  int last = 36;
  for (const Area::Data::ScatterInst& s : data.scatter) {
    const int q = int(s.pos.x / c), r = int(s.pos.z / c);
    ASSERT_TRUE(q >= 0 && q < 6 && r >= 0 && r < 6) << s.pos.x << "," << s.pos.z;
    EXPECT_LT(r * 6 + q, last);
    last = r * 6 + q;
  }
  // The box: x and z from the lowest to the highest point plus two cells, y from 2 below to 24 above.
  float lo_x = 1e9f, hi_x = -1e9f;
  for (const Area::Data::ScatterInst& s : data.scatter) lo_x = std::min(lo_x, s.pos.x), hi_x = std::max(hi_x, s.pos.x);
  EXPECT_FLOAT_EQ(data.scatter_box.ext.x, (hi_x + 2 * c - lo_x) / 2);
  EXPECT_FLOAT_EQ(data.scatter_box.pos.x, (lo_x + hi_x) / 2);
  EXPECT_FLOAT_EQ(data.scatter_box.ext.y, 13);
  EXPECT_FLOAT_EQ(data.scatter_box.pos.y, 111);
}

TEST(ProcScatter, HeightsAreReadFromTheMapAtThePoint) {
  // Rising 50 m from the west edge to the east edge, flat across.
  Heightmap hm;
  Flat(hm, 9, 0, 32);
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 9; i++) hm.setHeight(i, j, (60 + 50 * float(i) / 8) / 32);
  Area::Data data;
  Game::placeScatter(data, 7, VecI2(3, -2), hm, 32);
  ASSERT_GT(data.scatter.elms(), 0);
  for (const Area::Data::ScatterInst& s : data.scatter) EXPECT_NEAR(s.pos.y, 60 + 50 * s.pos.x / 32, 1e-3f);
}

TEST(ProcScatter, AnAreaOfTheDryBiomeGetsOnlyTheSecondKind) {
  VecI2 dry(0, 0);
  bool found = false;
  for (int i = -20; i <= 20 && !found; i++)
    for (int j = -20; j <= 20 && !found; j++)
      if (ProcBiomeDominant(7, double(i) * 300 * 32, double(j) * 300 * 32) == 2) dry = VecI2(i * 300, j * 300), found = true;
  ASSERT_TRUE(found) << "no area of biome 2 within 200 km";
  Heightmap hm;
  Flat(hm, 9, 80, 32);
  int points = 0;
  for (int dx = 0; dx < 8; dx++) {
    Area::Data data;
    Game::placeScatter(data, 7, VecI2(dry.x + dx, dry.y), hm, 32);
    for (const Area::Data::ScatterInst& s : data.scatter) EXPECT_EQ(s.kind, 1);
    points += data.scatter.elms();
  }
  EXPECT_GT(points, 0);
}

TEST(ProcScatter, NothingBelowHalfAMetreAboveTheSeaOrWhereTheFilterRejects) {
  // An area side of sea level + 0.5 puts a flat map of height 1 exactly there.
  const float s = Game::seaLevel() + 0.5f;
  Heightmap at, below;
  Flat(at, 9, s, s);
  Flat(below, 9, s - 0.1f, s);
  Area::Data kept, dropped;
  Game::placeScatter(kept, 3, VecI2(1, 1), at, s);
  Game::placeScatter(dropped, 3, VecI2(1, 1), below, s);
  EXPECT_GT(kept.scatter.elms(), 0);
  EXPECT_EQ(dropped.scatter.elms(), 0);
  EXPECT_FLOAT_EQ(dropped.scatter_box.ext.x, 0);
  EXPECT_FLOAT_EQ(dropped.scatter_box.pos.y, 0);

  // The filter sees world positions: reject the area's west half.
  static float middle_x;
  middle_x = s + s / 2;
  Game::ProcHooks().scatter_filter = [](float x, float) { return x < middle_x; };
  Area::Data filtered;
  Game::placeScatter(filtered, 3, VecI2(1, 1), at, s);
  Game::ProcHooks().scatter_filter = nullptr;
  int east = 0;
  for (const Area::Data::ScatterInst& p : kept.scatter) east += p.pos.x >= s / 2;
  EXPECT_EQ(filtered.scatter.elms(), east);
  for (const Area::Data::ScatterInst& p : filtered.scatter) EXPECT_GE(p.pos.x, s / 2);
}

TEST(ProcScatter, NoScatterForATooSmallMapOrArea) {
  Heightmap empty, hm;
  Flat(hm, 9, 80, 32);
  Area::Data a, b;
  Game::placeScatter(a, 7, VecI2(0, 0), empty, 32);
  Game::placeScatter(b, 7, VecI2(0, 0), hm, 0);
  EXPECT_EQ(a.scatter.elms(), 0);
  EXPECT_EQ(b.scatter.elms(), 0);
}

// --- The sea level, read once per process: each case in a fresh child ---
TEST(ProcSeaChild, DISABLED_Report) {
  const char* expected = EnvGet("PROC_SEA_TEST_EXPECT");
  ASSERT_NE(expected, nullptr);
  EXPECT_FLOAT_EQ(Game::seaLevel(), std::stof(expected));
}

TEST(ProcSea, TheSwitchGivesTheLevelNegativeGivesZero) {
  struct Case {
    const char* value;  // null: unset
    const char* expected;
  } cases[] = {{"-3", "0"}, {nullptr, "35"}, {"12.5", "12.5"}, {"0", "0"}};
  for (const Case& c : cases) {
    std::vector<std::string> env = ovtest::ChildEnvironment(
        {{"OV_PROCGEN_SEA", c.value ? std::optional<std::string>(c.value) : std::nullopt},
         {"PROC_SEA_TEST_EXPECT", std::string(c.expected)}});
    std::vector<char*> envp = ovtest::ExecPointers(env);
    const pid_t pid = fork();
    if (pid == 0) {
      if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
      const char* argv[] = {"test_world", "--gtest_filter=ProcSeaChild.DISABLED_Report",
                            "--gtest_also_run_disabled_tests", nullptr};
      execve("/proc/self/exe", const_cast<char**>(argv), envp.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (c.value ? c.value : "unset");
  }
}

// --- Generated areas by layers ---
TEST_F(ProcArea, LayersDecideTheMeshCollisionAndMaterialMap) {
  struct Case {
    int layers;
    bool mesh, physics;
  } cases[] = {{6, false, true}, {7, true, true}, {15, true, true}, {5, true, false}, {4, false, false}};
  const MaterialPtr m[4] = {material(1), material(2), material(3), material(4)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layers);
    Area::Data data;
    ASSERT_TRUE(generate(data, VecI2(2, -1), 17, c.layers, m));
    EXPECT_TRUE(data.tile_relative);
    EXPECT_EQ(data.meshes.meshes.elms(), c.mesh ? 1 : 0);
    EXPECT_EQ(data.phys.parts.elms(), c.physics ? 1 : 0);
    EXPECT_EQ(data.material_index.is(), c.mesh);
    ASSERT_EQ(data.height.w(), 17);
    EXPECT_EQ(data.height.hwType, IMAGE_F32);
    if (c.physics) {
      EXPECT_EQ(data.phys.parts[0].type, PHYS_MESH);
      // Area-relative: the body spans the area's side.
      EXPECT_NEAR(data.phys.box.min.x, 0, 1e-3f);
      EXPECT_NEAR(data.phys.box.max.x, 32, 1e-3f);
      EXPECT_NEAR(data.phys.box.max.z, 32, 1e-3f);
    }
    if (c.mesh) {
      const Mesh& mesh = data.meshes.meshes[0];
      EXPECT_GT(mesh.parts.elms(), 0);
      EXPECT_NEAR(mesh.ext.pos.x, 16, 1e-3f);
      EXPECT_NEAR(mesh.ext.ext.x, 16, 1e-3f);
      EXPECT_NEAR(data.meshes.ext.ext.z, 16, 1e-3f);
      ASSERT_EQ(data.material_index.w(), 17);
      EXPECT_EQ(data.material_index.hwType, IMAGE_I8);
      for (int j = 0; j < 17; j++)
        for (int i = 0; i < 17; i++) {
          const int p = data.material_index.mipData(0)[j * data.material_index.softPitch(0) + i];
          ASSERT_TRUE(p > 0 && p < data.materials.elms() && data.materials[p]) << i << "," << j << ": " << p;
        }
    } else {
      ASSERT_EQ(data.materials.elms(), 4);
      for (int i = 0; i < 4; i++) EXPECT_EQ(data.materials[i](), m[i]());
    }
  }
}

// Collision vertexes that sit on a sample of the grid have its height.
TEST_F(ProcArea, CollisionFollowsTheHeightImage) {
  const MaterialPtr m[4] = {material(1), material(2), material(3), material(4)};
  for (const int layers : {6, 7}) {
    SCOPED_TRACE(layers);
    Area::Data data;
    ASSERT_TRUE(generate(data, VecI2(-4, 9), 17, layers, m));
    ASSERT_EQ(data.phys.parts.elms(), 1);
    const PhysMesh* pm = data.phys.parts[0].mesh;
    ASSERT_TRUE(pm && pm->base);
    const MeshBase& base = *pm->base;
    int on_grid = 0;
    for (int v = 0; v < base.vtxs; v++) {
      const Vec p = base.vtxPos[v];
      const float gx = p.x / 2, gz = p.z / 2;  // 2 m between samples
      const int i = int(std::lround(gx)), j = int(std::lround(gz));
      if (std::fabs(gx - float(i)) > 1e-4f || std::fabs(gz - float(j)) > 1e-4f) continue;
      EXPECT_NEAR(p.y, data.height.getColorF(i, j), 1e-3f) << i << "," << j;
      on_grid++;
    }
    EXPECT_GE(on_grid, 4 * 16);  // the border is kept
  }
}

TEST_F(ProcArea, WithoutTheMeshOnlyTheSetGenerationMaterialsAreListed) {
  const MaterialPtr m[4] = {material(1), MaterialPtr(), material(2), MaterialPtr()};
  Area::Data data;
  ASSERT_TRUE(generate(data, VecI2(0, 0), 9, 6, m));
  ASSERT_EQ(data.materials.elms(), 2);
  EXPECT_EQ(data.materials[0](), m[0]());
  EXPECT_EQ(data.materials[1](), m[2]());
  EXPECT_FALSE(data.material_index.is());
}

TEST_F(ProcArea, ABaseMaterialAloneIndexesEverySampleToIt) {
  const MaterialPtr m[4] = {material(1), MaterialPtr(), MaterialPtr(), MaterialPtr()};
  Area::Data data;
  ASSERT_TRUE(generate(data, VecI2(0, 0), 9, 7, m));
  ASSERT_EQ(data.materials.elms(), 2);  // the palette: none, then the base
  EXPECT_EQ(data.materials[0](), nullptr);
  EXPECT_EQ(data.materials[1](), m[0]());
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 9; i++) EXPECT_EQ(data.material_index.mipData(0)[j * data.material_index.softPitch(0) + i], 1);
}

// Without a base material the heightmap's mesh has no parts, so neither the
// visual mesh nor the collision made from it has faces; heights remain.
TEST_F(ProcArea, WithoutMaterialsTheMeshLayerGivesOnlyHeights) {
  const MaterialPtr m[4];
  Area::Data data;
  ASSERT_TRUE(generate(data, VecI2(0, 0), 9, 15, m));
  EXPECT_EQ(data.height.w(), 9);
  EXPECT_EQ(data.phys.parts.elms(), 0);
  for (const Mesh& mesh : data.meshes.meshes) EXPECT_EQ(mesh.vtxs(), 0);
  for (int i = 0; i < data.materials.elms(); i++) EXPECT_EQ(data.materials[i](), nullptr);
}

TEST_F(ProcArea, TheHeightImageHoldsTheTerrainInMetresColumnByRow) {
  const MaterialPtr m[4] = {material(1), material(2), MaterialPtr(), MaterialPtr()};
  Area::Data data;
  const VecI2 xy(5, -3);
  ASSERT_TRUE(generate(data, xy, 9, 6, m));
  PerlinNoise noise;
  noise.create(7);
  const double step = 32.0 / 8;
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 9; i++) {
      const float want = ProcTerrainHeight(noise, xy.x * 32.0 + step * i, xy.y * 32.0 + step * j);
      EXPECT_NEAR(data.height.getColorF(i, j), want, 1e-3f * std::max(1.0f, std::fabs(want))) << i << "," << j;
    }
}

TEST_F(ProcArea, TheHeightHookChangesTheSamplesAndTheSentinelTestSeesIt) {
  const MaterialPtr m[4] = {material(1), MaterialPtr(), MaterialPtr(), MaterialPtr()};
  Area::Data plain, raised;
  ASSERT_TRUE(generate(plain, VecI2(1, 1), 9, 6, m));
  EXPECT_TRUE(Game::HeightHookKeepsArea(VecI2(1, 1), 32, 9));  // no hook
  Game::ProcHooks().height = [](float, float, float h) { return h; };
  EXPECT_TRUE(Game::HeightHookKeepsArea(VecI2(1, 1), 32, 9));
  Game::ProcHooks().height = [](float, float, float h) { return h + 1; };
  ASSERT_TRUE(generate(raised, VecI2(1, 1), 9, 6, m));
  EXPECT_FALSE(Game::HeightHookKeepsArea(VecI2(1, 1), 32, 9));
  EXPECT_TRUE(Game::HeightHookKeepsArea(VecI2(1, 1), 32, 1));  // too few samples to test
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 9; i++) EXPECT_NEAR(raised.height.getColorF(i, j), plain.height.getColorF(i, j) + 1, 1e-3f);
  // Only one corner of the area changed: the test finds it.
  Game::ProcHooks().height = [](float x, float z, float h) { return x >= 64 && z >= 64 ? h - 0.5f : h; };
  EXPECT_FALSE(Game::HeightHookKeepsArea(VecI2(1, 1), 32, 9));
  EXPECT_TRUE(Game::HeightHookKeepsArea(VecI2(0, 0), 32, 9));
}

std::atomic<bool>* StopFromHook = nullptr;

TEST_F(ProcArea, TheStopFlagEndsTheGenerationWithFalse) {
  const MaterialPtr m[4] = {material(1), material(2), material(3), material(4)};
  std::atomic<bool> stop{true};
  Area::Data before;
  EXPECT_FALSE(generate(before, VecI2(0, 0), 17, 15, m, &stop));
  EXPECT_EQ(before.meshes.meshes.elms(), 0);
  EXPECT_EQ(before.phys.parts.elms(), 0);

  // Set while the heights are being adjusted.
  stop = false;
  StopFromHook = &stop;
  Game::ProcHooks().height = [](float, float, float h) {
    *StopFromHook = true;
    return h;
  };
  Area::Data during;
  EXPECT_FALSE(generate(during, VecI2(0, 0), 17, 15, m, &stop));
  EXPECT_FALSE(during.tile_relative);

  stop = false;
  Game::ProcHooks().height = nullptr;
  Area::Data done;
  EXPECT_TRUE(generate(done, VecI2(0, 0), 17, 15, m, &stop));
}

// What an area's generation decides, for comparing two generations.
std::vector<float> Digest(const Area::Data& d) {
  std::vector<float> out;
  for (int j = 0; j < d.height.h(); j++)
    for (int i = 0; i < d.height.w(); i++) out.push_back(d.height.getColorF(i, j));
  for (int j = 0; j < d.material_index.h(); j++)
    for (int i = 0; i < d.material_index.w(); i++)
      out.push_back(d.material_index.mipData(0)[j * d.material_index.softPitch(0) + i]);
  for (const Area::Data::ScatterInst& p : d.scatter) out.insert(out.end(), {p.pos.x, p.pos.y, p.pos.z, p.scale, p.angle, float(p.kind)});
  out.insert(out.end(), {d.phys.box.min.y, d.phys.box.max.y, d.meshes.ext.ext.y, d.meshes.ext.pos.y});
  for (const Mesh& m : d.meshes.meshes) out.push_back(float(m.parts.elms()));
  return out;
}

// Generations share only read-only inputs: areas built on four threads at once
// equal the same areas built one after another.
TEST_F(ProcArea, ConcurrentGenerationsEqualSerialOnes) {
  const MaterialPtr m[4] = {material(1), material(2), material(3), material(4)};
  constexpr int Threads = 4, Each = 2;
  std::vector<std::vector<float>> serial(Threads * Each), parallel(Threads * Each);
  auto area = [](int k) { return VecI2(k % Threads - 1, k / Threads + 3); };
  for (int k = 0; k < Threads * Each; k++) {
    Area::Data data;
    ASSERT_TRUE(generate(data, area(k), 17, 15, m));
    serial[size_t(k)] = Digest(data);
  }
  std::vector<std::thread> workers;
  for (int t = 0; t < Threads; t++)
    workers.emplace_back([&, t] {
      HeightmapScratch scratch;
      for (int e = 0; e < Each; e++) {
        const int k = e * Threads + t;
        Area::Data data;
        Game::generateArea(32, data, 7, area(k), 17, m, 15, scratch, nullptr);
        parallel[size_t(k)] = Digest(data);
      }
    });
  for (std::thread& w : workers) w.join();
  for (int k = 0; k < Threads * Each; k++) EXPECT_EQ(serial[size_t(k)], parallel[size_t(k)]) << k;
}

// --- The cache-load path ---
void ExpectSameScatter(const Area::Data& a, const Area::Data& b) {
  ASSERT_EQ(a.scatter.elms(), b.scatter.elms());
  for (int i = 0; i < a.scatter.elms(); i++) {
    const Area::Data::ScatterInst &p = a.scatter[i], &q = b.scatter[i];
    EXPECT_EQ(p.pos.x, q.pos.x) << i;
    EXPECT_FLOAT_EQ(p.pos.y, q.pos.y) << i;
    EXPECT_EQ(p.pos.z, q.pos.z) << i;
    EXPECT_EQ(p.kind, q.kind) << i;
    EXPECT_EQ(p.scale, q.scale) << i;
    EXPECT_EQ(p.angle, q.angle) << i;
  }
  EXPECT_FLOAT_EQ(a.scatter_box.ext.x, b.scatter_box.ext.x);
  EXPECT_FLOAT_EQ(a.scatter_box.pos.y, b.scatter_box.pos.y);
}

void CopyHeights(const Image& from, Image& to) {
  ASSERT_TRUE(to.createSoft(from.w(), from.h(), 1, IMAGE_F32));
  for (int j = 0; j < from.h(); j++)
    for (int i = 0; i < from.w(); i++) to.setColorF(i, j, from.getColorF(i, j));
}

TEST_F(ProcArea, ScatterFromTheCachedHeightImageEqualsTheFreshOne) {
  const MaterialPtr m[4] = {material(1), material(2), material(3), material(4)};
  int compared = 0;
  for (int x = 0; x < 12 && compared < 3; x++) {
    Area::Data fresh;
    ASSERT_TRUE(generate(fresh, VecI2(x, 4), 17, 7, m));
    if (!fresh.scatter.elms()) continue;  // an area under the sea
    Area::Data cached;
    CopyHeights(fresh.height, cached.height);
    Game::placeScatterFromHeightImage(cached, 7, VecI2(x, 4), 32);
    ExpectSameScatter(fresh, cached);
    compared++;
  }
  EXPECT_EQ(compared, 3) << "too few areas above the sea";
}

TEST_F(ProcArea, AHeightImageOfNoHeightmapSizeGivesNoScatter) {
  Area::Data data;
  ASSERT_TRUE(data.height.createSoft(10, 10, 1, IMAGE_F32));
  for (int j = 0; j < 10; j++)
    for (int i = 0; i < 10; i++) data.height.setColorF(i, j, 200);
  data.scatter.New();
  Game::placeScatterFromHeightImage(data, 7, VecI2(0, 0), 32);
  EXPECT_EQ(data.scatter.elms(), 0);
  Area::Data none;
  Game::placeScatterFromHeightImage(none, 7, VecI2(0, 0), 32);
  EXPECT_EQ(none.scatter.elms(), 0);
}

// --- Navigation cells ---
// Detour over one cell: its tile added to a navigation mesh of 32 m tiles.
struct DetourCell {
  dtNavMesh* nav = dtAllocNavMesh();
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  ~DetourCell() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(nav);
  }
  bool add(const PathMesh& cell) { return init() && addTile(cell); }
  bool init() {
    dtNavMeshParams p{};
    p.tileWidth = p.tileHeight = 32;
    p.maxTiles = 16;
    p.maxPolys = 4096;
    return dtStatusSucceed(nav->init(&p)) && dtStatusSucceed(query->init(nav, 2048));
  }
  bool addTile(const PathMesh& cell) {
    if (!cell.tile.elms()) return false;
    auto* data = static_cast<unsigned char*>(dtAlloc(size_t(cell.tile.elms()), DT_ALLOC_PERM));
    std::memcpy(data, cell.tile.data(), size_t(cell.tile.elms()));
    if (dtStatusFailed(nav->addTile(data, cell.tile.elms(), DT_TILE_FREE_DATA, 0, nullptr))) {
      dtFree(data);
      return false;
    }
    return true;
  }
  // Links from the tile at xy into its neighbours.
  int outerLinks(VecI2 xy) const {
    const dtMeshTile* t = nav->getTileAt(xy.x, xy.y, 0);
    int n = 0;
    for (int i = 0; t && i < t->header->polyCount; i++)
      for (unsigned l = t->polys[i].firstLink; l != DT_NULL_LINK; l = t->links[l].next)
        n += nav->getTileByRef(t->links[l].ref) != t;
    return n;
  }
  // Length of the straight path from a to b; -1 when there is no complete path.
  float pathLength(const Vec& a, const Vec& b) {
    dtQueryFilter filter;
    const float ext[3] = {1, 8, 1};
    dtPolyRef ra = 0, rb = 0;
    float pa[3], pb[3];
    query->findNearestPoly(&a.x, ext, &filter, &ra, pa);
    query->findNearestPoly(&b.x, ext, &filter, &rb, pb);
    if (!ra || !rb) return -1;
    dtPolyRef polys[256];
    int n = 0;
    const dtStatus st = query->findPath(ra, rb, pa, pb, &filter, polys, &n, 256);
    if (dtStatusFailed(st) || (st & DT_PARTIAL_RESULT) || !n) return -1;
    float corners[3 * 64];
    int nc = 0;
    query->findStraightPath(pa, pb, polys, n, corners, nullptr, nullptr, &nc, 64);
    float length = 0;
    for (int i = 1; i < nc; i++)
      length += Dist(Vec(corners[3 * i - 3], corners[3 * i - 2], corners[3 * i - 1]),
                     Vec(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]));
    return length;
  }
};

constexpr float Ground = 40;  // the flat terrain the height hook makes

class ProcNav : public ::testing::Test {
 protected:
  void SetUp() override {
    Game::ProcHooks().height = [](float, float, float) { return Ground; };
  }
  void TearDown() override { Game::ProcHooks() = Game::ProcGenHooks(); }

  PathMesh* build(MeshBase& app, const Memc<Game::ScatterSnap>& solids, int32_t& faces) {
    PathSettings settings;
    settings.setCellSize(0.75f).setCellHeight(0.25f);
    return Game::buildNavCell(7, VecI2(1, 2), 17, app, solids, settings, faces, 32);
  }
  // From the area's south edge to its north edge, through its middle (x = 48).
  float crossing(const PathMesh& cell) {
    DetourCell d;
    if (!d.add(cell)) return -2;
    return d.pathLength(Vec(48, Ground, 64 + 3), Vec(48, Ground, 64 + 29));
  }
};

TEST_F(ProcNav, FlatTerrainGivesACellDetourCrossesStraight) {
  MeshBase none;
  Memc<Game::ScatterSnap> solids;
  int32_t faces = -1;
  PathMesh* cell = build(none, solids, faces);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(faces, 0);
  EXPECT_EQ(cell->xy, VecI2(1, 2));
  EXPECT_NEAR(crossing(*cell), 26, 0.5f);
  DeletePathMesh(cell);
}

// The border of samples beyond the area keeps the walkable surface up to the
// area's edges (Recast erodes it back from where geometry ends).
TEST_F(ProcNav, TheWalkableSurfaceReachesTheAreasEdges) {
  MeshBase none;
  Memc<Game::ScatterSnap> solids;
  int32_t faces = 0;
  PathMesh* cell = build(none, solids, faces);
  ASSERT_NE(cell, nullptr);
  DetourCell d;
  ASSERT_TRUE(d.add(*cell));
  const Vec edges[] = {Vec(32.05f, Ground, 80), Vec(63.95f, Ground, 80), Vec(48, Ground, 64.05f), Vec(48, Ground, 95.95f)};
  for (const Vec& at : edges) {
    dtQueryFilter filter;
    const float ext[3] = {2, 4, 2};
    dtPolyRef ref = 0;
    float p[3];
    d.query->findNearestPoly(&at.x, ext, &filter, &ref, p);
    ASSERT_NE(ref, 0u) << at.x << "," << at.z;
    EXPECT_LT(Dist(Vec(p[0], at.y, p[2]), at), 0.1f) << at.x << "," << at.z;
  }
  DeletePathMesh(cell);
}

TEST_F(ProcNav, TheGeneratedTerrainGivesACell) {
  Game::ProcHooks().height = nullptr;
  MeshBase none;
  Memc<Game::ScatterSnap> solids;
  int32_t faces = 0;
  PathMesh* cell = build(none, solids, faces);
  ASSERT_NE(cell, nullptr);
  ASSERT_GT(cell->tile.elms(), 0);
  DetourCell d;
  EXPECT_TRUE(d.add(*cell));
  DeletePathMesh(cell);
}

// The cells of neighbouring areas, built apart as their jobs do, join in one
// Detour mesh: over flat ground a path runs from one area into the next, and
// the generated terrain's tiles link wherever it is walkable.
TEST_F(ProcNav, NeighbouringCellsLinkAcrossTheirBorder) {
  auto cells = [](DetourCell& d, std::vector<PathMesh*>& made) {
    for (VecI2 xy : {VecI2(1, 2), VecI2(2, 2), VecI2(1, 3), VecI2(2, 3)}) {
      MeshBase none;
      Memc<Game::ScatterSnap> solids;
      PathSettings settings;
      settings.setCellSize(0.75f).setCellHeight(0.25f);
      int32_t faces = 0;
      made.push_back(Game::buildNavCell(7, xy, 17, none, solids, settings, faces, 32));
      ASSERT_NE(made.back(), nullptr);
      ASSERT_TRUE(d.addTile(*made.back()));
    }
  };
  std::vector<PathMesh*> made;
  {
    DetourCell flat;
    ASSERT_TRUE(flat.init());
    cells(flat, made);
    for (VecI2 xy : {VecI2(1, 2), VecI2(2, 2), VecI2(1, 3), VecI2(2, 3)}) EXPECT_GT(flat.outerLinks(xy), 0);
    // (40, 72) in area (1, 2) to (88, 104) in area (2, 3): a straight diagonal.
    EXPECT_NEAR(flat.pathLength(Vec(40, Ground, 72), Vec(88, Ground, 104)), std::sqrt(48.f * 48 + 32 * 32), 0.5f);
  }
  for (PathMesh* c : made) DeletePathMesh(c);
  made.clear();
  Game::ProcHooks().height = nullptr;
  DetourCell terrain;
  ASSERT_TRUE(terrain.init());
  cells(terrain, made);
  int links = 0;
  for (VecI2 xy : {VecI2(1, 2), VecI2(2, 2), VecI2(1, 3), VecI2(2, 3)}) links += terrain.outerLinks(xy);
  EXPECT_GT(links, 0);
  for (PathMesh* c : made) DeletePathMesh(c);
}

TEST_F(ProcNav, ScatterSolidsStandInTheWayAndTheirFacesAreCounted) {
  // A box body 20 m wide across x, 6 m high, 2 m deep.
  PhysBody wall, empty;
  wall.parts.New().create(Shape(Box(Vec(-10, 0, -1), Vec(10, 6, 1))));
  MeshBase part;
  ASSERT_TRUE(CreateFromPhysPart(part, wall.parts[0]));
  const int per_wall = part.tris + part.quads;

  Memc<Game::ScatterSnap> solids;
  Game::ScatterSnap& a = solids.New();  // across the middle, area-relative
  a.pos = Vec(16, Ground, 16);
  a.body = &wall;
  Game::ScatterSnap& b = solids.New();  // turned a quarter and halved, near the west edge
  b.pos = Vec(3, Ground, 8);
  b.angle = PI_2;
  b.scale = 0.5f;
  b.body = &wall;
  solids.New().body = &empty;    // no parts: skipped
  solids.New().body = nullptr;   // no body: skipped
  MeshBase none;
  int32_t faces = 0;
  PathMesh* cell = build(none, solids, faces);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(faces, 2 * per_wall);
  EXPECT_GT(crossing(*cell), 26 + 4) << "the path goes around the wall's end";
  DeletePathMesh(cell);
}

TEST_F(ProcNav, ApplicationGeometryWithoutFlagsIsWalledOffLikeTheTerrain) {
  for (const bool quads : {false, true}) {
    SCOPED_TRACE(quads);
    MeshBase app;
    nav_scene::Scene().box(Vec(32 + 4, Ground, 64 + 15), Vec(32 + 28, Ground + 3, 64 + 17)).build(app, quads);
    Memc<Game::ScatterSnap> solids;
    int32_t faces = 0;
    PathMesh* cell = build(app, solids, faces);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(faces, 0);
    EXPECT_NE(quads ? app.quadFlag : app.triFlag, nullptr);
    EXPECT_GT(crossing(*cell), 26 + 4);
    DeletePathMesh(cell);
  }
}

TEST_F(ProcNav, AFailedBuildGivesNoCell) {
  MeshBase app;
  nav_scene::Scene().ground(1, 2, 32, 1).build(app);
  app.triInd[1].z = 100000;  // past every vertex
  Memc<Game::ScatterSnap> solids;
  int32_t faces = 0;
  EXPECT_EQ(build(app, solids, faces), nullptr);
}

}  // namespace
