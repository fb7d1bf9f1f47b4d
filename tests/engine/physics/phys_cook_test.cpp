// The cooked layout: hulls beside qconvex (qhull) as the peer, the cut to 255
// points, triangle index widths, and reading damaged blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "engine/mesh/mesh_base.h"
#include "engine/mesh/mesh_flags.h"
#include "engine/physics/phys_cook.h"
#include "tests/support/phys_body_bytes.h"

namespace {

using namespace OV;
using phys_bytes::Bytes;

// Points are uniform in the -1..1 cube, or pushed out onto the unit sphere, where nearly all of
// them become hull vertices. The same seed gives the same set again.
std::vector<Vec> RandomPoints(int n, unsigned seed, bool on_sphere) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<Vec> v;
  while (int(v.size()) < n) {
    Vec p(u(rng), u(rng), u(rng));
    if (on_sphere) {
      float l = p.length();
      // Close to the centre the direction rests on very small numbers. Such points are dropped,
      // and the while loop draws others until n are kept.
      if (l < 0.1f) continue;
      p /= l;
    }
    v.push_back(p);
  }
  return v;
}

// The indexes of the hull's vertices by qconvex, or an empty set when it did
// not run.
std::set<int> QhullVertices(const std::vector<Vec>& pts) {
  // Named per process: ctest runs the tests that call this side by side.
  const std::string stem = testing::TempDir() + "qhull_" + std::to_string(getpid());
  const std::string in = stem + "_in.txt", out = stem + "_out.txt";
  {
    std::ofstream f(in);
    // Nine significant digits are enough to give a float back exactly, so qconvex works on the
    // same points as our code.
    f.precision(9);
    // The input format of qhull: the dimension, the number of points, then one point per line.
    f << "3\n" << pts.size() << "\n";
    for (const Vec& p : pts) f << p.x << " " << p.y << " " << p.z << "\n";
  }
  // Fx makes qconvex print the number of extreme points and then their indexes, which is the order
  // they are read in below.
  std::string cmd = "qconvex Fx < '" + in + "' > '" + out + "' 2>/dev/null";
  std::set<int> ids;
  // The empty set tells the caller that the peer is absent; callers turn it into a failure with a
  // message.
  if (std::system(cmd.c_str()) != 0) return ids;
  std::ifstream f(out);
  int n = 0;
  f >> n;
  for (int i = 0, id; i < n && f >> id; i++) ids.insert(id);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return ids;
}

// Our hull's points back to the input indexes (hull points are input points).
std::set<int> OurVertices(const std::vector<Vec>& pts, const CookedHull& hull) {
  // Looks the points up by distance, since a hull does not keep input indexes. Input points that
  // coincide would all be added.
  std::set<int> ids;
  for (const Vec& h : hull.points)
    for (int i = 0; i < int(pts.size()); i++)
      if (Dist(h, pts[i]) < 1e-6f) ids.insert(i);
  return ids;
}

TEST(CookHull, VertexSetsMatchQconvex) {
  // The sphere sets load the hull heavily: 250 points stay just under the limit of 255, above
  // which points are cut.
  struct Case {
    int points;
    unsigned seed;
    bool sphere;
  } cases[] = {{8, 1, false}, {50, 2, false}, {400, 3, false}, {120, 4, true}, {250, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    std::vector<Vec> pts = RandomPoints(c.points, c.seed, c.sphere);
    std::set<int> peer = QhullVertices(pts);
    ASSERT_FALSE(peer.empty()) << "qconvex (qhull-bin) did not run";
    // With 255 or more vertices ComputeHull may leave some out, and the sets could then differ
    // without an error.
    ASSERT_LT(peer.size(), 255u);
    CookedHull hull;
    ASSERT_TRUE(ComputeHull(pts.data(), int(pts.size()), hull));
    EXPECT_EQ(OurVertices(pts, hull), peer);
  }
}

// Random sets, 2 units wide and scaled far up and down: every input point
// lies inside every polygon's plane within the tolerance relative to the
// set's size, and every vertex qconvex finds is a point of the hull.
TEST(CookHull, EveryPointStaysInsideWithinATolerance) {
  int outside = 0, peer_missing = 0;
  float worst = 0;
  for (unsigned seed = 0; seed < 140; seed++) {
    std::mt19937 rng(seed);
    // At least 4 points, the fewest that can enclose a volume, and at most 240, so the cut to 255
    // cannot take part.
    const int n = std::uniform_int_distribution<int>(4, 240)(rng);
    // Of each seven seeds one set is scaled up to 1000 and one down to 0.001, which would expose a
    // tolerance that is absolute.
    const float scale = seed % 7 == 0 ? 1000.0f : seed % 7 == 1 ? 0.001f : 1.0f;
    std::vector<Vec> pts = RandomPoints(n, seed + 1000, seed % 3 == 0 && n < 200);
    for (Vec& p : pts) p *= scale;
    CookedHull hull;
    ASSERT_TRUE(ComputeHull(pts.data(), int(pts.size()), hull)) << seed;
    ASSERT_LT(hull.points.elms(), 255) << seed;
    // The sets are about 2 units wide before scaling, so 2 * scale is their size and the allowance
    // grows with it.
    const float tolerance = float(HullTolerance) * 2 * scale;
    float out = 0;
    for (const CookedHull::Polygon& poly : hull.polygons) {
      EXPECT_NEAR(poly.normal.length(), 1, 1e-5f);
      // The signed distance from the plane, positive on the outer side. As out starts at 0, points
      // inside do not count.
      for (const Vec& p : pts) out = std::max(out, Dot(poly.normal, p) - poly.d);
    }
    worst = std::max(worst, out / scale);
    if (out > tolerance) outside++;
    // Every fifth seed, 28 of the 140. As 5 and 7 share no factor, all three scales are among
    // them.
    if (seed % 5 == 0) {
      const std::set<int> peer = QhullVertices(pts);
      ASSERT_FALSE(peer.empty()) << "qconvex (qhull-bin) did not run";
      const std::set<int> ours = OurVertices(pts, hull);
      // One direction only: extra points in our hull are accepted, missing ones are not.
      for (int id : peer) peer_missing += !ours.count(id);
    }
  }
  EXPECT_EQ(outside, 0) << "worst " << worst << " of the set's size";
  EXPECT_EQ(peer_missing, 0);
}

TEST(CookHull, PolygonsBoundTheHullWithOutwardPlanes) {
  std::vector<Vec> pts = phys_bytes::CubeCorners();
  pts.push_back(Vec(0.1f, 0, 0.2f));  // inside: not a hull point
  CookedHull hull;
  ASSERT_TRUE(ComputeHull(pts.data(), int(pts.size()), hull));
  EXPECT_EQ(hull.points.elms(), 8);
  ASSERT_EQ(hull.polygons.elms(), 6);  // coplanar triangles merged into the cube's faces
  for (const CookedHull::Polygon& poly : hull.polygons) {
    EXPECT_EQ(poly.count, 4);
    EXPECT_NEAR(poly.normal.length(), 1, 1e-5f);
    // The cube's faces lie 0.5 from the origin, so a positive d with a unit normal also shows that
    // the plane faces outwards.
    EXPECT_NEAR(poly.d, 0.5f, 1e-5f);
    // A polygon's corners are a run of count entries from first in the shared corner list, and
    // these entries index the points.
    for (int i = 0; i < poly.count; i++)
      EXPECT_NEAR(Dot(poly.normal, hull.points[hull.corners[poly.first + i]]), poly.d, 1e-5f);
    for (const Vec& p : pts) EXPECT_LE(Dot(poly.normal, p), poly.d + 1e-5f);
  }
}

TEST(CookHull, LargeHullsKeepAtMost255ExtremePoints) {
  // Nearly all of the 3000 points on the sphere are extreme, far more than a hull may keep, so the
  // cut has to happen.
  std::vector<Vec> pts = RandomPoints(3000, 7, true);
  // These stick out to 1.5 and get the indexes 3000 to 3005. A cut that lost one would shrink the
  // hull clearly.
  for (const Vec& d : AxisDirs) pts.push_back(d * 1.5f);  // the extremes along the axes
  CookedHull hull;
  ASSERT_TRUE(ComputeHull(pts.data(), int(pts.size()), hull));
  EXPECT_LE(hull.points.elms(), 255);
  // The cut must also make good use of the limit and not fall back to a coarse hull.
  EXPECT_GE(hull.points.elms(), 200);
  std::set<int> ours = OurVertices(pts, hull);
  EXPECT_EQ(int(ours.size()), hull.points.elms()) << "every kept point is an input point";
  for (int i = 0; i < 6; i++) EXPECT_TRUE(ours.count(3000 + i)) << "axis extreme " << i;
}

TEST(CookHull, RejectsNoPointsAndNonFinitePoints) {
  CookedHull hull;
  EXPECT_FALSE(ComputeHull(nullptr, 0, hull));
  std::vector<Vec> pts = phys_bytes::CubeCorners();
  // One bad coordinate among eight good points is enough to refuse the whole set.
  pts[3].y = std::nanf("");
  EXPECT_FALSE(ComputeHull(pts.data(), int(pts.size()), hull));
}

// Reads a block and writes it again. Equal bytes show that the reader keeps everything the layout
// stores, in the same order.
TEST(CookHull, RoundTripsThroughTheLayout) {
  Bytes b = phys_bytes::CookedHullOf(RandomPoints(60, 9, false));
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(CookedKind(b.data(), int(b.size())), COOK_HULL);
  CookedHull back;
  ASSERT_TRUE(ReadHull(b.data(), int(b.size()), back));
  Mems<uint8_t> again;
  WriteHull(back, again);
  EXPECT_EQ(Bytes(again.begin(), again.end()), b);
}

// A strip of n vertices in pairs, with quads between them.
void Strip(MeshBase& m, int vtxs) {
  // Vertices come in pairs and a quad joins two neighbouring pairs, so 8 vertices give 4 pairs and
  // 3 quads.
  int quads = vtxs / 2 - 1;
  m.create(vtxs, 0, 0, quads, MESH_VTX_POSITION | MESH_QUAD_INDEX);
  for (int i = 0; i < vtxs; i++) m.vtxPos[i] = Vec(float(i / 2), float(i & 1), 0);
  // Goes around the quad: (q, 0), (q + 1, 0), (q + 1, 1), (q, 1).
  for (int q = 0; q < quads; q++) m.quadInd[q] = VecI4(2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1);
}

// 65536 vertices have 65535 as their highest index, which still fits in 16 bits. A strip has an
// even count, so 65538 is the next one that needs wide indexes.
TEST(CookMesh, IndexWidthFollowsTheVertexCount) {
  struct Case {
    int vtxs;
    bool wide;
  } cases[] = {{4, false}, {65536, false}, {65538, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vtxs);
    MeshBase m;
    Strip(m, c.vtxs);
    Bytes b = phys_bytes::CookedMeshOf(m);
    CookedMesh back;
    ASSERT_TRUE(ReadMesh(b.data(), int(b.size()), back));
    EXPECT_EQ(back.wide, c.wide);
    EXPECT_EQ(back.points.elms(), c.vtxs);
    ASSERT_EQ(back.ind.elms(), 6 * m.quads);
    // Quads split as (a, b, d), (d, b, c).
    const VecI4& q = m.quadInd[m.quads - 1];
    // The last quad holds the highest indexes, up to 65537 in the wide case, so an index cut to 16
    // bits would show here.
    const int32_t* t = back.ind.data() + 6 * (m.quads - 1);
    EXPECT_EQ(std::vector<int32_t>(t, t + 6), (std::vector<int32_t>{q.x, q.y, q.w, q.w, q.y, q.z}));
    EXPECT_EQ(back.remap.elms(), 0);
  }
}

// Ten vertices make 4 quads and so 8 triangles. The identity means that cooking keeps the
// triangles in source order.
TEST(CookMesh, RemapTableIsTheIdentity) {
  MeshBase m;
  Strip(m, 10);
  Bytes b = phys_bytes::CookedMeshOf(m, true);
  CookedMesh back;
  ASSERT_TRUE(ReadMesh(b.data(), int(b.size()), back));
  ASSERT_EQ(back.remap.elms(), 8);
  for (int i = 0; i < 8; i++) EXPECT_EQ(back.remap[i], i);
}

TEST(CookMesh, RefusesOutOfRangeSourceIndexes) {
  MeshBase m;
  Strip(m, 6);
  // Six vertices allow 0..5. The refusal must leave the output empty, not half written.
  m.quadInd[1].z = 6;
  Mems<uint8_t> out;
  EXPECT_FALSE(CookTriangles(m, false, out));
  EXPECT_EQ(out.elms(), 0);
}

// --- Damaged blocks ---
void Poke(Bytes& b, size_t at, uint8_t v) {
  // An offset past the end changes nothing; the block then still reads well, and the caller's
  // EXPECT_FALSE reports it.
  if (at < b.size()) b[at] = v;
}

// Gives each shortened block to both readers, so a hull cut short must not pass as a mesh either.
// The outputs have to stay empty after a failure.
TEST(CookedRead, EveryTruncationFails) {
  MeshBase m;
  Strip(m, 8);
  const Bytes blocks[] = {phys_bytes::CookedHullOf(phys_bytes::CubeCorners()), phys_bytes::CookedMeshOf(m, true)};
  for (const Bytes& full : blocks)
    for (size_t n = 0; n < full.size(); n++) {
      CookedHull h;
      CookedMesh me;
      EXPECT_FALSE(ReadHull(full.data(), int(n), h)) << n;
      EXPECT_FALSE(ReadMesh(full.data(), int(n), me)) << n;
      EXPECT_EQ(h.points.elms() + me.points.elms(), 0);
    }
}

TEST(CookedRead, DamagedFieldsFail) {
  MeshBase m;
  Strip(m, 8);
  const Bytes hull = phys_bytes::CookedHullOf(phys_bytes::CubeCorners());
  const Bytes mesh = phys_bytes::CookedMeshOf(m);
  const size_t hull_points = 4 + 1 + 1, mesh_counts = 4 + 1 + 1;
  // Six header bytes, the point count, 8 points of 12 bytes, the polygon count, a 16-byte plane
  // and the corner count: 6 + 1 + 96 + 1 + 16 + 1 = 121.
  const size_t hull_first_corner = hull_points + 1 + 8 * 12 + 1 + 16 + 1;
  // Two four-byte counts and a flag byte make the 9, so the first index is at 6 + 9 + 96 = 111.
  const size_t mesh_first_index = mesh_counts + 9 + 8 * 12;
  // Each row changes one byte of a good block. The value 8 is the first index out of range for 8
  // points, and 0x10 in the top byte of the triangle count asks for over 268 million triangles.
  struct Case {
    const char* what;
    bool is_hull;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"tag", true, 0, 'X'},
      {"version", true, 4, 2},
      {"kind", true, 5, 7},
      {"no points", true, hull_points, 0},
      {"corner out of range", true, hull_first_corner, 8},
      {"point NaN", true, hull_points + 1 + 3, 0xFF},
      {"polygon count past the end", true, hull_points + 1 + 8 * 12, 0x7F},
      {"triangle count too large", false, mesh_counts + 4 + 3, 0x10},
      {"unknown flag", false, mesh_counts + 8, 0x81},
      {"index out of range", false, mesh_first_index, 8},
      {"hull read as mesh", false, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = c.is_hull ? hull : mesh;
    Poke(b, c.at, c.value);
    // The top byte alone is not enough: 0.5 is 0x3F000000, and 0xFF000000 is still a finite
    // number. The next byte completes the exponent, and the one after it adds to the mantissa.
    if (std::string(c.what) == "point NaN") Poke(b, c.at - 1, 0xFF), Poke(b, c.at - 2, 0xFF);
    CookedHull h;
    CookedMesh me;
    EXPECT_FALSE(c.is_hull ? ReadHull(b.data(), int(b.size()), h) : ReadMesh(b.data(), int(b.size()), me));
  }
}

}  // namespace
