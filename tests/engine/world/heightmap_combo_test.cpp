// Face material combinations: the key of a face (totals, ties, pruning,
// faces without material), merging within the budget and its six-material
// refusal, the links to final parts, and random material layouts built whole
// (no part over five materials, no vertex past sixteen parts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/mesh/mesh.h"
#include "engine/world/heightmap.h"
#include "engine/world/heightmap_mesh_builder.h"
#include "tests/engine/world/terrain_fixture.h"

namespace {

using namespace OV;
using terrain::Materials;

// A 3 x 3 grid whose corner slots are written directly: block (0,0)-(1,1) is
// A (0,0), B (1,0), C (0,1), D (1,1).
struct Corners {
  Heightmap hm;
  HeightmapMeshBuilder& b = ThreadHeightmapMeshBuilder();
  Corners() {
    hm.allocate(3);
    std::memset(hm.indexes, 0, size_t(hm.cells) * 5);
    b.map = &hm;
    b.res = 3;
    b.combos.clear();
    std::memset(b.weight, 0, sizeof(b.weight));
  }
  // slot k of a corner: palette index and weight byte
  void set(int x, int y, int k, int index, int weight) {
    hm.indexes[5 * (x + y * 3) + k] = uint8_t(index);
    b.weight[x + y * HeightmapMeshBuilder::Stride][k] = uint8_t(weight);
  }
  void all(int k, int index, int weight) {
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 2; x++) set(x, y, k, index, weight);
  }
  const MtrlCombo& block() { return b.combos[b.quadCombo(0, 0, 1, 1)]; }
};

void ExpectKey(const MtrlCombo& c, std::vector<int> key, const char* what) {
  key.resize(5, 0);
  for (int k = 0; k < 5; k++) EXPECT_EQ(c.mtrl[k], key[size_t(k)]) << what << " byte " << k;
}

TEST(HeightmapFaceCombo, KeysOfBlocks) {
  struct Case {
    const char* what;
    void (*fill)(Corners&);
    std::vector<int> key;
  };
  const Case cases[] = {
      {"one material", [](Corners& c) { c.all(0, 3, 255); }, {3}},
      {"1000 vs 3: pruned",
       [](Corners& c) {
         c.all(0, 3, 250);
         c.set(0, 0, 1, 5, 3);
       },
       {3}},
      {"1000 vs 4: kept",
       [](Corners& c) {
         c.all(0, 3, 250);
         c.set(0, 0, 1, 5, 4);
       },
       {5, 3}},
      {"tie for the fifth place: the slot visited first stays",
       [](Corners& c) {
         // C (first corner) holds 1..4 and 7; A (last) holds 8 in slot 4, visited first.
         const int idx[5] = {1, 2, 3, 4, 7}, w[5] = {100, 90, 80, 70, 60};
         for (int k = 0; k < 5; k++) c.set(0, 1, k, idx[k], w[k]);
         c.set(0, 0, 4, 8, 60);
         c.set(1, 0, 0, 1, 0);
         c.set(1, 1, 0, 1, 0);
       },
       {8, 4, 3, 2, 1}},
      {"weights all zero", [](Corners& c) { c.all(0, 3, 0); }, {}},
      {"a corner without material",
       [](Corners& c) {
         c.all(0, 3, 255);
         c.set(1, 1, 0, 0, 0);
       },
       {}},
      {"index 0 with weight is no material",
       [](Corners& c) {
         c.all(0, 6, 100);
         c.all(1, 0, 155);
       },
       {6}},
  };
  for (const Case& c : cases) {
    Corners corners;
    c.fill(corners);
    const MtrlCombo& combo = corners.block();
    ExpectKey(combo, c.key, c.what);
    EXPECT_EQ(combo.uses, 2) << c.what;
    EXPECT_EQ(combo.mtrls, int(c.key.size())) << c.what;
    for (int i = 0; i < 256; i++) ASSERT_EQ(corners.b.accumulator[i], 0) << c.what << ": left in the accumulator";
  }
}

TEST(HeightmapFaceCombo, SeamTrianglesCountOnce) {
  Corners c;
  c.all(0, 3, 255);
  const int t = c.b.triangleCombo(VecI2(0, 0), VecI2(1, 0), VecI2(1, 1));
  EXPECT_EQ(c.b.quadCombo(0, 0, 1, 1), t);
  EXPECT_EQ(c.b.combos[t].uses, 3);
}

// Combinations made directly in the builder's set, then merged.
struct MergeCase {
  const char* what;
  std::vector<std::pair<std::vector<int>, int>> combos;  // key, uses
  std::vector<std::pair<std::vector<int>, int>> parts;   // after merging, in order
  std::vector<int> partOf;                               // by creation
};

TEST(HeightmapFaceCombo, MergingWithinTheBudget) {
  const MergeCase cases[] = {
      {"(4) 100 and (5, 4) 50: cost 100 within 200", {{{4}, 100}, {{5, 4}, 50}}, {{{5, 4}, 150}}, {0, 0}},
      {"six materials never share a part", {{{3, 2, 1}, 100}, {{6, 5, 4}, 100}}, {{{3, 2, 1}, 100}, {{6, 5, 4}, 100}}, {0, 1}},
      {"no material is never merged", {{{}, 40}, {{2}, 10}}, {{{}, 40}, {{2}, 10}}, {0, 1}},
      // (1) joins (2, 1) at cost 5, which joins (3, 2, 1) at cost 15: two links.
      {"a chain ends in one part", {{{3, 2, 1}, 100}, {{2, 1}, 10}, {{1}, 5}}, {{{3, 2, 1}, 115}}, {0, 0, 0}},
      // (2, 1) joins (1) at cost 10; then joining (3) would cost 215 of the 110 left.
      {"past the budget", {{{1}, 10}, {{2, 1}, 5}, {{3}, 100}}, {{{3}, 100}, {{2, 1}, 15}}, {1, 1, 0}},
  };
  for (const MergeCase& c : cases) {
    HeightmapMeshBuilder& b = ThreadHeightmapMeshBuilder();
    b.combos.clear();
    for (const auto& [key, uses] : c.combos) {
      uint8_t k[5] = {};
      for (size_t i = 0; i < key.size(); i++) k[i] = uint8_t(key[i]);
      GetMtrlCombo(b.combos, k).uses = uint16_t(uses);
    }
    b.mergeCombos();
    ASSERT_EQ(b.combos.elms(), int(c.parts.size())) << c.what;
    for (int p = 0; p < b.combos.elms(); p++) {
      ExpectKey(b.combos[p], c.parts[size_t(p)].first, c.what);
      EXPECT_EQ(b.combos[p].uses, c.parts[size_t(p)].second) << c.what;
      EXPECT_EQ(b.combos[p].mtrls, int(c.parts[size_t(p)].first.size())) << c.what;
    }
    for (size_t i = 0; i < c.partOf.size(); i++) EXPECT_EQ(b.partOf[int(i)], c.partOf[i]) << c.what << " " << i;
  }
}

double LevelArea(const MeshLod& lod) {
  double area = 0;
  for (const MeshPart& p : lod.parts)
    for (int t = 0; t < p.base.tris; t++) {
      const VecI& i = p.base.triInd[t];
      const Vec &a = p.base.vtxPos[i.x], &b = p.base.vtxPos[i.y], &c = p.base.vtxPos[i.z];
      area += 0.5 * std::fabs(double(b.x - a.x) * (c.z - a.z) - double(b.z - a.z) * (c.x - a.x));
    }
  return area;
}

// On a 9 grid's coarsest level all 32 seam fans meet the centre (4, 4). Two
// materials of its own on every border vertex give each fan five materials
// that no neighbour can join: 32 parts would meet at one vertex.
TEST_F(Materials, TheCoarsestCentreMeetsMoreFansThanAVertexHasParts) {
  Heightmap hm;
  hm.create(9, material(1));
  const MaterialPtr none;
  const float halves[5] = {0.5f, 0.5f, 0, 0, 0};
  int next = 2;
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 9; x++) {
      if (x && y && x != 8 && y != 8) continue;
      hm.setMaterial(x, y, material(next), material(next + 1), none, none, none, halves);
      next += 2;
    }
  Mesh mesh;
  ASSERT_TRUE(hm.buildMesh(mesh));
  ASSERT_EQ(mesh.levels(), 3);
  for (int l = 0; l < 3; l++) EXPECT_NEAR(LevelArea(mesh.lod(l)), 1.0, 1e-5) << "level " << l;
  int with_centre = 0;
  for (const MeshPart& p : mesh.lod(2).parts) {
    bool has = false;
    for (int v = 0; v < p.base.vtxs; v++) has = has || (p.base.vtxPos[v].x == 0.5f && p.base.vtxPos[v].z == 0.5f);
    with_centre += has;
  }
  EXPECT_EQ(with_centre, 16);
}

// Random layouts of up to 32 materials: every build ends (no "VMC"), every
// part draws at most five distinct materials and every level still covers the
// whole square.
TEST_F(Materials, RandomMaterialLayoutsStayWithinTheLimits) {
  std::vector<MaterialPtr> list;
  for (int i = 1; i <= 32; i++) list.push_back(material(i));
  const int resolutions[] = {9, 17, 33, 65};
  std::mt19937 rng(2024);
  for (int round = 0; round < 16; round++) {
    const int res = resolutions[round % 4];
    const int materials = 1 + int(rng() % 32), slots = 1 + int(rng() % 5);
    Heightmap hm;
    hm.create(res, list[0]);
    terrain::FillRandom(hm, rng(), 0.1f, materials, slots, list);
    Mesh mesh;
    ASSERT_TRUE(hm.buildMesh(mesh));
    for (int l = 0; l < mesh.levels(); l++) {
      for (const MeshPart& p : mesh.lod(l).parts) {
        const Material* m[5] = {p.variation.material(), p.materials[0](), p.materials[1](), p.materials[2](),
                                p.materials[3]()};
        for (int a = 0; a < 5; a++)
          for (int b = a + 1; b < 5; b++) EXPECT_TRUE(!m[a] || m[a] != m[b]) << "round " << round;
      }
      EXPECT_NEAR(LevelArea(mesh.lod(l)), 1.0, 1e-4) << "round " << round << " res " << res << " level " << l;
    }
  }
}

}  // namespace
