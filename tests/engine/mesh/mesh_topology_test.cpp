// Topology: duplicate vertexes, the neighbourhoods of each vertex, face
// adjacency with and without an edge list, and the edge lists from faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "engine/mesh/vtx_dup.h"
#include "tests/engine/mesh/mesh_fixture.h"

using namespace OV;
using ov_test::Cube;
using ov_test::Make;

namespace {

std::vector<int> Dup(const MeshBase& m) { return std::vector<int>(m.vtxDup, m.vtxDup + m.vtxs); }

std::vector<int> Group(const IndexGroups& g, int v) {
  return std::vector<int>(g.group[v].elms, g.group[v].elms + g.group[v].count);
}

}  // namespace

TEST(VtxDup, ToleranceIsPerAxisAndInclusive) {
  const float eps = 1.0f / 32768;
  struct Case {
    float offset;
    bool dup;
  } cases[] = {{0, true}, {eps, true}, {eps * 1.01f, false}};
  for (const Case& c : cases) {
    MeshBase m;
    Make(m, {{0.5f, 0.5f, 0.5f}, {0.5f + c.offset, 0.5f, 0.5f}}, {});
    m.setVtxDup(0, eps, 0.9999995f);
    EXPECT_EQ(Dup(m), (std::vector<int>{0, c.dup ? 0 : 1})) << c.offset;
  }
}

TEST(VtxDup, ComponentsDecideAndRepresentativesAreFirst) {
  // 0 and 2 share position and normal; 1 has the same position but another
  // normal; 3 matches 1. Representatives point to themselves, others to one.
  MeshBase m;
  Make(m, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {}, {}, MESH_VTX_NORMAL | MESH_VTX_COLOR);
  const Vec n[4] = {{0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}};
  for (int i = 0; i < 4; i++) m.vtxNrm[i] = n[i], m.vtxColor[i] = Color(1, 2, 3, 4);
  m.setVtxDup(MESH_VTX_ALL, EqualEps, 0.9999995f);
  EXPECT_EQ(Dup(m), (std::vector<int>{0, 1, 0, 1}));
  // A normal limit of -1 leaves normals out; a differing colour still splits.
  m.vtxColor[3] = Color(9, 9, 9, 9);
  m.setVtxDup(MESH_VTX_ALL, EqualEps, -1);
  EXPECT_EQ(Dup(m), (std::vector<int>{0, 0, 0, 3}));
  // Mask 0: positions alone.
  m.setVtxDup(0, EqualEps, 0.9999995f);
  EXPECT_EQ(Dup(m), (std::vector<int>{0, 0, 0, 0}));
}

TEST(VtxDup, UVsModuloOneWhenAsked) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {0, 0, 0}}, {}, {}, MESH_VTX_UV0);
  m.vtxUV[0][0].set(0.25f, 0.5f);
  m.vtxUV[0][1].set(1.25f, -0.5f);
  m.setVtxDup(MESH_VTX_UV0, true, EqualEps, -1, -1, -1);
  EXPECT_EQ(Dup(m), (std::vector<int>{0, 0}));
  m.setVtxDup(MESH_VTX_UV0, false, EqualEps, -1, -1, -1);
  EXPECT_EQ(Dup(m), (std::vector<int>{0, 1}));
}

TEST(VtxDup, NaNPositionsNeverMatch) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MeshBase m;
  Make(m, {{nan, 0, 0}, {nan, 0, 0}, {1, 2, 3}, {1, 2, 3}}, {});
  m.setVtxDup(0, EqualEps, 0.9999995f);
  EXPECT_EQ(Dup(m)[1], 1);
  EXPECT_EQ(Dup(m)[3], 2);
}

TEST(VtxDup, PlainRecordList) {
  struct Rec {
    Vec pos;
    int rep;
    float extra;
  };
  Rec recs[4] = {{{0, 0, 0}, -1, 0}, {{5, 5, 5}, -1, 0}, {{0, 0, 0}, -1, 0}, {{5, 5, 5.5f}, -1, 0}};
  Box box(Vec(0, 0, 0), Vec(5, 5, 5.5f));
  EXPECT_EQ(SetVtxDup(MemPtr<Rec>(recs, 4), box, EqualEps), 3);
  EXPECT_EQ(recs[2].rep, 0);
  EXPECT_EQ(recs[3].rep, 3);
}

TEST(Neighbourhood, VertexesEdgesAndFaces) {
  // A fan of three triangles around vertex 0, plus one quad sharing vertex 0.
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, -1, 0}}, {{0, 1, 2}, {0, 2, 3}},
       {{0, 4, 5, 1}});
  m.setEdges();
  IndexGroups n, e, f;
  m.vtxNeighbors(n, true);
  // Sorted by AngleFast of the direction from vertex 0: -y, then +x, +y, -x.
  EXPECT_EQ(Group(n, 0), (std::vector<int>{4, 1, 2, 3}));
  m.vtxEdges(e, false);
  EXPECT_EQ(e.group[0].count, 4);
  m.vtxFaces(f);
  EXPECT_EQ(Group(f, 0), (std::vector<int>{0, 1, int(0x80000000u)}));
  EXPECT_EQ(Group(f, 5), (std::vector<int>{int(0x80000000u)}));
  // With duplicates, corners go to their representatives.
  m.include(MESH_VTX_DUP);
  for (int i = 0; i < m.vtxs; i++) m.vtxDup[i] = i;
  m.vtxDup[5] = 1;
  m.vtxFaces(f);
  EXPECT_EQ(f.group[5].count, 0);
  EXPECT_EQ(Group(f, 1), (std::vector<int>{0, int(0x80000000u), int(0x80000000u)}));
}

TEST(Adjacency, ClosedCubeOfQuads) {
  MeshBase m;
  Cube(m);
  m.setAdjacencies(true, true);
  EXPECT_EQ(m.edges, 12);
  for (int q = 0; q < 6; q++)
    for (int s = 0; s < 4; s++) {
      const int other = (&m.quadAdjFace[q].x)[s];
      ASSERT_LT(other, 0) << "a quad's face code is negative as an int";
      const int oq = other & 0x7FFFFFFF;
      const int* back = &m.quadAdjFace[oq].x;
      EXPECT_TRUE(std::count(back, back + 4, int(0x80000000u | q)) == 1) << q << " " << s;
      const int e = (&m.quadAdjEdge[q].x)[s];
      ASSERT_GE(e, 0);
      EXPECT_NE(m.edgeAdjFace[e].y, -1) << "closed: no border";
    }
}

TEST(Adjacency, OpenSidesAndBorderEdges) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  m.edges = 0;
  m.setAdjacencies(true, false);
  EXPECT_EQ(m.triAdjFace[0], VecI(-1, -1, 1));
  EXPECT_EQ(m.triAdjFace[1], VecI(0, -1, -1));
  EXPECT_EQ(m.edges, 0);
  // Edges replace what was there, normals, flags and ids gone.
  m.edges = 2;
  m.include(MESH_EDGE_INDEX | MESH_EDGE_NORMAL | MESH_EDGE_FLAG | MESH_EDGE_ID);
  m.setAdjacencies(false, true);
  EXPECT_EQ(m.edges, 5);
  EXPECT_EQ(m.componentMask() & MESH_EDGE_ALL, MESH_EDGE_INDEX | MESH_EDGE_ADJ_FACE);
  int borders = 0;
  for (int e = 0; e < m.edges; e++) borders += m.edgeAdjFace[e].y == -1;
  EXPECT_EQ(borders, 4);
  // The shared edge first (found while pairing), from the later triangle's side 0.
  EXPECT_EQ(m.edgeInd[0], VecI2(0, 2));
  EXPECT_EQ(m.edgeAdjFace[0], VecI2(1, 0));
}

TEST(Adjacency, NonManifoldSidePairsByTurning) {
  // Four triangles on the side 0-1, fanned about the x axis at 0, 90, 180 and
  // 270 degrees; 0 and 2 run 0->1, 1 and 3 run 1->0.
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, 0, 1}, {0.5f, -1, 0}, {0.5f, 0, -1}},
       {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}});
  m.setAdjacencies(true, false);
  // Each side-0 partner is the one reached first turning about the side; the
  // remaining two pair among themselves.
  std::set<std::pair<int, int>> pairs;
  for (int t = 0; t < 4; t++) {
    int o = m.triAdjFace[t].x;
    ASSERT_GE(o, 0) << t;
    EXPECT_EQ(m.triAdjFace[o].x, t);
    pairs.insert({std::min(t, o), std::max(t, o)});
  }
  // Triangle 3 (third corner at -z) is handled first: turning from it about
  // its side 1 -> 0, triangle 2 (-y) comes before triangle 0 (+y).
  EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{0, 1}, {2, 3}}));
}

TEST(Adjacency, CompetingSidesWithCornersOutsideTheVertexes) {
  // Two faces compete for a side of a third, and a corner the contest would
  // measure lies outside the vertexes: a side ending there has no axis (the
  // earlier competitor wins, as without positions); a third corner there has
  // no direction (it turns a full circle, after any real one).
  struct Case {
    const char* name;
    std::vector<VecI> tris;
    std::vector<int> side0;  // each face's partner across side 0
  } cases[] = {
      {"side ends at -1", {{0, -1, 1}, {-1, 0, 2}, {-1, 0, 3}}, {1, 0, -1}},
      {"side ends past the vertexes", {{0, 9, 1}, {9, 0, 2}, {9, 0, 3}}, {1, 0, -1}},
      // Face 2's third corner points +y (angle 0), face 0's +z (a quarter turn).
      {"third corner -1", {{1, 0, 3}, {1, 0, -1}, {0, 1, 2}}, {2, -1, 0}},
      {"third corner past the vertexes", {{1, 0, 3}, {1, 0, 9}, {0, 1, 2}}, {2, -1, 0}},
      {"third corner -1, listed first", {{1, 0, -1}, {1, 0, 3}, {0, 1, 2}}, {-1, 2, 1}},
  };
  for (const Case& c : cases) {
    MeshBase m;
    m.create(4, 0, int(c.tris.size()), 0, 0);
    const Vec pos[] = {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, 0, 1}};
    for (int v = 0; v < 4; v++) m.vtxPos[v] = pos[v];
    for (int t = 0; t < m.tris; t++) m.triInd[t] = c.tris[size_t(t)];
    m.setAdjacencies(true, false);
    std::vector<int> side0;
    for (int t = 0; t < m.tris; t++) side0.push_back(m.triAdjFace[t].x);
    EXPECT_EQ(side0, c.side0) << c.name;
  }
}

TEST(Edges, FullModeFacesNormalsAndFlags) {
  // Two triangles folded along the shared edge 0-2 like a roof (a ridge).
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 1, -1}, {0, 0, 2}, {-1, 1, 1}}, {{0, 1, 2}, {0, 2, 3}});
  m.setEdges(true, true, true, true);
  ASSERT_EQ(m.edges, 5);
  int shared = -1;
  for (int e = 0; e < m.edges; e++)
    if (m.edgeInd[e] == VecI2(0, 2)) shared = e;
  ASSERT_GE(shared, 0);
  EXPECT_EQ(m.edgeAdjFace[shared], VecI2(1, 0)) << "triangle 1 runs 0 -> 2";
  EXPECT_EQ(m.triAdjFace[1].x, 0) << "in the first face, the side starting at the smaller index";
  EXPECT_EQ(m.triAdjFace[0].z, 1) << "in the second, the side starting at the larger";
  EXPECT_NEAR(m.edgeNrm[shared].length(), 1, 1e-5);
  // Border edges have one face.
  for (int e = 0; e < m.edges; e++)
    if (e != shared) {
      EXPECT_TRUE(m.edgeAdjFace[e].x == -1 || m.edgeAdjFace[e].y == -1);
    }
  // Flagged pairs sort first.
  bool seen_unflagged = false;
  for (int e = 0; e < m.edges; e++) {
    if (!m.edgeFlag[e]) {
      seen_unflagged = true;
      continue;
    }
    EXPECT_FALSE(seen_unflagged);
  }
}

TEST(Edges, SimpleAndFastModes) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  m.setEdges();
  EXPECT_EQ(m.edges, 5);
  EXPECT_EQ(m.componentMask() & MESH_EDGE_ALL, MESH_EDGE_INDEX);
  for (int e = 1; e < m.edges; e++) EXPECT_LT(CompareYX(m.edgeInd[e - 1], m.edgeInd[e]), 0);
  // Fast: a border side running from a larger to a smaller index is lost (3 -> 0).
  m.setEdges(false, false, false, false, true);
  EXPECT_EQ(m.edges, 4);
  for (int e = 0; e < m.edges; e++) EXPECT_NE(m.edgeInd[e], VecI2(0, 3));
  // A closed cube sees every edge once in each direction.
  MeshBase cube;
  Cube(cube);
  cube.setEdges(false, false, false, false, true);
  EXPECT_EQ(cube.edges, 12);
}
