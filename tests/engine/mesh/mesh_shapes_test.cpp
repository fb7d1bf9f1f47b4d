// Shape generators: counts and positions of each primitive, closed surfaces
// after welding, normals against positions, and requests that must not
// crash (negative, huge and NaN inputs).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "engine/mesh/mesh_base.h"

using namespace OV;

namespace {

constexpr float Eps = 1.0f / 32768;
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Every directed edge of the faces used once and its reverse once: a closed,
// consistently wound surface.
::testing::AssertionResult Watertight(const MeshBase& m) {
  // Edges are keyed by vertex index, not by position: two vertexes at one place leave two open
  // borders, so a mesh has to be welded before it can pass.
  std::map<std::pair<int, int>, int> directed;
  auto add = [&](const int* c, int n) {
    // The modulo closes the loop: triangle (0, 4, 1) gives the edges 0-4, 4-1 and 1-0.
    for (int k = 0; k < n; k++) directed[{c[k], c[(k + 1) % n]}]++;
  };
  for (int t = 0; t < m.tris; t++) add(&m.triInd[t].x, 3);
  for (int q = 0; q < m.quads; q++) add(&m.quadInd[q].x, 4);
  if (directed.empty()) return ::testing::AssertionFailure() << "no faces";
  for (const auto& [e, n] : directed) {
    auto back = directed.find({e.second, e.first});
    // Two faces wound the same way along a shared edge give n = 2, and an open border has no
    // reverse entry, so one condition covers flipped faces, holes and edges with more than two
    // faces.
    if (n != 1 || back == directed.end() || back->second != 1)
      return ::testing::AssertionFailure() << "edge " << e.first << "-" << e.second << " used " << n << ", back "
                                           << (back == directed.end() ? 0 : back->second);
  }
  return ::testing::AssertionSuccess();
}

// The outward side: every face's normal points away from the centre.
::testing::AssertionResult FacesOutward(const MeshBase& m, const Vec& centre) {
  auto check = [&](const int* c, int n) {
    Vec mid = VecZero;
    for (int k = 0; k < n; k++) mid += m.vtxPos[c[k]];
    mid /= float(n);
    // The cross product of the first two sides is the face's normal.
    const Vec cross = Cross(m.vtxPos[c[1]] - m.vtxPos[c[0]], m.vtxPos[c[2]] - m.vtxPos[c[0]]);
    // Strictly greater, so a face without area fails too, as its cross product is zero. A quad is
    // judged by its first three corners. This suits shapes whose faces all look away from centre;
    // the inner side of a torus would fail, since its normals point back towards the middle.
    return Dot(cross, mid - centre) > 0;
  };
  for (int t = 0; t < m.tris; t++)
    if (!check(&m.triInd[t].x, 3)) return ::testing::AssertionFailure() << "triangle " << t;
  for (int q = 0; q < m.quads; q++)
    if (!check(&m.quadInd[q].x, 4)) return ::testing::AssertionFailure() << "quad " << q;
  return ::testing::AssertionSuccess();
}

bool NearVec(const Vec& a, const Vec& b, float eps = 1e-5f) { return (a - b).length() <= eps; }

}  // namespace

// --- Plane and boxes ---

TEST(ShapePlane, CountsAndCorners) {
  struct Case {
    int x, y, vtxs, quads;
  } cases[] = {{0, 0, 4, 1}, {1, 2, 4, 1}, {2, 2, 4, 1}, {-5, 3, 6, 2}, {4, 3, 12, 6}};
  for (const Case& c : cases) {
    MeshBase m;
    m.createPlane(c.x, c.y, MESH_VTX_NORMAL | MESH_VTX_UV0 | MESH_VTX_COLOR);
    EXPECT_EQ(m.vtxs, c.vtxs) << c.x << "x" << c.y;
    EXPECT_EQ(m.quads, c.quads) << c.x << "x" << c.y;
    EXPECT_EQ(m.vtxColor, nullptr) << "only the surface components";
    ASSERT_NE(m.vtxNrm, nullptr);
    EXPECT_TRUE(NearVec(m.vtxPos[m.vtxs - 1], Vec(1, 1, 0)));
    EXPECT_TRUE(NearVec(m.vtxNrm[0], Vec(0, 0, -1)));
    EXPECT_FLOAT_EQ(m.vtxUV[0][0].y, 1) << "UV is (x, 1 - y)";
  }
  MeshBase m;
  m.createPlane(3, 2);
  EXPECT_EQ(m.quadInd[0], VecI4(3, 4, 1, 0));
  EXPECT_EQ(m.quadInd[1], VecI4(4, 5, 2, 1));
}

TEST(ShapeBox, CornersAndQuadsInOrder) {
  MeshBase m;
  m.createBoxCorners(Box(Vec(-1, -2, -3), Vec(1, 2, 3)));
  ASSERT_EQ(m.vtxs, 8);
  ASSERT_EQ(m.quads, 6);
  // The bits of a corner's index choose its sides: bit 0 is x, bit 1 is y, bit 2 is z, and a set
  // bit means max. Corner 5 = 101b is therefore (max x, min y, max z), and corner 6 = 110b is (min
  // x, max y, max z).
  EXPECT_EQ(m.vtxPos[0], Vec(-1, -2, -3));
  EXPECT_EQ(m.vtxPos[5], Vec(1, -2, 3));
  EXPECT_EQ(m.vtxPos[6], Vec(-1, 2, 3));
  // Faces in the order +x, -x, +y, -y, +z, -z. The corners of the first, 3, 7, 5 and 1, are the
  // four indexes with bit 0 set.
  const VecI4 quads[6] = {{3, 7, 5, 1}, {0, 4, 6, 2}, {6, 7, 3, 2}, {0, 1, 5, 4}, {7, 6, 4, 5}, {1, 0, 2, 3}};
  for (int q = 0; q < 6; q++) EXPECT_EQ(m.quadInd[q], quads[q]) << q;
  EXPECT_TRUE(Watertight(m));
  EXPECT_TRUE(FacesOutward(m, VecZero));
}

TEST(ShapeBox, SubdividedWeldsToItsSurface) {
  for (int r : {2, 3, 5}) {
    MeshBase m;
    m.createBox(Matrix().setScalePos(Vec(2), Vec(-1)), 0, r);
    const int expected = 6 * (r - 2) * (r - 2) + 12 * (r - 2) + 8;
    EXPECT_EQ(m.vtxs, expected) << r;
    EXPECT_EQ(m.quads, 6 * (r - 1) * (r - 1));
    EXPECT_TRUE(Watertight(m)) << r;
    EXPECT_TRUE(FacesOutward(m, VecZero)) << r;
    Box b;
    ASSERT_TRUE(m.getBox(b));
    EXPECT_TRUE(NearVec(b.min, Vec(-1)) && NearVec(b.max, Vec(1)));
  }
  // With normals, edges and corners stay split per face; with UV nothing welds.
  MeshBase n;
  n.createBox(Matrix().identity(), MESH_VTX_NORMAL, 3);
  EXPECT_EQ(n.vtxs, 6 * 9);
  for (int i = 0; i < n.vtxs; i++) {
    // Each normal is the axis the vertex lies on the face of.
    const Vec p = n.vtxPos[i] - Vec(0.5f), d = n.vtxNrm[i];
    EXPECT_NEAR(Dot(p, d), 0.5f, 1e-5f) << i;
    EXPECT_NEAR(d.length(), 1, 1e-5f);
  }
  MeshBase uv;
  uv.createBox(Matrix().identity(), MESH_VTX_UV0, 3);
  EXPECT_EQ(uv.vtxs, 6 * 9);
}

// --- Balls ---

TEST(ShapeBall, IcosahedronAtResolutionZero) {
  MeshBase m;
  m.createIcoBall(Ball(1, VecZero), 0, 0);
  ASSERT_EQ(m.vtxs, 12);
  ASSERT_EQ(m.tris, 20);
  EXPECT_TRUE(NearVec(m.vtxPos[0], Vec(0.5257311f, 0, -0.8506508f)));
  EXPECT_TRUE(NearVec(m.vtxPos[9], Vec(0.8506508f, -0.5257311f, 0)));
  EXPECT_EQ(m.triInd[0], VecI(0, 4, 1));
  EXPECT_EQ(m.triInd[19], VecI(7, 2, 11));
  EXPECT_TRUE(Watertight(m));
  EXPECT_TRUE(FacesOutward(m, VecZero));
}

TEST(ShapeBall, ClosedWithNormalsAlongPositions) {
  const Ball ball(2, Vec(1, -1, 3));
  struct Case {
    const char* name;
    int resolution;
    bool cube;
    int vtxs;
  } cases[] = {
      {"cube 1", 1, true, 8},
      {"cube 4", 4, true, 6 * 9 + 12 * 3 + 8},
      {"cube default", -1, true, 6 * 49 + 12 * 7 + 8},
      {"ico 1", 1, false, 42},   // s = 2: 10 s^2 + 2
      {"ico default", -1, false, 162},  // s = 4
  };
  for (const Case& c : cases) {
    MeshBase m;
    if (c.cube)
      m.createCubeBall(ball, MESH_VTX_NORMAL, c.resolution);
    else
      m.createIcoBall(ball, MESH_VTX_NORMAL, c.resolution);
    EXPECT_EQ(m.vtxs, c.vtxs) << c.name;
    EXPECT_TRUE(Watertight(m)) << c.name;
    EXPECT_TRUE(FacesOutward(m, ball.pos)) << c.name;
    ASSERT_NE(m.vtxNrm, nullptr);
    for (int i = 0; i < m.vtxs; i++) {
      const Vec d = m.vtxPos[i] - ball.pos;
      ASSERT_NEAR(d.length(), ball.r, 1e-5f) << c.name << " " << i;
      ASSERT_TRUE(NearVec(m.vtxNrm[i], d / ball.r)) << c.name << " " << i;
    }
  }
  // With texture coordinates the cube's faces keep their own vertexes.
  MeshBase uv;
  uv.createCubeBall(ball, MESH_VTX_UV0 | MESH_VTX_TANGENT, 2);
  EXPECT_EQ(uv.vtxs, 6 * 9);
  EXPECT_NE(uv.vtxTan, nullptr);
}

TEST(ShapeBall, HalfBallKeepsTheUpperSide) {
  MeshBase m;
  m.createIcoHalfBall(Ball(1, VecZero), MESH_VTX_NORMAL, 1);
  ASSERT_GT(m.tris, 0);
  for (int i = 0; i < m.vtxs; i++) {
    EXPECT_GE(m.vtxPos[i].y, 0) << i;
    EXPECT_NEAR(m.vtxPos[i].length(), 1, 1e-5f);
  }
  MeshBase full;
  full.createIcoBall(Ball(1, VecZero), 0, 1);
  // The full ball at this resolution has 80 triangles, so the half must have between 40 and 79.
  EXPECT_LT(m.tris, full.tris);
  EXPECT_GT(m.tris, full.tris / 2 - 1);
}

// --- Capsule, tube, cone, torus ---

TEST(ShapeCapsule, CylinderOrBall) {
  // h is the whole height including the caps, so the pole is at h / 2 until that falls below r.
  // With 12 sides, each cap has three rings of 12 quads and a fan of 12 triangles at its pole, and
  // a cylinder adds one more ring: 72 + 12 = 84 quads.
  struct Case {
    float r, h;
    float pole;  // the poles' height
    int quads;
  } cases[] = {
      {1, 4, 2, 2 * 12 * 3 + 12},  // a cylinder between the caps
      {1, 2, 1, 2 * 12 * 3},       // h = 2r: a ball
      {1, 0.5f, 1, 2 * 12 * 3},    // shorter still: a ball of radius r
  };
  for (const Case& c : cases) {
    MeshBase m;
    m.createCapsule(Capsule(c.r, c.h, VecZero, Vec(0, 1, 0)), MESH_VTX_NORMAL, -1, -1);
    float top = -1e9f, bottom = 1e9f;
    for (int i = 0; i < m.vtxs; i++) top = std::max(top, m.vtxPos[i].y), bottom = std::min(bottom, m.vtxPos[i].y);
    EXPECT_NEAR(top, c.pole, 1e-5f) << c.h;
    EXPECT_NEAR(bottom, -c.pole, 1e-5f) << c.h;
    EXPECT_EQ(m.quads, c.quads) << c.h;
    EXPECT_EQ(m.tris, 24);
    EXPECT_TRUE(Watertight(m)) << c.h;
    EXPECT_TRUE(FacesOutward(m, VecZero)) << c.h;
    EXPECT_EQ(m.vtxDup, nullptr) << "the duplicate map is dropped";
  }
}

TEST(ShapeTubeConeTorus, ClosedAndPlaced) {
  const Vec up(1, 0, 0), pos(0, 5, 0);
  // A cap of 8 corners takes 8 - 2 = 6 triangles, so two caps give 12. With an apex, one cap
  // remains and the side becomes 8 triangles: 6 + 8 = 14 and no quads.
  struct Case {
    const char* name;
    int tris, quads;
  } cases[] = {{"tube", 2 * 8 - 4, 8}, {"cone", 2 * 8 - 4, 8}, {"apex up", 2 * 8 - 2, 0},
               {"apex down", 2 * 8 - 2, 0}, {"torus", 0, 8 * 6}};
  for (const Case& c : cases) {
    MeshBase m;
    // A std::string makes the == below compare text; on two char pointers it would compare
    // addresses.
    const std::string name = c.name;
    if (name == "tube") m.createTube(Tube(1, 2, pos, up), 0, 8);
    if (name == "cone") m.createCone(Cone(2, 1, 3, pos, up), 0, 8);
    if (name == "apex up") m.createCone(Cone(2, 0, 3, pos, up), 0, 8);
    if (name == "apex down") m.createCone(Cone(0, 2, 3, pos, up), 0, 8);
    if (name == "torus") m.createTorus(Torus(3, 1, up, pos), 0, 8, 6);
    EXPECT_EQ(m.tris, c.tris) << c.name;
    EXPECT_EQ(m.quads, c.quads) << c.name;
    EXPECT_TRUE(Watertight(m)) << c.name;
    Box b;
    ASSERT_TRUE(m.getBox(b));
    // The torus comes closest to the limit: a circle of radius 1 cut into 6 sides spans at least 2
    // * sin(60 degrees) = 1.73.
    EXPECT_GT(b.max.x - b.min.x, 1.7f) << c.name << ": extends along up";
  }
}

TEST(ShapeCone, DegenerateRadii) {
  MeshBase m;
  m.createCone(Cone(0, 0, 1, VecZero, Vec(0, 1, 0)), MESH_VTX_NORMAL);
  EXPECT_FALSE(m.hasElements());
  // Only the base radius 0: a top cap and the apex at the base.
  m.createCone(Cone(0, 1, 2, VecZero, Vec(0, 1, 0)), MESH_VTX_NORMAL | MESH_VTX_UV0, 6);
  ASSERT_EQ(m.vtxs, 6 + 2 * 7);
  for (int k = 0; k < 6; k++) EXPECT_NEAR(m.vtxPos[k].y, 2, 1e-5f) << "cap";
  for (int k = 13; k < 20; k++) {
    EXPECT_TRUE(NearVec(m.vtxPos[k], VecZero)) << "apex";
    EXPECT_EQ(m.vtxUV[0][k], Vec2(0.5f, 1));
  }
  // Side normals lean away from the axis and down, as the widening slope says.
  for (int k = 6; k < 13; k++) {
    const Vec n = m.vtxNrm[k];
    EXPECT_NEAR(n.y, -1 / std::sqrt(5.0f), 1e-5f) << k;
    EXPECT_NEAR(Dot(Vec(n.x, 0, n.z), Vec(m.vtxPos[k].x, 0, m.vtxPos[k].z)), 2 / std::sqrt(5.0f), 1e-5f) << k;
  }
}

TEST(ShapeEntry, DispatchByType) {
  MeshBase m;
  m.createShape(Shape(Box(Vec(0), Vec(2, 1, 1))), 0, 2);
  EXPECT_EQ(m.vtxs, 8);
  Box b;
  ASSERT_TRUE(m.getBox(b));
  EXPECT_TRUE(NearVec(b.max, Vec(2, 1, 1)));
  m.createShape(Shape(OBox(Box(Vec(0), Vec(1)), Matrix().setScalePos(Vec(1), Vec(10, 0, 0)))), 0, 2);
  ASSERT_TRUE(m.getBox(b));
  EXPECT_TRUE(NearVec(b.min, Vec(10, 0, 0)));
  m.createShape(Shape(Ball(1, VecZero)), 0, 1);
  EXPECT_EQ(m.vtxs, 8);
  for (int type : {1, 2, 3, 6, 12, 13}) {
    Shape s;
    s.type = uint8_t(type);
    m.createPlane(2, 2);
    m.createShape(s);
    EXPECT_FALSE(m.hasElements()) << type;
  }
}

// --- Bad requests ---

TEST(ShapeLimits, HugeAndNaNRequestsGiveEmptyMeshes) {
  // The counts must be checked in a type wider than int before anything is allocated: 2^20 * 2^20
  // does not fit 32 bits, and INT32_MAX overflows as soon as 1 is added for a seam or end point.
  MeshBase m;
  m.createPlane(1 << 20, 1 << 20);
  EXPECT_FALSE(m.hasElements()) << "2^40 vertexes refused";
  m.createCubeBall(Ball(1, VecZero), 0, 1 << 16);
  EXPECT_FALSE(m.hasElements());
  m.createIcoBall(Ball(1, VecZero), 0, INT32_MAX);
  EXPECT_FALSE(m.hasElements());
  m.createTorus(Torus(1, 0.5f, Vec(0, 1, 0), VecZero), 0, INT32_MAX, INT32_MAX);
  EXPECT_FALSE(m.hasElements());
  m.createTube(Tube(1, 1, VecZero, Vec(0, 1, 0)), 0, INT32_MAX);
  EXPECT_FALSE(m.hasElements());
  m.createCapsule(Capsule(1, 1, VecZero, Vec(0, 1, 0)), 0, INT32_MAX, 3);
  EXPECT_FALSE(m.hasElements());
  m.createIcoBall(Ball(NaN, VecZero));
  EXPECT_FALSE(m.hasElements());
  m.createCone(Cone(1, NaN, 1, VecZero, Vec(0, 1, 0)));
  EXPECT_FALSE(m.hasElements());
  m.createCapsule(Capsule(1, 2, Vec(NaN), Vec(0, 1, 0)));
  EXPECT_FALSE(m.hasElements());
  // Negative counts pick the defaults.
  m.createTube(Tube(1, 1, VecZero, Vec(0, 1, 0)), 0, -7);
  EXPECT_EQ(m.quads, 12);
  m.createTorus(Torus(1, 0.5f, Vec(0, 1, 0), VecZero), MESH_VTX_UV0, -1, -1);
  // 12 segments both ways, plus a repeated row and column for the texture seam.
  EXPECT_EQ(m.vtxs, 13 * 13);
}
