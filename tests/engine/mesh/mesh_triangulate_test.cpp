// Line work into surfaces: polygons traced from flagged edges, their ear
// clipping with holes (area against the shoelace formula on random
// polygons), ribbons of edge graphs, and the quad split.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/math/vec2.h"
#include "engine/mesh/mesh_base.h"

using namespace OV;

namespace {

using Loop = std::vector<Vec2>;

// Vertexes and edges of closed loops, each edge with the given flag.
void Loops(MeshBase& m, const std::vector<Loop>& loops, const std::vector<uint8_t>& flags) {
  int vtxs = 0;
  for (const Loop& l : loops) vtxs += int(l.size());
  // A closed loop has as many edges as vertexes, so one count serves for both.
  m.create(vtxs, vtxs, 0, 0, MESH_EDGE_FLAG);
  int v = 0;
  for (size_t i = 0; i < loops.size(); i++) {
    const int start = v, n = int(loops[i].size());
    for (int k = 0; k < n; k++, v++) {
      m.vtxPos[v].set(loops[i][size_t(k)].x, loops[i][size_t(k)].y, 0);
      // Edge k joins vertex k to the next, and the last returns to the loop's own start: a second
      // loop of four gives 4-5, 5-6, 6-7 and 7-4. The order of the points thus sets the direction
      // of the edges, which the tracing relies on.
      m.edgeInd[v].set(v, start + (k + 1) % n);
      m.edgeFlag[v] = flags[i];
    }
  }
}

double Shoelace(const Loop& l) {
  double a = 0;
  for (size_t i = 0; i < l.size(); i++) {
    const Vec2& p = l[i];
    const Vec2& q = l[(i + 1) % l.size()];
    // Twice the signed area of the triangle from the origin to this side. For the clockwise square
    // of half size 1, the four sides give -2 each, so the result is -8 / 2 = -4.
    a += double(p.x) * q.y - double(q.x) * p.y;
  }
  return a / 2;  // positive counter-clockwise
}

// Signed xy area of the triangles (positive counter-clockwise) and the sum of their sizes.
void TriArea(const MeshBase& m, double& signed_area, double& size) {
  // The two sums differ in size as soon as one triangle is wound against the others, so callers
  // compare them to check the winding and the area at once.
  signed_area = size = 0;
  for (int t = 0; t < m.tris; t++) {
    const Vec& a = m.vtxPos[m.triInd[t].x];
    const Vec& b = m.vtxPos[m.triInd[t].y];
    const Vec& c = m.vtxPos[m.triInd[t].z];
    const double s = (double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x)) / 2;
    signed_area += s;
    size += std::fabs(s);
  }
}

Loop Square(float x, float y, float half, bool clockwise) {
  // With y up this order is clockwise: left bottom, left top, right top, right bottom.
  Loop l = {{x - half, y - half}, {x - half, y + half}, {x + half, y + half}, {x + half, y - half}};
  if (!clockwise) std::reverse(l.begin(), l.end());
  return l;
}

// A chain or star of edges from explicit points.
void Graph(MeshBase& m, const std::vector<Vec>& pos, const std::vector<VecI2>& edges) {
  m.create(int(pos.size()), int(edges.size()), 0, 0, 0);
  for (size_t i = 0; i < pos.size(); i++) m.vtxPos[i] = pos[i];
  for (size_t i = 0; i < edges.size(); i++) m.edgeInd[i] = edges[i];
}

bool HasVertexNear(const MeshBase& m, const Vec& p, float eps = 1e-4f) {
  for (int i = 0; i < m.vtxs; i++)
    if ((m.vtxPos[i] - p).length() <= eps) return true;
  return false;
}

}  // namespace

// --- Tracing and triangulation ---

TEST(Triangulate, LoopDirectionDecidesPolygonOrHole) {
  // The same clockwise square is used twice; the flag alone changes which side counts as inside.
  // Flag 2 makes it a polygon of two triangles, flag 1 a hole, which yields none.
  struct Case {
    uint8_t flag;
    bool hole;
    int tris;
  } cases[] = {{2, false, 2}, {1, true, 0}};
  for (const Case& c : cases) {
    MeshBase m;
    Loops(m, {Square(0, 0, 1, true)}, {c.flag});
    Memc<Poly> polys;
    m.edgesToPolys(polys);
    ASSERT_EQ(polys.elms(), 1) << int(c.flag);
    EXPECT_EQ(polys[0].links.elms(), 4);
    EXPECT_EQ(polys[0].reversedWinding(), c.hole) << int(c.flag);
    m.edgeToTri(false);
    EXPECT_EQ(m.tris, c.tris) << int(c.flag);
    EXPECT_EQ(m.edges, 4) << "edges stay";
  }
}

TEST(Triangulate, RingAroundAHole) {
  MeshBase m;
  // Both loops have flag 2, so the opposite direction of the inner one makes it a hole. The areas
  // are 4 * 4 = 16 and 1 * 1 = 1.
  Loops(m, {Square(0, 0, 2, true), Square(0.25f, 0, 0.5f, false)}, {2, 2});
  m.include(MESH_EDGE_ID);
  for (int e = 0; e < m.edges; e++) m.edgeId[e] = 7;
  m.edgeToTri(true);
  double area, size;
  TriArea(m, area, size);
  EXPECT_NEAR(size, 16 - 1, 1e-4);
  // The outer loop is clockwise, which makes the signed area negative.
  EXPECT_NEAR(-area, size, 1e-4) << "every triangle wound as the outer loop";
  ASSERT_NE(m.triId, nullptr);
  for (int t = 0; t < m.tris; t++) EXPECT_EQ(m.triId[t], 7);
}

TEST(Triangulate, AreaOfRandomPolygonsWithHoles) {
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int round = 0; round < 40; round++) {
    // Star-shaped around the origin, clockwise, radii 0.6..1; holes well inside.
    const int n = 12 + int(rng() % 40);
    Loop outer;
    for (int k = 0; k < n; k++) {
      // The minus sign makes the loop clockwise. The random shift stays below one step (0.8), so
      // the angles keep their order and the outline cannot cross itself.
      const float a = -6.2831855f * (float(k) + 0.8f * unit(rng)) / float(n);
      const float r = 0.6f + 0.4f * unit(rng);
      outer.push_back({r * std::cos(a), r * std::sin(a)});
    }
    std::vector<Loop> loops = {outer};
    const int holes = int(rng() % 3);
    // The holes span 0.10 to 0.34 on either side of x = 0, so they do not touch each other. Their
    // farthest corner is about 0.38 from the origin, while the outline, even with its widest gap
    // between corners, stays more than 0.5 away.
    for (int h = 0; h < holes; h++) loops.push_back(Square(h ? 0.22f : -0.22f, 0.05f * unit(rng), 0.12f, false));
    MeshBase m;
    Loops(m, loops, std::vector<uint8_t>(loops.size(), 2));
    // Shoelace is negative for the clockwise outline, hence the minus sign, and positive for the
    // counter-clockwise holes subtracted next.
    double expected = -Shoelace(outer);
    for (int h = 1; h <= holes; h++) expected -= Shoelace(loops[size_t(h)]);
    m.edgeToTri(false);
    double area, size;
    TriArea(m, area, size);
    EXPECT_NEAR(size, expected, 1e-4 * expected) << "round " << round << ", " << n << " corners, " << holes << " holes";
    EXPECT_NEAR(-area, size, 1e-5) << "no triangle wound the other way, round " << round;
  }
}

TEST(Triangulate, BadInputEnds) {
  struct Case {
    const char* name;
    Loop loop;
  } cases[] = {
      {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}},
      {"collinear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"figure of repeated points", {{0, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 0}, {0, -1}}},
  };
  for (const Case& c : cases) {
    MeshBase m;
    Loops(m, {c.loop}, {2});
    m.edgeToTri(false);  // returns: what it found, nothing more
    // A simple polygon of n corners has n - 2 triangles. Input that crosses or folds over itself
    // may give fewer, but the clipping must end and must not exceed that.
    EXPECT_LE(m.tris, int(c.loop.size()) - 2) << c.name;
  }
}

// --- Quads into triangles ---

TEST(QuadToTri, LimitChoosesWhichQuadsSplit) {
  // Quad 0 is flat; quad 1's halves meet at a cosine of 1/sqrt(3).
  auto make = [](MeshBase& m) {
    m.create(6, 0, 1, 2, MESH_QUAD_FLAG | MESH_QUAD_NORMAL | MESH_TRI_FLAG);
    const Vec p[6] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {2, 1, 1}, {2, 0, 0}};
    for (int i = 0; i < 6; i++) m.vtxPos[i] = p[i];
    m.triInd[0].set(0, 1, 2);
    m.triFlag[0] = 9;
    m.quadInd[0].set(0, 1, 2, 3);
    m.quadInd[1].set(3, 2, 4, 5);
    m.quadFlag[0] = 1, m.quadFlag[1] = 2;
    // The normal stored for quad 1 is not the one its corners would give, so the check further
    // down can tell a copied normal from a computed one.
    m.quadNrm[0].set(0, 0, -1), m.quadNrm[1].set(1, 0, 0);
  };
  // A quad splits when the cosine between its halves is below the limit. At 1 and 0.9 the folded
  // quad (0.577) splits and the flat one (1) stays; 2 is above any cosine and splits both; 0.5 and
  // less split neither. Each split adds two triangles.
  struct Case {
    float limit;
    int tris, quads;
  } cases[] = {{2, 5, 0}, {1, 3, 1}, {0.9f, 3, 1}, {0.5f, 1, 2}, {-1, 1, 2}, {-3, 1, 2}};
  for (const Case& c : cases) {
    MeshBase m;
    make(m);
    m.quadToTri(c.limit);
    EXPECT_EQ(m.tris, c.tris) << c.limit;
    EXPECT_EQ(m.quads, c.quads) << c.limit;
  }
  MeshBase m;
  make(m);
  m.quadToTri(2);
  EXPECT_EQ(m.triInd[0], VecI(0, 1, 2)) << "existing triangles first";
  EXPECT_EQ(m.triFlag[0], 9);
  // A quad (x, y, z, w) is cut along y-w into (x, y, w) and (w, y, z), which keeps its winding.
  // Quad 0 becomes triangles 1 and 2, quad 1 becomes 3 and 4.
  EXPECT_EQ(m.triInd[1], VecI(0, 1, 3));
  EXPECT_EQ(m.triInd[2], VecI(3, 1, 2));
  EXPECT_EQ(m.triFlag[4], 2) << "the quad's flag";
  ASSERT_NE(m.triNrm, nullptr);
  EXPECT_EQ(m.triNrm[3], Vec(1, 0, 0)) << "the quad's normal";
  EXPECT_NEAR(m.triNrm[0].length(), 1, 1e-5) << "missing triangle normals computed";
}

// --- Ribbons ---

TEST(Ribbons, StraightSeamsAndMitredCorners) {
  // A straight chain: two quads on one seam, no junction triangles.
  MeshBase m;
  Graph(m, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, {{0, 1}, {1, 2}});
  m.inflateEdges(0, 0, false);
  EXPECT_EQ(m.quads, 2);
  EXPECT_EQ(m.tris, 0);
  // Two quads have 8 corners, and the two at (2, 1) and (2, -1) are shared.
  EXPECT_EQ(m.vtxs, 6) << "the seam's corners welded";
  EXPECT_TRUE(HasVertexNear(m, Vec(2, 1, 0)) && HasVertexNear(m, Vec(2, -1, 0)));
  // A right-angle turn: the outer corner sqrt(2) times the width away.
  MeshBase turn;
  Graph(turn, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {{0, 1}, {1, 2}});
  turn.inflateEdges(0, 0, false);
  EXPECT_EQ(turn.quads, 2);
  // The first edge's lower side runs along y = -1 and the second's right side along x = 3; they
  // meet at (3, -1), which is (1, -1) from the turn. The inner sides meet at (1, 1) in the same
  // way.
  EXPECT_TRUE(HasVertexNear(turn, Vec(3, -1, 0))) << "outer";
  EXPECT_TRUE(HasVertexNear(turn, Vec(1, 1, 0))) << "inner";
  // Widths from the scalar component.
  MeshBase wide;
  Graph(wide, {{0, 0, 0}, {2, 0, 0}}, {{0, 1}});
  wide.include(MESH_VTX_SCALAR);
  // The scalar is the distance from the edge to each side at that vertex, so the ribbon widens
  // from 0.5 to 2; without the component the distance is 1.
  wide.vtxScalar[0] = 0.5f, wide.vtxScalar[1] = 2;
  wide.inflateEdges(0, 0, false);
  EXPECT_TRUE(HasVertexNear(wide, Vec(0, 0.5f, 0)) && HasVertexNear(wide, Vec(2, -2, 0)));
}

TEST(Ribbons, JunctionsAndOutlines) {
  // A T: three edges at the centre, one junction triangle each.
  MeshBase t;
  Graph(t, {{0, 0, 0}, {-2, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1}, {0, 2}, {0, 3}});
  t.inflateEdges(0, 0, false);
  // A point where two edges meet gets no such triangles, as the straight chain above shows.
  EXPECT_EQ(t.tris, 3);
  EXPECT_EQ(t.quads, 3);
  // The outline of a single edge: its two sides and the two end caps.
  MeshBase o;
  Graph(o, {{0, 0, 0}, {2, 0, 0}}, {{0, 1}});
  o.inflateEdges(0, 0, true);
  EXPECT_EQ(o.edges, 4);
  EXPECT_EQ(o.vtxs, 4);
  // Outline mode gives edges in place of faces.
  EXPECT_EQ(o.quads + o.tris, 0);
  ASSERT_NE(o.edgeFlag, nullptr);
  for (int e = 0; e < o.edges; e++) EXPECT_EQ(o.edgeFlag[e], 2);
}

TEST(Ribbons, TextureCoordinates) {
  MeshBase m;
  Graph(m, {{0, 0, 0}, {2, 0, 0}, {6, 0, 0}}, {{0, 1}, {1, 2}});
  m.inflateEdges(2, 2, false);  // across 0..1, along the normalised distance
  ASSERT_NE(m.vtxUV[0], nullptr);
  for (int i = 0; i < m.vtxs; i++) {
    const Vec& p = m.vtxPos[i];
    // The distance is divided by the length of the whole chain, 2 + 4 = 6, not by each edge's own,
    // so the seam at x = 2 has 1/3 from both quads and can stay welded.
    EXPECT_FLOAT_EQ(m.vtxUV[0][i].y, p.x / 6) << i;
    EXPECT_FLOAT_EQ(m.vtxUV[0][i].x, p.y < 0 ? 1.0f : 0.0f) << "n side below an edge running +x";
  }
  MeshBase none;
  Graph(none, {{0, 0, 0}, {2, 0, 0}}, {{0, 1}});
  none.inflateEdges(1, 0, false);
  EXPECT_EQ(none.vtxUV[0], nullptr) << "copying needs the source's UV";
}
