// The procedural terrain: the ridge transform, the biome switch (read once a
// process, so its cases run in fresh processes), heights as a pure function
// of seed and position (threads, neighbouring areas), the material shares,
// and the river and lake water that is never there.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/env.h"
#include "engine/math/noise.h"
#include "engine/mesh/mesh_base.h"
#include "engine/render/material.h"
#include "engine/world/heightmap.h"
#include "engine/world/proc_terrain.h"
#include "engine/world/proc_water.h"
#include "tools/gamedata/mtrl_writer.h"

namespace {

using namespace OV;

TEST(ProcTerrain, NoiseMountainFoldsOctavesIntoRidges) {
  struct Case {
    float v, out;
  } cases[] = {{0, 0.829f}, {1, -1.171f}, {-1, -1.171f}, {0.5f, -0.671f}};
  for (const Case& c : cases) EXPECT_NEAR(NoiseMountain(c.v), c.out, 1e-6f) << c.v;
}

// --- The biome switch, in a fresh process per setting ---
// The switch is read once a process, and other tests of this program read it
// first, so each case re-executes the program (the threadsafe death-test
// style) and reports by its exit status.
[[noreturn]] void CheckSwitchInFreshProcess(const char* value, bool on) {
  // The variable has to be in place before the first call that reads the switch, because the
  // process keeps that first answer.
  ScopedEnv env("OV_PROCGEN_BIOMES", value);
  PerlinNoise noise;
  noise.create(42);
  int is_on = ProcBiomesOn();
  int dominant = ProcBiomeDominant(42, 1234.5, -987.25);
  float height = ProcTerrainHeight(noise, 1234.5, -987.25);
  // This repeats the height sum with the same double expressions for the coordinates, since the
  // result is compared for exact float equality below. Another rounding of the scaled position
  // could fail the case.
  float n = noise.fractal(6, NoiseMountain, 1234.5 * (1.0 / 2048), -987.25 * (1.0 / 2048), 0.5f);
  // The noise is mapped so that -1 gives 0, 0 gives 210 and 1 gives 420.
  float expected_off = (0.5f * n + 0.5f) * 420;  // amplitude 420 exactly
  float dry = ProcShares(noise, 1234.5, -987.25, 10).dry;
  // With the switch on, the check asks just for a biome index from 0 to 3. With it off, the
  // dominant biome must be -1, the height must match to the bit and the dry share must be exactly
  // zero.
  bool good = on ? is_on == 1 && dominant >= 0 && dominant <= 3
                 : is_on == 0 && dominant == -1 && height == expected_off && dry == 0.0f;
  std::fprintf(stderr, "on=%d dominant=%d height=%.9g expected_off=%.9g dry=%.9g\n", is_on, dominant, height,
               expected_off, dry);
  // The exit status is the whole report to the parent. _Exit leaves at once, without running
  // static destructors or exit handlers.
  std::_Exit(good ? 0 : 1);
}

// "00" counts as off while "7" counts as on, so the text is taken by its numeric value and not
// compared with "0". A null value stands for the unset variable, which means on.
TEST(ProcTerrain, TheBiomeSwitchIsOffOnlyForZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{nullptr, true}, {"0", false}, {"1", true}, {"7", true}, {"00", false}};
  for (const Case& c : cases)
    EXPECT_EXIT(CheckSwitchInFreshProcess(c.value, c.on), testing::ExitedWithCode(0), "")
        << (c.value ? c.value : "(unset)");
}

TEST(ProcTerrain, TheDominantBiomeKeepsTheEarlierOfTheOrderOnTies) {
  PerlinNoise noise;
  noise.create(5);
  for (int i = 0; i < 200; i++) {
    // The steps spread the 200 samples over x from -600000 to 975881 and z from 250000 down to
    // -460629.
    double x = i * 7919.0 - 600000, z = i * -3571.0 + 250000;
    ProcBiomeMix w = ProcBiomeWeights(noise, x, z);
    float sum = w.w[0] + w.w[1] + w.w[2] + w.w[3];
    ASSERT_NEAR(sum, 1.0f, 1e-5f);
    int best = 0;
    for (int b : {3, 2, 1})
      if (w.w[b] > w.w[best]) best = b;
    // The query takes the bare seed, so it must be the 5 that the noise above was created with.
    EXPECT_EQ(ProcBiomeDominant(5, x, z), best) << i;
  }
}

// --- Heights ---
Heightmap& Filled(Heightmap& h, int seed, VecI2 area, int res = 17) {
  // The samples must be allocated before the fill, which writes nothing into a heightmap without
  // them.
  h.allocate(res);
  ProcFillHeights(h, seed, area, 32);
  return h;
}

std::vector<float> Heights(const Heightmap& h) {
  std::vector<float> out;
  for (int y = 0; y < h.res(); y++)
    for (int x = 0; x < h.res(); x++) out.push_back(h.height(x, y));
  return out;
}

TEST(ProcTerrain, HeightsArePureFunctionsOfSeedAndPlace) {
  const VecI2 areas[6] = {{0, 0}, {1, 0}, {-3, 7}, {100, -100}, {5, 5}, {-1, -1}};
  // Both lists have their final size before the threads start, so each thread writes its own
  // element and nothing is reallocated under another.
  std::vector<std::vector<float>> one(6), six(6);
  for (int i = 0; i < 6; i++) {
    Heightmap h;
    one[i] = Heights(Filled(h, 11, areas[i], 65));
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; i++)
    threads.emplace_back([&, i] {
      Heightmap h;
      six[i] = Heights(Filled(h, 11, areas[i], 65));
    });
  for (std::thread& t : threads) t.join();
  // The bytes are compared rather than the values within a tolerance: the order and the thread of
  // a fill must not change one bit.
  for (int i = 0; i < 6; i++) EXPECT_EQ(std::memcmp(one[i].data(), six[i].data(), one[i].size() * 4), 0) << i;
  Heightmap other;
  EXPECT_NE(Heights(Filled(other, 12, areas[0], 65)), one[0]);  // the seed matters
  // Heights are stored in units of the area side.
  PerlinNoise noise;
  noise.create(11);
  // Area (-3, 7) has its corner at (-96, 224) metres. The stored sample is that height divided by
  // the side of 32.
  EXPECT_FLOAT_EQ(one[2][0], ProcTerrainHeight(noise, -3 * 32.0, 7 * 32.0) * (1.0f / 32));
}

TEST(ProcTerrain, NeighbouringAreasMeetAtTheirEdges) {
  const int res = 17;
  Heightmap maps[3][3];
  // Areas -1 to 1 on both axes are filled, so the shared edges include those on either side of
  // coordinate zero.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++) Filled(maps[y][x], 3, VecI2(x - 1, y - 1), res);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++)
      for (int i = 0; i < res; i++) {
        // Column 16 of one area and column 0 of the next are the same place, computed from two
        // different corners. The last column and row of maps have no further neighbour to compare
        // with.
        if (x < 2) {
          EXPECT_NEAR(maps[y][x].height(res - 1, i), maps[y][x + 1].height(0, i), 1e-6f);
        }
        if (y < 2) {
          EXPECT_NEAR(maps[y][x].height(i, res - 1), maps[y + 1][x].height(i, 0), 1e-6f);
        }
      }
}

TEST(ProcTerrain, ADegenerateHeightmapOrAreaIsLeftAlone) {
  Heightmap h;
  h.allocate(9);
  // The 0.25 is a marker that a fill with a side of 0 or -5 would overwrite if it ran.
  h.setHeight(2, 2, 0.25f);
  ProcFillHeights(h, 1, VecI2(0, 0), 0);
  ProcFillHeights(h, 1, VecI2(0, 0), -5);
  EXPECT_EQ(h.height(2, 2), 0.25f);
  Heightmap empty;
  ProcFillHeights(empty, 1, VecI2(0, 0), 32);  // no samples: nothing to write
  EXPECT_FALSE(empty.is());
}

// --- Materials ---
class ProcMaterials : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov_proc_XXXXXX";
    root_ = mkdtemp(tmpl);
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    // The four files have equal content, so the materials differ by name alone, and MixAt tells
    // them apart by address.
    for (const char* n : {"base.mtrl", "steep.mtrl", "high.mtrl", "dry.mtrl"})
      ASSERT_TRUE(WriteMaterialFile(Str(n), MaterialFileData()));
    base.get(Str("base.mtrl"));
    steep.get(Str("steep.mtrl"));
    high.get(Str("high.mtrl"));
    dry.get(Str("dry.mtrl"));
    ASSERT_TRUE(base && steep && high && dry);
  }
  void TearDown() override {
    // The references go before the cache is deleted, and the working folder is restored before the
    // temporary one is removed.
    base.clear(), steep.clear(), high.clear(), dry.clear();
    MaterialCache().del();
    std::filesystem::current_path(saved_cwd_);
    std::filesystem::remove_all(root_);
  }
  MaterialPtr base, steep, high, dry;
  std::string root_;
  std::filesystem::path saved_cwd_;
};

// The weights a sample holds, by material.
struct Mix {
  float base = 0, steep = 0, high = 0, dry = 0;
};
Mix MixAt(const Heightmap& h, int x, int y, const MaterialPtr& b, const MaterialPtr& s, const MaterialPtr& hi,
          const MaterialPtr& d) {
  uint8_t idx[5];
  float w[5];
  Mix m;
  EXPECT_TRUE(h.getMaterial(x, y, idx, w));
  for (int i = 0; i < 5; i++) {
    // Index 0 marks an unused slot. Other indices are looked up in the heightmap's palette to find
    // their material.
    if (!idx[i]) continue;
    const Material* mat = nullptr;
    for (const MaterialPalette::Data& e : h.palette.entries)
      if (e.index == idx[i]) mat = e.material();
    if (mat == b()) m.base += w[i];
    if (mat == s()) m.steep += w[i];
    if (hi && mat == hi()) m.high += w[i];
    if (d && mat == d()) m.dry += w[i];
  }
  return m;
}

TEST_F(ProcMaterials, SharesFollowTheRulesAndUnsetOnesGoToTheBase) {
  Heightmap all, two;
  for (Heightmap* h : {&all, &two}) {
    h->create(9, base);
    ProcFillHeights(*h, 21, VecI2(40, -12), 32);
  }
  ProcAssignMaterials(all, 21, 40 * 32.0, -12 * 32.0, base, steep, high, dry, 32);
  ProcAssignMaterials(two, 21, 40 * 32.0, -12 * 32.0, base, steep, MaterialPtr(), MaterialPtr(), 32);
  PerlinNoise noise;
  noise.create(21);
  double step = 32.0 / 8;
  for (int i = 0; i < 9; i += 4)
    for (int j = 0; j < 9; j += 4) {
      // Nine samples over 32 m lie 4 m apart. The stored height is multiplied by 32 because the
      // share rules take metres.
      ProcMaterialShares sh = ProcShares(noise, 40 * 32.0 + j * step, -12 * 32.0 + i * step, all.height(j, i) * 32);
      float total = sh.base + sh.steep + sh.high + sh.dry;
      ASSERT_NEAR(total, 1.0f, 1e-4f);
      Mix a = MixAt(all, j, i, base, steep, high, dry);
      EXPECT_NEAR(a.base, sh.base, 1e-3f);
      EXPECT_NEAR(a.steep, sh.steep, 1e-3f);
      EXPECT_NEAR(a.high, sh.high, 1e-3f);
      EXPECT_NEAR(a.dry, sh.dry, 1e-3f);
      Mix t = MixAt(two, j, i, base, steep, MaterialPtr(), MaterialPtr());
      // The map without high and dry materials must show their shares added to the base, while the
      // steep share stays as it was.
      EXPECT_NEAR(t.base, sh.base + sh.high + sh.dry, 1e-3f);
      EXPECT_NEAR(t.steep, sh.steep, 1e-3f);
    }
}

TEST_F(ProcMaterials, NothingHappensWithoutABaseOrAnyOther) {
  Heightmap h;
  // The map starts wholly dry, so either call below would show by moving weight away from that
  // material.
  h.create(5, dry);
  ProcAssignMaterials(h, 1, 0, 0, MaterialPtr(), steep, high, dry, 32);
  ProcAssignMaterials(h, 1, 0, 0, base, MaterialPtr(), MaterialPtr(), MaterialPtr(), 32);
  Mix m = MixAt(h, 2, 2, base, steep, high, dry);
  EXPECT_EQ(m.dry, 1.0f);
  EXPECT_EQ(m.base, 0.0f);
}

// --- Water ---
TEST(ProcWater, AreasGetNoRiverOrLakeWater) {
  Memc<WaterMesh> water;
  // Entries are put in first, so the zero counts below show that the calls empty the containers as
  // well as add nothing.
  water.New();
  water.New();
  ProcWaterMeshes(water, 9, VecI2(3, 4), WaterMtrlPtr(), 32, 35);
  EXPECT_EQ(water.elms(), 0);
  Memc<ProcRiverVtx> v;
  Memc<VecI2> s;
  v.New();
  s.New();
  EXPECT_EQ(ProcRiverQuery(VecI2(0, 0), v, s, 32, 35), 0);
  EXPECT_EQ(v.elms() + s.elms(), 0);
  Memc<Vec> p;
  Memc<int32_t> c;
  p.New();
  EXPECT_EQ(ProcLakeQuery(VecI2(-5, 2), p, c, 1, -3), 0);
  EXPECT_EQ(p.elms() + c.elms(), 0);
}

}  // namespace
