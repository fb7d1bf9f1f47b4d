// The heightmap mesh build: levels and their seams (every level covers the
// unit square once, edges matched), flat ground, occlusion around a raised
// vertex and on the border, the diagonal rule, holes, the scratch holder, and
// identical bytes on repeated and concurrent builds, a 1 MiB worker included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <array>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/mesh/mesh.h"
#include "engine/misc/thread.h"
#include "engine/world/heightmap.h"
#include "tests/engine/world/terrain_fixture.h"

namespace {

using namespace OV;
using terrain::GridOf;
using terrain::Materials;
using terrain::MeshBytes;

// --- Helpers ---

struct Corner {
  VecI2 at;
  // Orders by x, then by y, which gives std::map and std::set the strict order they need to use a
  // grid position as a key.
  bool operator<(const Corner& o) const { return at.x != o.at.x ? at.x < o.at.x : at.y < o.at.y; }
};

// The level's triangles as grid corners.
std::vector<std::array<VecI2, 3>> GridTriangles(const MeshLod& lod, int res) {
  // Positions go back to integer grid coordinates through GridOf, so corners that different parts
  // store as separate vertexes compare equal, and the checks below work in exact integers.
  std::vector<std::array<VecI2, 3>> out;
  for (const MeshPart& p : lod.parts)
    for (int t = 0; t < p.base.tris; t++) {
      const VecI& i = p.base.triInd[t];
      out.push_back({GridOf(p.base.vtxPos[i.x], res), GridOf(p.base.vtxPos[i.y], res), GridOf(p.base.vtxPos[i.z], res)});
    }
  return out;
}

// Twice the signed area of the triangle a, b, c: (0,0), (1,0), (0,1) gives 1, and swapping the
// last two corners gives -1. A degenerate triangle gives 0.
int Cross(const VecI2& a, const VecI2& b, const VecI2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Every triangle has the same winding, together they cover the grid's area,
// and every directed edge inside the grid meets its opposite: no gap, no overlap.
void ExpectClosedCover(const MeshLod& lod, int res, int level) {
  const auto tris = GridTriangles(lod, res);
  int64_t area = 0;
  std::map<std::pair<Corner, Corner>, int> edges;
  for (const auto& t : tris) {
    const int c = Cross(t[0], t[1], t[2]);
    // Strictly below zero, so a triangle with no area fails here as well as one that is turned
    // over.
    EXPECT_LT(c, 0) << "level " << level << " winding";
    // c is negative for a good triangle, so subtracting it adds up the doubled area.
    area -= c;
    // Edges are stored in walking order. Two neighbours with the same winding walk their shared
    // edge in opposite directions, so each direction should turn up once.
    for (int k = 0; k < 3; k++) edges[{Corner{t[k]}, Corner{t[(k + 1) % 3]}}]++;
  }
  // Both sides are doubled areas, so no halves appear: res 5 has 4 x 4 blocks and expects 2 * 4 *
  // 4 = 32. Together with the edge checks this catches a missing piece as well as a doubled one.
  EXPECT_EQ(area, 2 * int64_t(res - 1) * (res - 1)) << "level " << level;
  const int r = res - 1;
  for (const auto& [e, n] : edges) {
    // A count of 2 means two triangles lie on the same side of one edge, which is an overlap.
    EXPECT_EQ(n, 1) << "level " << level;
    const VecI2 a = e.first.at, b = e.second.at;
    // Both ends must lie on the same side of the square. An edge that cuts a corner from one side
    // to the next is still an inner edge and needs its partner.
    const bool on_border = (a.x == b.x && (a.x == 0 || a.x == r)) || (a.y == b.y && (a.y == 0 || a.y == r));
    if (on_border) continue;
    EXPECT_TRUE(edges.count({e.second, e.first})) << "level " << level << " open edge (" << a.x << "," << a.y
                                                  << ")-(" << b.x << "," << b.y << ")";
  }
}

// Occlusion byte by grid vertex, from level 0's colours.
std::map<Corner, int> Occlusion(const Mesh& mesh, int res) {
  // Keyed by position: where several vertexes share a grid position, the one read last gives the
  // value.
  std::map<Corner, int> out;
  for (const MeshPart& p : mesh.parts)
    for (int v = 0; v < p.base.vtxs; v++) out[Corner{GridOf(p.base.vtxPos[v], res)}] = p.base.vtxColor[v].r;
  return out;
}

int Triangles(const MeshLod& lod) {
  int n = 0;
  for (const MeshPart& p : lod.parts) n += p.base.tris;
  return n;
}

// --- Levels and seams ---

TEST_F(Materials, LevelsTrianglesAndSeamsByResolution) {
  struct Case {
    int res;
    std::vector<int> triangles;  // by level: blocks x 2, edge fans, inner fans
  };
  // For res 9, level 1 has blocks of step 2, 4 a side. The inner 2 x 2 blocks give 2 * 4, the
  // border's 4 * 8 unit edges give 32 and the inner ring's 4 * 2 edges give 8, so 48. Level 2 has
  // no inner blocks left, only the 32 edge triangles. For res 129, the last level's edge step of 2
  // halves its edge fans from 4 * 128 to 4 * 64.
  const Case cases[] = {
      {3, {8}},
      {5, {32, 16}},
      {9, {128, 2 * 4 + 32 + 8, 32}},
      {129, {2 * 128 * 128, 2 * 62 * 62 + 4 * 128 + 4 * 62, 2 * 30 * 30 + 4 * 128 + 4 * 30, 2 * 14 * 14 + 4 * 64 + 4 * 14}},
  };
  for (const Case& c : cases) {
    Heightmap hm;
    hm.create(c.res == 3 ? 2 : c.res, material(1));  // a request of 3 gives 5
    ASSERT_EQ(hm.res(), c.res);
    terrain::FillRandom(hm, 7, 0.05f, 1, 1, held_);
    Mesh mesh;
    ASSERT_TRUE(hm.buildMesh(mesh));
    ASSERT_EQ(mesh.levels(), int(c.triangles.size())) << c.res;
    for (int l = 0; l < mesh.levels(); l++) {
      // An assert, because parts[0] is read right after it. One material over the whole grid
      // should need a single part.
      ASSERT_EQ(mesh.lod(l).parts.elms(), 1) << c.res;
      const MeshPart& part = mesh.lod(l).parts[0];
      EXPECT_EQ(Triangles(mesh.lod(l)), c.triangles[size_t(l)]) << c.res << " level " << l;
      EXPECT_EQ(part.base.componentMask(), uint64_t(0x200203)) << c.res;
      EXPECT_TRUE(part.drawFlags & MESH_PART_HEIGHTMAP1);
      EXPECT_EQ(part.variation.material(), material(1)());
      ExpectClosedCover(mesh.lod(l), c.res, l);
    }
  }
}

TEST_F(Materials, Resolution5SecondLevelFansAllMeetTheCentre) {
  Heightmap hm;
  hm.create(5, material(1));
  Mesh mesh;
  ASSERT_TRUE(hm.buildMesh(mesh));
  ASSERT_EQ(mesh.levels(), 2);
  const auto tris = GridTriangles(mesh.lod(1), 5);
  // With step 2 the grid has only 2 x 2 blocks, and each touches the border. That leaves no inner
  // blocks, just one triangle for each of the 4 * 4 border edges.
  ASSERT_EQ(tris.size(), 16u);
  // Relies on the build writing the fan's shared vertex as the third corner. A change of corner
  // order would fail here even if the surface stayed the same.
  for (const auto& t : tris) EXPECT_TRUE(t[2].x == 2 && t[2].y == 2);
}

TEST_F(Materials, Resolution129KeepsBorderVertexesByLevel) {
  Heightmap hm;
  hm.create(129, material(1));
  Mesh mesh;
  ASSERT_TRUE(hm.buildMesh(mesh));
  ASSERT_EQ(mesh.levels(), 4);
  const int per_side[] = {129, 129, 129, 65};  // edge steps 1, 1, 1, 2
  for (int l = 0; l < 4; l++) {
    // A set, since neighbouring triangles repeat the same border vertex.
    std::set<Corner> on_left, inside_grid;
    // Grid step of the level's inner vertexes: 1, 2, 4, 8. The border may be finer: at level 3 the
    // inner ones sit on multiples of 8 while the left side keeps 128 / 2 + 1 = 65 vertexes.
    const int step = 1 << l;
    for (const auto& t : GridTriangles(mesh.lod(l), 129))
      for (const VecI2& v : t) {
        if (v.x == 0) on_left.insert(Corner{v});
        const bool border = v.x == 0 || v.y == 0 || v.x == 128 || v.y == 128;
        if (!border) {
          EXPECT_TRUE(v.x % step == 0 && v.y % step == 0) << "level " << l;
        }
      }
    EXPECT_EQ(int(on_left.size()), per_side[l]) << "level " << l;
  }
}

// --- Flat ground ---

TEST_F(Materials, FlatGroundNormalsOcclusionDistancesAndBounds) {
  for (int res : {3, 17, 65}) {
    Heightmap hm;
    hm.create(res == 3 ? 2 : res, material(1));
    ASSERT_EQ(hm.res(), res);
    for (int y = 0; y < res; y++)
      for (int x = 0; x < res; x++) hm.setHeight(x, y, 0.25f);
    Mesh mesh;
    ASSERT_TRUE(hm.buildMesh(mesh));
    for (int l = 0; l < mesh.levels(); l++) {
      // The distance is 64 grid steps' worth of the level's spacing: res 17 at level 1 gives 64 /
      // 16 * 2 = 8, so dist2 is 64. The tolerance below scales with the value, as the squares
      // range from 1 at res 65 to 1024 at res 3.
      const float d = 64.0f / float(res - 1) * float(1 << l);
      EXPECT_NEAR(mesh.lod(l).dist2, d * d, d * d * 1e-6f) << res << " level " << l;
      for (const MeshPart& p : mesh.lod(l).parts)
        for (int v = 0; v < p.base.vtxs; v++) {
          EXPECT_NEAR(p.base.vtxNrm[v].x, 0, 1e-6f);
          EXPECT_NEAR(p.base.vtxNrm[v].y, 1, 1e-3f);  // one reciprocal-root estimate
          EXPECT_NEAR(p.base.vtxNrm[v].z, 0, 1e-6f);
          EXPECT_EQ(p.base.vtxColor[v].r, 255);
          EXPECT_EQ(p.base.vtxColor[v].a, 255);
          // Compared exactly: 0.25 has an exact binary form and the height should pass through
          // unscaled.
          EXPECT_EQ(p.base.vtxPos[v].y, 0.25f);
        }
    }
    // ext.ext holds half sizes and ext.pos the centre, so flat ground gives a box without
    // thickness at the ground's height, and the unit square gives 0.5 along x.
    EXPECT_EQ(mesh.ext.ext.y, 0);
    EXPECT_EQ(mesh.ext.pos.y, 0.25f);
    EXPECT_EQ(mesh.ext.ext.x, 0.5f);
    EXPECT_EQ(mesh.lodCenter.z, 0.5f);
  }
}

TEST_F(Materials, BlocksSplitAlongTheDiagonalThatFollowsTheSlope) {
  // The diagonal whose direction (and that of the neighbours' same diagonals)
  // changes height least: A-D along the contours of |x - y|, C-B along those of
  // |x + y - 8|; flat ground is a tie, which takes C-B.
  struct Case {
    const char* what;
    float (*h)(int x, int y);
    // Expected count of diagonals running along (1, 1). Each of the 64 blocks shows its diagonal
    // in both of its triangles, hence 2 * 64 when they all run that way.
    int alongAD;
  };
  const Case cases[] = {
      {"|x - y|", [](int x, int y) { return 0.1f * float(std::abs(x - y)); }, 2 * 64},
      {"|x + y - 8|", [](int x, int y) { return 0.1f * float(std::abs(x + y - 8)); }, 0},
      {"flat", [](int, int) { return 0.0f; }, 0},
  };
  for (const Case& c : cases) {
    Heightmap hm;
    hm.create(9, material(1));
    for (int y = 0; y < 9; y++)
      for (int x = 0; x < 9; x++) hm.setHeight(x, y, c.h(x, y));
    Mesh mesh;
    ASSERT_TRUE(hm.buildMesh(mesh));
    int along = 0, across = 0;
    for (const auto& t : GridTriangles(mesh, 9))
      for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
          // The loops try each pair of corners in both orders, but only one order has x growing by
          // 1, so a diagonal counts once a triangle. Edges along an axis have one difference of 0
          // and add to neither count.
          along += t[b].x - t[a].x == 1 && t[b].y - t[a].y == 1;
          across += t[b].x - t[a].x == 1 && t[b].y - t[a].y == -1;
        }
    EXPECT_EQ(along, c.alongAD) << c.what;
    EXPECT_EQ(along + across, 2 * 64) << c.what;  // one diagonal a triangle
  }
}

// --- Occlusion ---

TEST_F(Materials, ARaisedVertexDarkensTheVertexesThatSeeIt) {
  const int res = 33, cx = 16, cy = 16;
  Heightmap hm;
  hm.create(res, material(1));
  hm.setHeight(cx, cy, 0.5f);
  Mesh mesh;
  ASSERT_TRUE(hm.buildMesh(mesh));
  const auto occ = Occlusion(mesh, res);
  // Checks that no grid vertex is missing from the map, as the loop below would pass over a
  // missing one in silence.
  ASSERT_EQ(int(occ.size()), res * res);
  for (const auto& [at, o] : occ) {
    // Offset from the raised vertex. The radius rule below keeps offsets under 7 steps long: (6,
    // 2) gives 40 and counts, (6, 4) gives 52 and does not.
    const int i = at.at.x - cx, j = at.at.y - cy;
    // Even offsets sample it; the four neighbours lean their tangent plane towards it.
    const bool sees = i % 2 == 0 && j % 2 == 0 && i * i + j * j < 49 && (i || j);
    const bool leans = std::abs(i) + std::abs(j) == 1;
    if (sees || leans)
      EXPECT_LT(o, 255) << i << "," << j;
    else
      EXPECT_EQ(o, 255) << i << "," << j;
  }
}

TEST_F(Materials, BorderVertexesWeighOnlyTheSamplesInside) {
  // Corner (0, 0): the inside offsets weigh 365 in all, (2, 0) weighs 45 and,
  // raised by a whole area side, occludes fully: 255.5 - 255 * 45 / 365 -> 224.
  Heightmap hm;
  hm.create(17, material(1));
  // The weights quoted above match 49 - i * i - j * j over even offsets: (2, 0) gives 45, the 13
  // offsets in the quarter inside the grid add up to 365, and the 37 of the full disc add up to
  // 949.
  hm.setHeight(2, 0, 1);
  Mesh mesh;
  ASSERT_TRUE(hm.buildMesh(mesh));
  const auto occ = Occlusion(mesh, 17);
  EXPECT_EQ(occ.at(Corner{VecI2(0, 0)}), 224);  // with all 37 offsets' weight (949) it would be 243
  EXPECT_EQ(occ.at(Corner{VecI2(16, 16)}), 255);  // flat corner: not darkened by missing samples
}

// --- Materials of the mesh ---

TEST_F(Materials, NoMaterialAnywhereLeavesOneLevelWithoutParts) {
  Heightmap hm;
  hm.create(17, MaterialPtr());
  Mesh mesh;
  // Nothing to draw is still a successful build, unlike the refused grids in heightmap_test.cpp,
  // which return false.
  ASSERT_TRUE(hm.buildMesh(mesh));
  EXPECT_EQ(mesh.levels(), 1);
  EXPECT_EQ(mesh.parts.elms(), 0);
}

TEST_F(Materials, AVertexWithoutMaterialLeavesAHole) {
  Heightmap hm;
  hm.create(9, material(1));
  // The whole weight goes to slot 0, whose material is null, so no other slot can fill in at this
  // vertex.
  const float w[5] = {1, 0, 0, 0, 0};
  const MaterialPtr none;
  hm.setMaterial(4, 4, none, none, none, none, none, w);
  Mesh mesh;
  ASSERT_TRUE(hm.buildMesh(mesh));
  ASSERT_EQ(mesh.parts.elms(), 1);
  // The 8 x 8 blocks give 128 triangles. The vertex is a corner of four blocks, and both triangles
  // of each one go, even those that do not touch it, which leaves 120.
  EXPECT_EQ(mesh.parts[0].base.tris, 2 * 64 - 8);  // the four blocks around it
  for (const auto& t : GridTriangles(mesh, 9))
    for (const VecI2& v : t) EXPECT_FALSE(v.x == 4 && v.y == 4);
}

TEST_F(Materials, BlendedPartsCarryWeightsOfTheirOwnMaterials) {
  Heightmap hm;
  hm.create(5, material(1));
  const float half[5] = {0.5f, 0.5f, 0, 0, 0};
  const MaterialPtr none;
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) hm.setMaterial(x, y, material(1), material(2), none, none, none, half);
  Mesh mesh;
  ASSERT_TRUE(hm.buildMesh(mesh));
  ASSERT_EQ(mesh.parts.elms(), 1);
  const MeshPart& p = mesh.parts[0];
  // The mask differs from the single-material one in LevelsTrianglesAndSeamsByResolution by the
  // bit 0x400 alone.
  EXPECT_EQ(p.base.componentMask(), uint64_t(0x200603));
  const Material* slots[2] = {p.variation.material(), p.materials[0]()};
  // Either order is accepted, since the test does not fix which material comes first in the part.
  EXPECT_TRUE((slots[0] == material(1)() && slots[1] == material(2)()) ||
              (slots[0] == material(2)() && slots[1] == material(1)()));
  for (int v = 0; v < p.base.vtxs; v++) {
    const VecB4& m = p.base.vtxMaterial[v];
    // The two bytes must add up to exactly 255 although a half is 127.5, so the only pairs that
    // pass with the next check are 127 with 128 and 128 with 127.
    EXPECT_EQ(m.x + m.y, 255);
    EXPECT_NEAR(m.x, 128, 1);
    EXPECT_EQ(m.z + m.w, 0);
  }
}

// --- Bad input ---

TEST_F(Materials, NotFiniteHeightsAndWeightsBuildAFiniteMesh) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Heightmap hm;
  hm.create(17, material(1));
  terrain::FillRandom(hm, 3, 0.2f, 3, 3, {material(1), material(2), material(3)});
  hm.setHeight(3, 3, nan);
  hm.setHeight(8, 8, inf);
  hm.setHeight(0, 16, -inf);
  // Finite, but close to the largest float (about 3.4e38), so scaling it up or squaring it
  // overflows to infinity inside the build.
  hm.setHeight(9, 2, 3e38f);
  // Start of row 5, found in bytes by the row pitch and then read as floats, four a vertex. The
  // cast holds only while the weights image has its float format.
  float* w = reinterpret_cast<float*>(hm.weights.mipData(0) + 5 * hm.weights.softPitch(0));
  w[4 * 5] = nan;  // vertex (5, 5), written as an area file could
  w[4 * 6 + 1] = inf;
  w[4 * 7] = -1e30f;
  Mesh mesh;
  ASSERT_TRUE(hm.buildMesh(mesh));
  for (int l = 0; l < mesh.levels(); l++)
    for (const MeshPart& p : mesh.lod(l).parts)
      for (int v = 0; v < p.base.vtxs; v++) {
        const Vec& pos = p.base.vtxPos[v];
        const Vec& n = p.base.vtxNrm[v];
        ASSERT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z)) << l;
        ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << l;
      }
  EXPECT_TRUE(std::isfinite(mesh.ext.ext.y) && std::isfinite(mesh.ext.pos.y));
  for (int l = 0; l < mesh.levels(); l++) EXPECT_TRUE(std::isfinite(mesh.lod(l).dist2));
}

// --- Scratch, repeats and threads ---

TEST_F(Materials, AHolderOfTheFullGridSizeIsReused) {
  Heightmap hm;
  hm.create(33, material(1));
  HeightmapScratch holder;
  // A block that is far too small, so the first build has to replace it. It comes from Alloc
  // because the build takes charge of the holder's memory.
  holder.data = Alloc(100);
  holder.size = 100;
  Mesh mesh;
  ASSERT_TRUE(hm.buildMesh(mesh, &holder));
  // The size fits the largest grid, 129 x 129, though this one is 33: 1,065,024 bytes. A holder
  // filled once therefore fits any later resolution.
  EXPECT_EQ(holder.size, 129 * 129 * 64);
  void* block = holder.data;
  const int blocks = MemBlocks();
  ASSERT_TRUE(hm.buildMesh(mesh, &holder));
  EXPECT_EQ(holder.data, block);
  // Same mesh, same parts: nothing more is held (the image jobs' threads may still be letting go of theirs).
  EXPECT_LE(MemBlocks(), blocks);
}

TEST_F(Materials, RepeatedAndConcurrentBuildsGiveTheSameBytes) {
  std::vector<MaterialPtr> list;
  for (int i = 1; i <= 6; i++) list.push_back(material(i));
  Heightmap hm;
  hm.create(65, material(1));
  terrain::FillRandom(hm, 11, 0.3f, 6, 4, list);
  Mesh first;
  ASSERT_TRUE(hm.buildMesh(first));
  const auto expected = MeshBytes(first);
  // Building over a filled mesh must leave no trace of the earlier contents in the bytes.
  ASSERT_TRUE(hm.buildMesh(first));  // into the same mesh
  EXPECT_EQ(MeshBytes(first), expected);

  // Sized before the threads start, so each thread writes its own element and the outer vector
  // never reallocates under them.
  std::vector<std::vector<uint8_t>> got(6);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; t++)
    threads.emplace_back([&, t] {
      Mesh m;
      HeightmapScratch holder;
      // The heightmap is shared by the six threads, while mesh and holder belong to one thread and
      // are reused by its later rounds.
      for (int round = 0; round < 3; round++) hm.buildMesh(m, &holder);
      got[size_t(t)] = MeshBytes(m);
    });
  for (std::thread& t : threads) t.join();
  // Compared after the joins, so no thread is still writing its bytes.
  for (int t = 0; t < 6; t++) EXPECT_EQ(got[size_t(t)], expected) << "thread " << t;
}

struct WorkerBuild {
  // Borrowed: the heightmap must outlive the worker's run.
  const Heightmap* hm;
  std::vector<uint8_t> bytes;
};

bool BuildOnWorker(Thread& thread) {
  // The user pointer is the address given to create(), so the cast must name the same type.
  WorkerBuild& job = *static_cast<WorkerBuild*>(thread.user());
  Mesh mesh;
  job.hm->buildMesh(mesh);
  job.bytes = MeshBytes(mesh);
  return false;
}

TEST_F(Materials, TheLargestBuildRunsOnAnEngineWorkerStack) {
  std::vector<MaterialPtr> list = {material(1), material(2), material(3)};
  Heightmap hm;
  hm.create(129, material(1));
  terrain::FillRandom(hm, 5, 0.2f, 3, 3, list);
  // Declared before the worker, so it is destroyed after it, even when an assert below returns
  // early.
  WorkerBuild job{&hm, {}};
  Thread worker;  // Thread::StackSize, 1 MiB
  ASSERT_TRUE(worker.create(BuildOnWorker, &job, 0, false, "heightmap"));
  ASSERT_TRUE(worker.wait(60000));
  worker.del();
  Mesh here;
  ASSERT_TRUE(hm.buildMesh(here));
  // Rules out a worker that stored no result before the bytes are compared.
  ASSERT_FALSE(job.bytes.empty());
  EXPECT_EQ(job.bytes, MeshBytes(here));
}

}  // namespace
