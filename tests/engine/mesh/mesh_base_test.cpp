// MeshBase storage: which arrays create, include, exclude and copy leave, and
// what they hold.
#include <gtest/gtest.h>

#include "engine/base/alloc.h"
#include "tests/engine/mesh/mesh_fixture.h"

using namespace OV;
using ov_test::Make;

TEST(MeshBase, CreateAllocatesOnlyKindsWithElements) {
  // Each row gives the counts, the asked components and the mask that must result. Positions and
  // indexes come with a non-zero count without being asked for. A component of a kind with no
  // elements is dropped, as in the last row, where triangle normals are asked for with no
  // triangles.
  struct Case {
    int v, e, t, q;
    uint64_t flags, mask;
  } cases[] = {
      {0, 0, 0, 0, MESH_ALL, 0},
      {4, 0, 2, 0, MESH_VTX_NORMAL, MESH_VTX_POSITION | MESH_VTX_NORMAL | MESH_TRI_INDEX},
      {3, 2, 0, 1, MESH_EDGE_FLAG | MESH_QUAD_ID,
       MESH_VTX_POSITION | MESH_EDGE_INDEX | MESH_EDGE_FLAG | MESH_QUAD_INDEX | MESH_QUAD_ID},
      {2, 0, 0, 0, MESH_TRI_NORMAL, MESH_VTX_POSITION},
  };
  for (const Case& c : cases) {
    MeshBase m(c.v, c.e, c.t, c.q, c.flags);
    EXPECT_EQ(m.componentMask(), c.mask) << std::hex << c.flags;
  }
}

TEST(MeshBase, IncludeKeepsPresentArrays) {
  MeshBase m(2, 0, 0, 0, MESH_VTX_NORMAL);
  m.vtxNrm[1].set(0, 0, 1);
  // Keeps the address, to show that include() leaves a present array where it is and doesn't
  // allocate it anew.
  Vec* before = m.vtxNrm;
  m.include(MESH_VTX_NORMAL | MESH_VTX_COLOR);
  EXPECT_EQ(m.vtxNrm, before);
  EXPECT_EQ(m.vtxNrm[1], Vec(0, 0, 1));
  EXPECT_NE(m.vtxColor, nullptr);
}

TEST(MeshBase, ExcludeDropsCountsOfEmptiedKinds) {
  MeshBase m(4, 1, 2, 1, MESH_VTX_NORMAL | MESH_TRI_FLAG | MESH_QUAD_FLAG);
  m.triInd[1].set(1, 2, 3);
  // With its last array gone a kind's count drops to zero. The other kinds aren't touched, so the
  // triangles keep indexes to vertexes that no longer exist.
  m.exclude(MESH_VTX_ALL);
  EXPECT_EQ(m.vtxs, 0);
  EXPECT_EQ(m.tris, 2);
  EXPECT_EQ(m.triInd[1], VecI(1, 2, 3)) << "the triangles stay";
  m.exclude(MESH_TRI_INDEX);
  EXPECT_EQ(m.tris, 2) << "the triangle flag is left";
  m.exclude(MESH_TRI_FLAG);
  EXPECT_EQ(m.tris, 0);
  m.exclude(MESH_QUAD_INDEX);
  EXPECT_EQ(m.quads, 1) << "a quad component is left";
  m.exclude(MESH_QUAD_FLAG);
  EXPECT_EQ(m.quads, 0);
  // No edge component was excluded at any step, so the edge count is unchanged.
  EXPECT_EQ(m.edges, 1);
}

TEST(MeshBase, CopyOntoItselfIsKeepOnly) {
  MeshBase m(3, 0, 1, 0, MESH_VTX_NORMAL | MESH_VTX_COLOR);
  m.vtxPos[2].set(1, 2, 3);
  // Source and target are one object, so nothing may be freed before it has been kept. The
  // triangle indexes aren't in the mask, and with them goes the triangle count.
  m.copy(m, MESH_VTX_POSITION | MESH_VTX_COLOR);
  EXPECT_EQ(m.componentMask(), MESH_VTX_POSITION | MESH_VTX_COLOR);
  EXPECT_EQ(m.vtxPos[2], Vec(1, 2, 3));
  EXPECT_EQ(m.tris, 0);
}

TEST(MeshBase, CopyTakesAskedComponentsAndZeroesMissingIndexes) {
  MeshBase src(3, 0, 2, 0, MESH_VTX_NORMAL);
  for (int i = 0; i < 3; i++) src.vtxPos[i].set(float(i), 0, 0), src.vtxNrm[i].set(0, 1, 0);
  src.triInd[0].set(0, 1, 2);
  src.triInd[1].set(2, 1, 0);
  MeshBase a;
  // Positions and indexes are copied although only UV set 0 is asked for. The normals are present
  // but not asked for, and the UV set is asked for but absent, so neither appears.
  a.copy(src, MESH_VTX_UV0);
  EXPECT_EQ(a.componentMask(), MESH_VTX_POSITION | MESH_TRI_INDEX) << "no UV set 0 in the source";
  EXPECT_EQ(a.vtxPos[2], Vec(2, 0, 0));
  EXPECT_EQ(a.triInd[1], VecI(2, 1, 0));

  // Triangles without an index array: the required array comes out zeroed.
  MeshBase no_index(3, 0, 2, 0, MESH_TRI_FLAG);
  // The flag array alone now holds the triangle count at 2, which gives a source with triangles
  // but no indexes to copy.
  no_index.exclude(MESH_TRI_INDEX);
  ASSERT_EQ(no_index.tris, 2);
  MeshBase b;
  b.copy(no_index);
  ASSERT_NE(b.triInd, nullptr);
  EXPECT_EQ(b.triInd[0], VecI(0, 0, 0));
  EXPECT_EQ(b.triInd[1], VecI(0, 0, 0));
}

TEST(MeshBase, DelTwiceIsHarmlessAndFreesEverything) {
  // The inner scope ends before the last comparison, so the destructor also runs on the already
  // emptied mesh and must neither leak nor free a block twice.
  const int blocks = MemBlocks();
  {
    MeshBase m(5, 2, 3, 1, MESH_ALL);
    EXPECT_GT(MemBlocks(), blocks);
    m.del();
    m.del();
    EXPECT_EQ(m.componentMask(), 0u);
    EXPECT_EQ(m.vtxs + m.edges + m.tris + m.quads, 0);
  }
  EXPECT_EQ(MemBlocks(), blocks);
}

TEST(MeshBase, SelectedCopiesKeepOrder) {
  MeshBase src(4, 0, 0, 0, MESH_VTX_FLAG);
  for (int i = 0; i < 4; i++) src.vtxPos[i].set(float(i), 0, 0), src.vtxFlag[i] = uint8_t(10 + i);
  const bool sel[4] = {false, true, false, true};
  // The target is sized beforehand for the two selected vertexes, 1 and 3, which land at 0 and 1.
  MeshBase dst(2, 0, 0, 0, 0);  // no flag array: skipped
  dst.copySelectedVertexes(src, CMemPtr<bool>(sel, 4));
  EXPECT_EQ(dst.vtxPos[0], Vec(1, 0, 0));
  EXPECT_EQ(dst.vtxPos[1], Vec(3, 0, 0));
  EXPECT_EQ(dst.vtxFlag, nullptr);
}

TEST(MeshBase, BoundsOfPositions) {
  MeshBase empty;
  // Both start with non-zero values, so the checks show that a failed call resets its output and
  // doesn't leave it as it was.
  Box box(Vec(1), Vec(2));
  Rect rect(1, 1, 2, 2);
  EXPECT_FALSE(empty.getBox(box));
  EXPECT_FALSE(empty.getRect(rect));
  EXPECT_EQ(box.min, VecZero);
  EXPECT_EQ(box.max, VecZero);
  EXPECT_EQ(rect, Rect(0, 0, 0, 0));
  MeshBase m;
  Make(m, {{1, -2, 3}, {-1, 4, 0}, {0, 0, 5}}, {{0, 1, 2}});
  ASSERT_TRUE(m.getBox(box));
  EXPECT_EQ(box.min, Vec(-1, -2, 0));
  EXPECT_EQ(box.max, Vec(1, 4, 5));
  // The rectangle takes x and y and ignores z.
  EXPECT_EQ(Rect(m), Rect(-1, -2, 1, 4));
  EXPECT_EQ(Box(m).max, Vec(1, 4, 5));
  Ball ball;
  ASSERT_TRUE(m.getBall(ball));
  // The test asks that the ball hold all the points, not that it be the smallest one; the factor
  // leaves room for rounding.
  for (int i = 0; i < 3; i++) EXPECT_LE(Dist(ball.pos, m.vtxPos[i]), ball.r * 1.0001f);
}

TEST(MtrlBlend, EqualWithinToleranceAndAbs) {
  MtrlBlend a{{0.5f, -0.25f, 0, 0, 0.75f}};
  // The tolerance lies between the two steps tried here: a difference of 1/65536 still counts as
  // equal, and 1/16384 does not.
  MtrlBlend b{{0.5f + 1.0f / 65536, -0.25f, 0, 0, 0.75f}};
  EXPECT_TRUE(Equal(a, b));
  b.w[4] += 1.0f / 16384;
  EXPECT_FALSE(Equal(a, b));
  // Works in place: the negative weight changes its sign and the positive ones stay as they are.
  a.abs();
  EXPECT_EQ(a.w[1], 0.25f);
  EXPECT_EQ(a.w[0], 0.5f);
}
