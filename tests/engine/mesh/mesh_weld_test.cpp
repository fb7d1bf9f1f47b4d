// Degenerate faces, vertex selection, welding, vertex copies and bone
// renumbering; and the weld and adjacency passes on an engine thread's stack.
#include <alloca.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/misc/thread.h"
#include "tests/engine/mesh/mesh_fixture.h"

using namespace OV;
using ov_test::Make;

// The tolerance is compared with a distance measured on the triangle, and a face stays only when
// that distance is greater. Corner 3 of (0, 1, 3) is 1 away from side 0-1, so it passes at 0.5 and
// fails at exactly 1.
TEST(Degenerate, TrianglesByIndexAndShape) {
  struct Case {
    VecI tri;
    float eps;
    bool kept;
  } cases[] = {
      {{0, 0, 1}, -1, false},  // equal indexes, whatever eps
      {{0, 1, 2}, 0, false},   // collinear: distance 0 does not exceed 0
      {{0, 1, 3}, 0, true},
      {{0, 1, 3}, 0.5f, true},
      {{0, 1, 3}, 1.0f, false},  // corner 3 lies exactly 1 from the side 0-1
  };
  for (const Case& c : cases) {
    MeshBase m;
    // The second face has legs of length 10 and outlives every eps in the table, so the count is 2
    // when the case's triangle stays and 1 when it goes.
    Make(m, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {10, 0, 0}, {0, 10, 0}}, {c.tri, {0, 4, 5}}, {},
         MESH_TRI_ADJ_FACE);
    m.removeDegenerateFaces(c.eps);
    EXPECT_EQ(m.tris, c.kept ? 2 : 1) << c.tri.x << c.tri.y << c.tri.z << " eps " << c.eps;
    EXPECT_EQ(m.vtxs, 6) << "vertexes are left";
    if (!c.kept) {
      EXPECT_EQ(m.triAdjFace, nullptr) << "adjacency goes once a face went";
    }
  }
}

TEST(Degenerate, QuadsSalvagedAsTriangles) {
  struct Case {
    const char* what;
    Vec p[4];
    // The triangles expected, in output order. With corner 0 on the diagonal 1-3, triangle (0, 1,
    // 3) would be flat, so the split runs along 0-2. With corner 2 there, triangle (0, 1, 3)
    // already covers the whole area and is the only one made.
    std::vector<VecI> tris;
  } cases[] = {
      {"corner 0 on the diagonal 1-3", {{0.5f, 0.5f, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 3, 0}}},
      {"corner 2 on the diagonal 1-3", {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}, {0, 1, 0}}, {{0, 1, 3}}},
      {"all collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {}},
  };
  for (const Case& c : cases) {
    MeshBase m;
    Make(m, {c.p[0], c.p[1], c.p[2], c.p[3]}, {}, {{0, 1, 2, 3}}, MESH_QUAD_ID | MESH_QUAD_FLAG);
    // Id and flag get values of their own so that the loop below can tell that each triangle made
    // from the quad inherits both.
    m.quadId[0] = 7;
    m.quadFlag[0] = 3;
    m.removeDegenerateFaces(0.01f);
    EXPECT_EQ(m.quads, 0) << c.what;
    ASSERT_EQ(m.tris, int(c.tris.size())) << c.what;
    for (int t = 0; t < m.tris; t++) {
      EXPECT_EQ(m.triInd[t], c.tris[size_t(t)]) << c.what;
      EXPECT_EQ(m.triId[t], 7) << c.what;
      EXPECT_EQ(m.triFlag[t], 3) << c.what;
    }
  }
}

TEST(Degenerate, NothingDroppedLeavesTheMesh) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, MESH_TRI_ADJ_FACE);
  // The smallest corner-to-side distance here is about 0.707, from the right angle to the long
  // side. No face goes, so the adjacency still describes the mesh and has to survive.
  m.removeDegenerateFaces(0.01f);
  EXPECT_NE(m.triAdjFace, nullptr);
}

TEST(KeepVtx, RenumbersAndDropsOutsideFaces) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {0, 2, 4}}, {{0, 1, 2, 3}},
       MESH_VTX_DUP | MESH_TRI_ADJ_FACE);
  // The edge count comes before include(), which is given no size of its own, and the next lines
  // write two entries.
  m.edges = 2;
  m.include(MESH_EDGE_INDEX);
  m.edgeInd[0].set(1, 2);
  m.edgeInd[1].set(0, 4);
  const bool sel[4] = {false, true, true, true};  // shorter than the vertex count: vertex 4 unselected
  // Vertexes 1, 2 and 3 become 0, 1 and 2. Both triangles and the quad use vertex 0 and go with
  // it. Edge 1-2 turns into 0-1, and edge 0-4 has lost both ends.
  m.keepVtx(CMemPtr<bool>(sel, 4));
  EXPECT_EQ(m.vtxs, 3);
  EXPECT_EQ(m.vtxPos[0], Vec(1, 0, 0));
  EXPECT_EQ(m.tris, 0);
  EXPECT_EQ(m.quads, 0);
  ASSERT_EQ(m.edges, 1);
  EXPECT_EQ(m.edgeInd[0], VecI2(0, 1));
  EXPECT_EQ(m.componentMask() & MESH_ADJACENCY, 0u);

  MeshBase all;
  Make(all, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, MESH_VTX_DUP | MESH_TRI_ADJ_FACE);
  // Even a selection that drops nothing clears the adjacency, unlike removeDegenerateFaces(),
  // which keeps it when no face goes.
  const bool every[3] = {true, true, true};
  all.keepVtx(CMemPtr<bool>(every, 3));
  EXPECT_EQ(all.tris, 1);
  EXPECT_EQ(all.componentMask() & MESH_ADJACENCY, 0u);
}

TEST(Weld, WithoutDuplicatesKeepsFaces) {
  MeshBase m;
  // Three collinear points make a triangle that a tolerance of 0.01 would remove. It stays because
  // no two vertexes merge, although the adjacency is cleared all the same.
  Make(m, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}, {}, MESH_TRI_ADJ_FACE);
  m.weldVtx(0, EqualEps, 0.9999995f, 0.01f);
  EXPECT_EQ(m.tris, 1) << "no removal when nothing welds, even with a degenerate tolerance";
  EXPECT_EQ(m.componentMask() & MESH_ADJACENCY, 0u);
}

TEST(Weld, FacesAfterMerging) {
  struct Case {
    const char* what;
    int a, b;  // vertex b moved onto vertex a
    std::vector<VecI> tris;
    std::vector<int> ids;
    int quads, edges;
  } cases[] = {
      // Kept triangles first, then those made from quads with the quad's id.
      {"quad corners 1 and 3", 1, 3, {{0, 1, 3}, {0, 1, 2}}, {1, 9}, 0, 1},
      {"quad corners 0 and 1", 0, 1, {{0, 1, 2}}, {9}, 0, 1},
      {"triangle corners 0 and 4", 0, 4, {}, {}, 1, 0},
  };
  for (const Case& c : cases) {
    // A quad (0, 1, 2, 3), a triangle (0, 1, 4), an edge 0-4.
    MeshBase m;
    Make(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1, 0}}, {{0, 1, 4}}, {{0, 1, 2, 3}},
         MESH_QUAD_ID | MESH_TRI_ID);
    m.triId[0] = 1;
    m.quadId[0] = 9;
    m.edges = 1;
    m.include(MESH_EDGE_INDEX);
    m.edgeInd[0].set(0, 4);
    // Vertex b goes and the higher numbers close up. Merging 3 into 1 turns vertex 4 into 3, so
    // the triangle becomes (0, 1, 3) and the quad (0, 1, 2, 1) leaves (0, 1, 2). Merging 4 into 0
    // collapses the triangle and the edge but leaves the quad whole.
    m.vtxPos[c.b] = m.vtxPos[c.a];
    m.weldVtx(0);
    EXPECT_EQ(m.vtxs, 4) << c.what;
    EXPECT_EQ(m.quads, c.quads) << c.what;
    EXPECT_EQ(m.edges, c.edges) << c.what;
    EXPECT_EQ(std::vector<VecI>(m.triInd, m.triInd + m.tris), c.tris) << c.what;
    EXPECT_EQ(std::vector<int>(m.triId, m.triId + m.tris), c.ids) << c.what;
  }
}

TEST(Weld, QuadCornerRules) {
  // Corners 1 and 3 meet: the triangle of corners 0, 1, 2.
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}}, {}, {{0, 1, 2, 3}});
  m.weldVtx(0);
  ASSERT_EQ(m.tris, 1);
  EXPECT_EQ(m.triInd[0], VecI(0, 1, 2));
  // Corners 0 and 1 meet: the triangle 1, 2, 3.
  MeshBase n;
  Make(n, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, {{0, 1, 2, 3}});
  n.weldVtx(0);
  ASSERT_EQ(n.tris, 1);
  EXPECT_EQ(n.triInd[0], VecI(0, 1, 2)) << "corners 1, 2, 3 renumbered to 0, 1, 2";
  EXPECT_EQ(n.vtxs, 3);
  // A triangle two of whose corners meet, and an edge whose ends meet, go.
  MeshBase t;
  Make(t, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}}, {{0, 1, 2}});
  t.edges = 1;
  t.include(MESH_EDGE_INDEX);
  t.edgeInd[0].set(0, 1);
  t.weldVtx(0);
  EXPECT_EQ(t.tris, 0);
  EXPECT_EQ(t.edges, 0);
}

TEST(Weld, MaskZeroIgnoresOtherComponents) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {0, 0, 0}}, {}, {}, MESH_VTX_NORMAL | MESH_VTX_UV0);
  m.vtxNrm[0].set(0, 0, 1);
  m.vtxNrm[1].set(0, 1, 0);
  m.vtxUV[0][0].set(0, 0);
  m.vtxUV[0][1].set(1, 1);
  // The copy is taken before the first weld, which changes m in place. Both welds thus start from
  // two vertexes that share a position but differ in normal and UV.
  MeshBase all;
  all.copy(m);
  m.weldVtx(0);
  EXPECT_EQ(m.vtxs, 1);
  all.weldVtx(MESH_VTX_ALL);
  EXPECT_EQ(all.vtxs, 2);
}

TEST(Weld, NaNPositionsStayApart) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MeshBase m;
  // NaN compares unequal even to itself, so vertexes 0 and 1 remain separate. Only the two zero
  // vertexes merge, which takes four down to three.
  Make(m, {{nan, 0, 0}, {nan, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}});
  m.weldVtx(0);
  EXPECT_EQ(m.vtxs, 3);
}

TEST(CopyVtx, DefaultsForMissingComponents) {
  MeshBase src;
  Make(src, {{1, 2, 3}}, {});
  MeshBase dst(2, 0, 0, 0, MESH_VTX_WEIGHTS | MESH_VTX_MATERIAL | MESH_VTX_COLOR | MESH_VTX_DUP | MESH_VTX_UV1);
  // The source has none of the extra components, so the target's are filled with defaults: full
  // weight in the first slot, and in vtxDup the target's own index 1 rather than the source index
  // 0.
  src.copyVtx(0, dst, 1);
  EXPECT_EQ(dst.vtxPos[1], Vec(1, 2, 3));
  EXPECT_EQ(dst.vtxWeights[1].x, 255);
  EXPECT_EQ(dst.vtxMaterial[1].x, 255);
  EXPECT_EQ(dst.vtxColor[1].a, 0);
  EXPECT_EQ(dst.vtxDup[1], 1);
  EXPECT_EQ(dst.vtxUV[1][1], Vec2(0, 0));
  dst.vtxPos[0].set(9, 9, 9);
  src.copyVtx(1, dst, 0);  // out of range: nothing
  src.copyVtx(0, dst, 2);
  EXPECT_EQ(dst.vtxPos[0], Vec(9, 9, 9));
}

TEST(RemapBones, SlotsAndMerge) {
  MeshBase m(1, 0, 0, 0, MESH_VTX_BONES | MESH_VTX_WEIGHTS);
  m.vtxBones[0] = {0, 1, 2, 3};
  m.vtxWeights[0] = {10, 100, 45, 100};
  const int16_t map[] = {4, -1, 4};  // bone 1 -> 5, bone 2 -> gone, bone 3 -> 5
  // Bone numbers start at 1 and 0 is the empty slot: bone b reads map[b - 1] and stores that value
  // plus 1, or 0 for -1. Bones 1 and 3 both become 5 with weight 100 + 100 = 200. Bone 2 becomes 0
  // and joins the empty slot, 45 + 10 = 55.
  m.remapBones(CMemPtr<int16_t>(map, 3));
  EXPECT_EQ(m.vtxBones[0].x, 5);
  EXPECT_EQ(m.vtxWeights[0].x, 200);
  EXPECT_EQ(m.vtxBones[0].y, 0) << "a gone bone, merged with the empty slot";
  EXPECT_EQ(m.vtxWeights[0].y, 55);
  EXPECT_EQ(m.vtxWeights[0].z, 0);
}

// --- On an engine thread ---

namespace {

// Handed to the thread through its user pointer. It lives on the test's stack, so the thread must
// have finished before the test leaves the loop body.
struct StackRun {
  void (*pass)(MeshBase&);
  size_t used = 0;
  bool done = false;
};

// Has to exceed the 256 KB limit by a good margin, since a depth beyond the painted area can't be
// measured, and still fit on the thread's stack along with the frames above it.
constexpr size_t Painted = 700 * 1024;

// Kept out of line so that its block is released on return and the pass then runs over the same
// addresses. The volatile pointer keeps the compiler from dropping writes that nothing reads.
__attribute__((noinline)) void Paint() {
  volatile uint8_t* p = static_cast<uint8_t*>(alloca(Painted));
  for (size_t i = 0; i < Painted; i++) p[i] = 0xA5;
}

// The depth below the caller's frame that the pass wrote to.
__attribute__((noinline)) size_t Measure(const uint8_t* top) {
  // The same size as in Paint(), so this block covers nearly the same addresses. The stack grows
  // downwards: the scan climbs from the deepest byte to the first one changed. With 600 KB still
  // intact, the depth is about 100 KB.
  const uint8_t* p = static_cast<const uint8_t*>(alloca(Painted));
  size_t i = 0;
  while (i < Painted && p[i] == 0xA5) i++;
  return size_t(top - (p + i));
}

// Each call builds the mesh anew, so one pass does not see what the previous one left. The 40,000
// vertexes lie on 101 x 101 = 10,201 distinct points.
MeshBase* Grid() {
  // A 100 x 100 grid of quads (past every inline buffer) with every corner duplicated per quad.
  static MeshBase m;
  const int n = 100;
  m.create(n * n * 4, 0, 0, n * n, 0);
  for (int y = 0, q = 0; y < n; y++)
    for (int x = 0; x < n; x++, q++) {
      const int v = q * 4;
      m.vtxPos[v].set(float(x), float(y), 0);
      m.vtxPos[v + 1].set(float(x + 1), float(y), 0);
      m.vtxPos[v + 2].set(float(x + 1), float(y + 1), 0);
      m.vtxPos[v + 3].set(float(x), float(y + 1), 0);
      m.quadInd[q].set(v, v + 1, v + 2, v + 3);
    }
  return &m;
}

bool RunPass(Thread& t) {
  StackRun& run = *static_cast<StackRun*>(t.user());
  // Paint(), the pass and Measure() are all called from this frame, which gives them a common
  // starting point. Grid() runs after the painting, so its stack use counts too.
  const uint8_t* top = static_cast<const uint8_t*>(__builtin_frame_address(0));
  Paint();
  run.pass(*Grid());
  run.used = Measure(top);
  run.done = true;
  return false;
}

}  // namespace

TEST(ThreadStack, WeldAndAdjacencyFitAQuarterOfAThreadStack) {
  struct Case {
    const char* what;
    void (*pass)(MeshBase&);
  } cases[] = {
      {"weld", [](MeshBase& m) { m.weldVtx(0); }},
      {"adjacency", [](MeshBase& m) { m.setAdjacencies(true, true); }},
      {"edges", [](MeshBase& m) { m.setEdges(true, true, true, true); }},
  };
  for (const Case& c : cases) {
    StackRun run{c.pass};
    Thread t;
    ASSERT_TRUE(t.create(RunPass, &run));
    // run is read only after the thread has ended; until then the thread may still write to it.
    t.wait();
    t.del();
    ASSERT_TRUE(run.done) << c.what;
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer enlarges stack frames, so the limit is tested only in builds without it.
    EXPECT_LT(run.used, size_t(256 * 1024)) << c.what;
#endif
  }
  EXPECT_EQ(Grid()->quads, 100 * 100);
}
