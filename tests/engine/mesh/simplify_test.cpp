// Simplify: what a run keeps, drops and refuses, on small meshes made here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "engine/mesh/mesh.h"
#include "engine/mesh/mesh_part.h"
#include "engine/mesh/simplify.h"
#include "engine/misc/thread.h"
#include "tests/engine/mesh/mesh_fixture.h"

using namespace OV;
using ov_test::Make;

namespace {

// A grid of n x n quads over x, z in [0, n] with y = height(x, z), one
// vertex per grid point.
void HeightGrid(MeshBase& m, int n, const std::function<float(int, int)>& height, uint64_t flags = 0) {
  const int row = n + 1;
  m.create(row * row, 0, 0, n * n, flags);
  for (int z = 0; z <= n; z++)
    for (int x = 0; x <= n; x++) m.vtxPos[z * row + x].set(float(x), height(x, z), float(z));
  for (int z = 0; z < n; z++)
    for (int x = 0; x < n; x++) {
      const int a = z * row + x;
      m.quadInd[z * n + x].set(a, a + row, a + row + 1, a + 1);
    }
}

float Flat(int, int) { return 0; }

SimplifySettings Aggressive() {
  SimplifySettings s;
  s.intensity = 1;
  s.max_error = 1e6f;
  return s;
}

// Positions of triangle t's corners.
std::vector<Vec> Corners(const MeshBase& m, int t) {
  const VecI& c = m.triInd[t];
  return {m.vtxPos[c.x], m.vtxPos[c.y], m.vtxPos[c.z]};
}

bool SamePosition(const Vec& a, const Vec& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool HasPosition(const MeshBase& m, const Vec& p) {
  for (int i = 0; i < m.vtxs; i++)
    if (SamePosition(m.vtxPos[i], p)) return true;
  return false;
}

void ExpectValid(const MeshBase& m, const char* what) {
  for (int t = 0; t < m.tris; t++)
    for (int k = 0; k < 3; k++) {
      const int v = (&m.triInd[t].x)[k];
      ASSERT_TRUE(v >= 0 && v < m.vtxs) << what << " triangle " << t;
    }
  EXPECT_EQ(m.quads, 0) << what;
  EXPECT_EQ(m.edges, 0) << what;
}

}  // namespace

// --- The candidate order ---

TEST(Simplify, CostOrderIsStrictWithNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = INFINITY;
  struct Case {
    float a, b;
    bool greater;
  } cases[] = {
      {2, 1, true},      {1, 2, false},    {1, 1, false},     {nan, 1, true},  {1, nan, false},
      {nan, nan, false}, {nan, inf, false}, {inf, nan, false}, {3.4028235e38f, nan, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Simplify::BCompareError(c.a, c.b), c.greater) << c.a << " vs " << c.b;
    // Strict: never both ways.
    EXPECT_FALSE(Simplify::BCompareError(c.a, c.b) && Simplify::BCompareError(c.b, c.a)) << c.a << " vs " << c.b;
  }
}

// --- Settings as the run uses them ---

TEST(Simplify, SettingsAreTreatedAndMasksDerived) {
  SimplifySettings s;
  Simplify def(s);
  EXPECT_EQ(def.limitMask(), MESH_VTX_COLOR | MESH_VTX_MATERIAL);  // uv, skin and normal limits are off at defaults
  EXPECT_EQ(def.weightMask(), 0u);
  EXPECT_EQ(def.treated().max_skin, 510);
  EXPECT_EQ(def.treated().max_normal_cos, -1);
  EXPECT_NEAR(def.treated().max_flip, 0, 1e-6);

  s.max_error = -3;
  s.max_uv = 0.5f;
  s.max_color = 2;
  s.max_skin = 0.1f;
  s.max_normal_angle = PI_2;
  s.max_flip_angle = PI / 3;
  s.weight_uv = 1;
  s.weight_normal = -1;
  s.weight_skin = 2;
  Simplify t(s);
  EXPECT_EQ(t.treated().max_error, 0);
  EXPECT_FLOAT_EQ(t.treated().max_uv2, 0.25f);
  EXPECT_EQ(t.treated().max_color, 1);
  EXPECT_EQ(t.treated().max_skin, 51);
  EXPECT_NEAR(t.treated().max_normal_cos, 0, 1e-6);
  EXPECT_NEAR(t.treated().max_flip, 0.25f, 1e-6);
  EXPECT_EQ(t.treated().weight_normal, 0);
  EXPECT_FLOAT_EQ(t.treated().weight_skin, 2 * 0.0000038446751f);
  EXPECT_EQ(t.limitMask(), 0x1E0u | MESH_VTX_MATERIAL | MESH_VTX_BONES | MESH_VTX_WEIGHTS | MESH_VTX_NORMAL);
  EXPECT_EQ(t.weightMask(), 0x1E0u | MESH_VTX_BONES | MESH_VTX_WEIGHTS);
}

// --- Copies and rebuilds without collapses ---

TEST(Simplify, NoIntensityGivesAnExactCopy) {
  for (float intensity : {0.f, -1.f, std::numeric_limits<float>::quiet_NaN()}) {
    MeshBase src;
    ov_test::Cube(src);
    src.include(MESH_VTX_NORMAL | MESH_VTX_UV0 | MESH_VTX_COLOR | MESH_QUAD_FLAG);
    for (int i = 0; i < src.vtxs; i++) {
      src.vtxNrm[i].set(0, 0, 1);
      src.vtxUV[0][i] = Vec2(float(i), 0.5f);
      src.vtxColor[i] = Color(uint8_t(i), 2, 3, 4);
    }
    for (int q = 0; q < src.quads; q++) src.quadFlag[q] = uint8_t(q);
    SimplifySettings s;
    s.intensity = intensity;
    MeshBase out;
    src.simplify(s, &out);
    EXPECT_EQ(out.componentMask(), src.componentMask()) << intensity;
    ASSERT_EQ(out.quads, 6);
    ASSERT_EQ(out.vtxs, 8);
    for (int i = 0; i < 8; i++) {
      EXPECT_TRUE(SamePosition(out.vtxPos[i], src.vtxPos[i]));
      EXPECT_EQ(out.vtxColor[i].r, src.vtxColor[i].r);
      EXPECT_EQ(out.vtxUV[0][i].x, src.vtxUV[0][i].x);
    }
    for (int q = 0; q < 6; q++) EXPECT_EQ(out.quadFlag[q], q);
  }
}

TEST(Simplify, TinyIntensityRebuildsWithoutCollapsing) {
  // One quad: 2 triangles, 0.1 x 2 rounds to no removal, yet the result is rebuilt.
  MeshBase src;
  Make(src, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {}, {{0, 1, 2, 3}},
       MESH_VTX_UV0 | MESH_VTX_TANGENT | MESH_VTX_BINORMAL | MESH_VTX_DUP | MESH_QUAD_FLAG | MESH_EDGE_INDEX);
  for (int i = 0; i < 4; i++) src.vtxUV[0][i] = Vec2(src.vtxPos[i].x, src.vtxPos[i].z);
  src.edges = 0;
  SimplifySettings s = Aggressive();
  s.intensity = 0.1f;
  MeshBase out;
  src.simplify(s, &out);
  ExpectValid(out, "quad");
  ASSERT_EQ(out.tris, 2);
  EXPECT_EQ(out.vtxs, 4);  // welded again
  EXPECT_FALSE(out.componentMask() & (MESH_VTX_DUP | MESH_QUAD_ALL | MESH_EDGE_ALL | (MESH_TRI_ALL & ~MESH_TRI_INDEX)));
  // Split along q1-q3: (q0, q1, q3) and (q3, q1, q2).
  const Vec q[4] = {src.vtxPos[0], src.vtxPos[1], src.vtxPos[2], src.vtxPos[3]};
  const std::vector<Vec> t0 = Corners(out, 0), t1 = Corners(out, 1);
  EXPECT_TRUE(SamePosition(t0[0], q[0]) && SamePosition(t0[1], q[1]) && SamePosition(t0[2], q[3]));
  EXPECT_TRUE(SamePosition(t1[0], q[3]) && SamePosition(t1[1], q[1]) && SamePosition(t1[2], q[2]));
  // Tangents rebuilt from UV0 (u grows along +x).
  ASSERT_TRUE(out.vtxTan && out.vtxBin);
  for (int i = 0; i < out.vtxs; i++) {
    EXPECT_NEAR(out.vtxTan[i].x, 1, 1e-5) << i;
    EXPECT_NEAR(std::fabs(out.vtxBin[i].z), 1, 1e-5) << i;
  }
}

TEST(Simplify, ShortNormalsBecomeUp) {
  struct Case {
    Vec normal, expected;
  } cases[] = {
      {{0, 0, 0}, {0, 1, 0}},
      {{0.3f, 0, 0.3f}, {0, 1, 0}},  // length 0.42
      {{0.6f, 0, 0}, {0.6f, 0, 0}},  // 0.36 >= 0.25: kept as it is
      {{0, 0, -1}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    MeshBase src;
    Make(src, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}}, {}, MESH_VTX_NORMAL);
    for (int i = 0; i < 3; i++) src.vtxNrm[i] = c.normal;
    SimplifySettings s;
    s.intensity = 0.1f;
    MeshBase out;
    src.simplify(s, &out);
    ASSERT_EQ(out.vtxs, 3);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(SamePosition(out.vtxNrm[i], c.expected)) << c.normal.x << " " << i;
  }
}

TEST(Simplify, WeldDegenerateTrianglesAreDroppedUncounted) {
  // Two real triangles; one whose corners 1 and 2 weld (1e-6 apart); one of
  // zero area with three distinct corners, which stays.
  MeshBase src;
  Make(src, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {1, 0, 1.000001f}, {0.5f, 0, 0}},
       {{0, 2, 1}, {0, 3, 2}, {1, 2, 4}, {0, 5, 1}});
  SimplifySettings s = Aggressive();
  s.intensity = 0.1f;
  Simplify simp(s);
  simp.add(src, 0);
  EXPECT_EQ(simp.totalTris(), 4);
  simp.simplify();
  EXPECT_EQ(simp.totalTris(), 3);
  EXPECT_EQ(simp.currentTris(), 3);
  MeshBase out;
  simp.store(out, ~uint64_t(0));
  EXPECT_EQ(out.tris, 3);
  ExpectValid(out, "degenerate");
}

// --- Error limit ---

TEST(Simplify, MaxErrorZeroTakesOnlyFreeCollapses) {
  struct Case {
    const char* name;
    float (*height)(int, int);
    float max_error;
    bool reduces;
  } cases[] = {
      {"flat, max_error 0", Flat, 0, true},
      {"curved, max_error 0", [](int x, int z) { return float(x * x + 2 * z * z) * 0.1f; }, 0, false},
      {"curved, max_error 10", [](int x, int z) { return float(x * x + 2 * z * z) * 0.1f; }, 10, true},
  };
  for (const Case& c : cases) {
    MeshBase src;
    HeightGrid(src, 6, c.height);
    SimplifySettings s;
    s.intensity = 1;
    s.max_error = c.max_error;
    MeshBase out;
    src.simplify(s, &out);
    ExpectValid(out, c.name);
    if (c.reduces) {
      EXPECT_LT(out.tris, 72) << c.name;
    } else {
      EXPECT_EQ(out.tris, 72) << c.name;
    }
    if (c.height != Flat) continue;
    for (int i = 0; i < out.vtxs; i++) EXPECT_EQ(out.vtxPos[i].y, 0) << c.name;
  }
}

// On a flat grid every collapse costs 0, so only the order among equal costs
// (the edge queued or re-queued last goes first) decides what is left. The
// expected corners are those of that order as the simplifier has always
// taken it; a queue that breaks ties any other way leaves other corners.
TEST(Simplify, EqualCostsGoNewestFirst) {
  MeshBase src, out;
  HeightGrid(src, 4, Flat);
  SimplifySettings s;
  s.intensity = 0.5f;
  s.max_error = 0;
  src.simplify(s, &out);
  ExpectValid(out, "flat 4 x 4");
  EXPECT_EQ(out.tris, 16);
  std::set<std::pair<float, float>> left;  // (x, z)
  for (int i = 0; i < out.vtxs; i++) left.insert({out.vtxPos[i].x, out.vtxPos[i].z});
  const std::set<std::pair<float, float>> expected = {
      {0, 0}, {0, 3}, {0, 4}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 2}, {3, 3}, {3, 4}, {4, 0}, {4, 2}, {4, 3}, {4, 4},
  };
  EXPECT_EQ(left, expected);
}

// Edge costs are evaluated many at once in vector lanes; every lane count
// gives the scalar path's bits. The grid has flat parts (singular quadrics,
// left to the scalar path) beside curved ones, with and without locked borders.
TEST(Simplify, LanesGiveTheSameBits) {
  MeshBase src;
  HeightGrid(src, 24, [](int x, int z) {
    return x < 6 ? 0.f : 0.7f * std::sin(0.45f * float(x)) * std::cos(0.3f * float(z)) + 0.05f * float(x * z % 7);
  });
  for (bool keep_border : {false, true}) {
    SimplifySettings s;
    s.intensity = 0.7f;
    s.max_error = 1e30f;
    s.keep_border = keep_border;
    MeshBase out[3];
    const int lanes[3] = {1, 2, 4};
    for (int i = 0; i < 3; i++) {
      SimplifyLanes = lanes[i];
      src.simplify(s, &out[i]);
    }
    SimplifyLanes = 0;
    for (int i = 1; i < 3; i++) {
      SCOPED_TRACE(testing::Message() << "keep_border " << keep_border << ", " << lanes[i] << " lanes");
      ASSERT_EQ(out[i].vtxs, out[0].vtxs);
      ASSERT_EQ(out[i].tris, out[0].tris);
      EXPECT_EQ(std::memcmp(out[i].vtxPos, out[0].vtxPos, sizeof(Vec) * size_t(out[0].vtxs)), 0);
      EXPECT_EQ(std::memcmp(out[i].triInd, out[0].triInd, sizeof(VecI) * size_t(out[0].tris)), 0);
    }
  }
}

// A result of positions alone is written a vertex at a time, not as
// corners then welded: it must be what welding its corners leaves, also
// where it falls back to the weld (a NaN vertex, whose corners stay apart),
// in one mesh and by part.
TEST(Simplify, PositionsAloneAreWhatTheWeldLeaves) {
  auto expect_welded = [](const MeshBase& out, float eps, const char* what) {
    MeshBase corners(3 * out.tris, 0, out.tris, 0, MESH_VTX_POSITION);
    for (int t = 0; t < out.tris; t++) {
      for (int k = 0; k < 3; k++) corners.vtxPos[3 * t + k] = out.vtxPos[(&out.triInd[t].x)[k]];
      corners.triInd[t].set(3 * t, 3 * t + 1, 3 * t + 2);
    }
    corners.weldVtx(~uint64_t(0), eps, 0.9999995f);
    SCOPED_TRACE(what);
    EXPECT_EQ(out.componentMask(), corners.componentMask());
    ASSERT_EQ(out.vtxs, corners.vtxs);
    ASSERT_EQ(out.tris, corners.tris);
    EXPECT_EQ(std::memcmp(out.vtxPos, corners.vtxPos, sizeof(Vec) * size_t(out.vtxs)), 0);
    EXPECT_EQ(std::memcmp(out.triInd, corners.triInd, sizeof(VecI) * size_t(out.tris)), 0);
  };
  for (bool nan_vertex : {false, true}) {
    MeshBase src;
    HeightGrid(src, 12, [](int x, int z) { return 0.4f * std::sin(0.7f * float(x)) + 0.1f * float(z % 3); });
    if (nan_vertex) src.vtxPos[5 * 13 + 5].y = std::numeric_limits<float>::quiet_NaN();
    SimplifySettings s;
    s.intensity = 0.6f;
    s.max_error = 1e30f;
    MeshBase out;
    src.simplify(s, &out);
    EXPECT_GT(out.tris, 0);
    expect_welded(out, s.weld_pos_eps, nan_vertex ? "one mesh, a NaN vertex" : "one mesh");

    MeshLod lod;
    lod.parts.setNum(2);
    HeightGrid(lod.parts[0].base, 8, Flat);
    lod.parts[1].base.copy(src);
    lod.simplify(s);
    for (int p = 0; p < lod.parts.elms(); p++) expect_welded(lod.parts[p].base, s.weld_pos_eps, "a part");
  }
}

// --- Borders ---

TEST(Simplify, KeepBorderLocksBorderVertexes) {
  // 3 x 3 quads with a raised interior: every interior vertex may collapse
  // only onto a border vertex or another interior vertex; border vertexes
  // stay, bit for bit.
  MeshBase src;
  HeightGrid(src, 3, [](int x, int z) { return (x == 0 || z == 0 || x == 3 || z == 3) ? 0.f : 0.25f; });
  SimplifySettings s = Aggressive();
  s.keep_border = true;
  MeshBase out;
  src.simplify(s, &out);
  ExpectValid(out, "grid");
  EXPECT_LT(out.tris, 18);
  for (int z = 0; z <= 3; z++)
    for (int x = 0; x <= 3; x++) {
      const Vec& p = src.vtxPos[z * 4 + x];
      if (x == 0 || z == 0 || x == 3 || z == 3) {
        EXPECT_TRUE(HasPosition(out, p)) << x << "," << z;
      }
    }
  // Nothing moved off the border line: every vertex on it is a source vertex.
  for (int i = 0; i < out.vtxs; i++) {
    const Vec& p = out.vtxPos[i];
    if (p.x == 0 || p.z == 0 || p.x == 3 || p.z == 3) {
      EXPECT_TRUE(HasPosition(src, p)) << i;
    }
  }
}

TEST(Simplify, KeepBorderCollapsesOntoTheBorderVertex) {
  // One interior vertex in a fan of border vertexes: the only allowed
  // collapses move it onto one of them, so every result vertex is a source one.
  MeshBase src;
  HeightGrid(src, 2, [](int x, int z) { return x == 1 && z == 1 ? 0.3f : 0.f; });
  SimplifySettings s = Aggressive();
  s.keep_border = true;
  MeshBase out;
  src.simplify(s, &out);
  ExpectValid(out, "fan");
  EXPECT_LT(out.tris, 8);
  EXPECT_FALSE(HasPosition(out, src.vtxPos[4]));
  for (int i = 0; i < out.vtxs; i++) EXPECT_TRUE(HasPosition(src, out.vtxPos[i])) << i;
}

TEST(Simplify, BackToBackTrianglesMakeABorder) {
  struct Case {
    const char* name;
    std::initializer_list<VecI> tris;
    int kept;
  } cases[] = {
      // Every vertex of the pair is a border vertex: nothing may move.
      {"back to back", {{0, 1, 2}, {0, 2, 1}}, 2},
      // A closed tetrahedron has no border: it collapses.
      {"tetrahedron", {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {0, 2, 3}}, 0},
  };
  for (const Case& c : cases) {
    MeshBase src;
    Make(src, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0.2f, 1, 0.2f}}, c.tris);
    SimplifySettings s = Aggressive();
    s.keep_border = true;
    s.max_flip_angle = PI;
    MeshBase out;
    src.simplify(s, &out);
    ExpectValid(out, c.name);
    if (c.kept) {
      EXPECT_EQ(out.tris, c.kept) << c.name;
    } else {
      EXPECT_LT(out.tris, int(c.tris.size())) << c.name;
    }
  }
}

// --- Seams ---

namespace {

// Two flat quads side by side, x in [0, 2], z in [0, 1], as two meshes that
// meet at x = 1, which is a seam of the given kind (a group seam: the halves'
// components differ, so they fall into different material groups).
enum class SeamKind { Uv, Mirror, Group, None };

void SeamStrip(MeshBase (&halves)[2], SeamKind kind) {
  for (int h = 0; h < 2; h++) {
    MeshBase& half = halves[h];
    const uint64_t extra = kind == SeamKind::Group && h == 0 ? MESH_VTX_UV1 : 0;
    Make(half, {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {}, {{0, 1, 2, 3}}, MESH_VTX_UV0 | extra);
    for (int i = 0; i < 4; i++) {
      Vec& p = half.vtxPos[i];
      p.x += float(h);
      float u = p.x * 0.25f;
      if (kind == SeamKind::Uv && h == 1) u += 0.5f;
      if (kind == SeamKind::Mirror && h == 1) u = (2 - p.x) * 0.25f;
      half.vtxUV[0][i] = Vec2(u, p.z * 0.25f);
      if (extra) half.vtxUV[1][i] = Vec2(0, 0);
    }
  }
}

}  // namespace

TEST(Simplify, SeamsGetSeamPlanes) {
  // The middle vertexes may slide along the open border for free, unless a
  // seam plane (weight_seam) holds them on the seam line x = 1.
  struct Case {
    const char* name;
    SeamKind kind;
    float weight_seam;
    bool held;
  } cases[] = {
      {"uv", SeamKind::Uv, 1, true},           {"mirrored", SeamKind::Mirror, 1, true},
      {"group", SeamKind::Group, 1, true},     {"uv, weight 0", SeamKind::Uv, 0, false},
      {"mirrored, weight 0", SeamKind::Mirror, 0, false}, {"no seam", SeamKind::None, 1, false},
  };
  for (const Case& c : cases) {
    MeshBase halves[2];
    SeamStrip(halves, c.kind);
    SimplifySettings s;
    s.intensity = 1;
    s.max_error = 0;
    s.weight_seam = c.weight_seam;
    Simplify simp(s);
    simp.add(halves[0], 0);
    simp.add(halves[1], 0);
    simp.simplify();
    MeshBase out;
    simp.store(out, ~uint64_t(0));
    ExpectValid(out, c.name);
    if (c.held) {
      EXPECT_EQ(out.tris, 4) << c.name;
    } else {
      EXPECT_LT(out.tris, 4) << c.name;
    }
  }
}

namespace {

// Two flat n x n grids meeting along x = 0, each a mesh of its own with its
// own corners on the meeting line: the left at y = 0 over x <= 0, the right
// at y = 0 over x >= 0, or with `fold` standing up in the plane x = 0.
void TwoSheets(MeshBase& m, int n, bool fold) {
  MeshBase sheets[2];
  for (int h = 0; h < 2; h++) {
    MeshBase& g = sheets[h];
    HeightGrid(g, n, Flat, MESH_VTX_NORMAL | MESH_VTX_UV0);
    for (int i = 0; i < g.vtxs; i++) {
      Vec& p = g.vtxPos[i];
      const float a = p.x, b = p.z;  // along and across the meeting line
      if (h == 0) {
        p.set(-a, 0, b);
        g.vtxNrm[i].set(0, 1, 0);
        g.vtxUV[0][i] = Vec2(-p.x * 0.125f, b * 0.125f);
      } else if (fold) {
        p.set(0, a, b);
        g.vtxNrm[i].set(1, 0, 0);
        g.vtxUV[0][i] = Vec2(0.5f + a * 0.125f, b * 0.125f);
      } else {
        p.set(a, 0, b);
        g.vtxNrm[i].set(0, 1, 0);
        g.vtxUV[0][i] = Vec2(0.5f + a * 0.125f, b * 0.125f);
      }
    }
    if (h != 0) continue;
    g.reverse();  // mirrored positions: keep the faces up (reverse turns the normals too)
    for (int i = 0; i < g.vtxs; i++) g.vtxNrm[i].set(0, 1, 0);
  }
  const MeshBase* both[2] = {&sheets[0], &sheets[1]};
  m.combine(both, 2);
}

}  // namespace

TEST(Simplify, AttributeSetsStaySplitAtSeams) {
  // Every corner keeps the attribute set of its own side: the UV offset of
  // its sheet (u = |x| / 8 on the left, 0.5 + x / 8 on the right; interpolation
  // of that linear mapping reproduces it) and, over a fold, its sheet's normal.
  for (bool fold : {false, true}) {
    MeshBase src;
    TwoSheets(src, 6, fold);
    SimplifySettings s = Aggressive();
    s.intensity = 0.6f;
    s.max_flip_angle = PI;
    MeshBase out;
    src.simplify(s, &out);
    ExpectValid(out, fold ? "fold" : "flat");
    ASSERT_LT(out.tris, 144);
    ASSERT_TRUE(out.vtxUV[0] && out.vtxNrm);
    for (int t = 0; t < out.tris; t++) {
      const VecI& c = out.triInd[t];
      // The sheet a triangle lies on: any corner off the meeting line tells.
      int side = 0;
      for (int k = 0; k < 3; k++) {
        const Vec& p = out.vtxPos[(&c.x)[k]];
        if (p.x < -1e-4f) side = -1;
        if (p.x > 1e-4f || p.y > 1e-4f) side = 1;
      }
      ASSERT_NE(side, 0) << "triangle " << t << " lies on the meeting line";
      for (int k = 0; k < 3; k++) {
        const int v = (&c.x)[k];
        const Vec& p = out.vtxPos[v];
        const float along = side < 0 ? -p.x : fold ? p.y : p.x;
        const float u = side < 0 ? along * 0.125f : 0.5f + along * 0.125f;
        EXPECT_NEAR(out.vtxUV[0][v].x, u, 2e-3f) << (fold ? "fold" : "flat") << " triangle " << t << " corner " << k;
        const Vec n = side < 0 || !fold ? Vec(0, 1, 0) : Vec(1, 0, 0);
        EXPECT_GT(Dot(out.vtxNrm[v], n), 0.999f) << (fold ? "fold" : "flat") << " triangle " << t << " corner " << k;
      }
    }
  }
}

// --- Attribute limits ---

TEST(Simplify, ColorLimitKeepsADistinctVertex) {
  // A flat grid, white but for one red interior vertex: its collapse would
  // change the colour there by 1, beyond max_color 0.02.
  struct Case {
    float max_color;
    bool red_survives;
  } cases[] = {{0.02f, true}, {1, false}};
  for (const Case& c : cases) {
    MeshBase src;
    HeightGrid(src, 4, Flat, MESH_VTX_COLOR);
    for (int i = 0; i < src.vtxs; i++) src.vtxColor[i] = Color(255, 255, 255, 255);
    src.vtxColor[2 * 5 + 2] = Color(255, 0, 0, 255);
    SimplifySettings s = Aggressive();
    s.max_color = c.max_color;
    MeshBase out;
    src.simplify(s, &out);
    ExpectValid(out, "colour");
    EXPECT_LT(out.tris, 32);
    bool red = false;
    for (int i = 0; i < out.vtxs; i++) red |= out.vtxColor[i].g < 128;
    EXPECT_EQ(red, c.red_survives) << c.max_color;
    if (c.red_survives) {
      EXPECT_TRUE(HasPosition(out, src.vtxPos[2 * 5 + 2]));
    }
  }
}

// --- Parts ---

TEST(Simplify, PartWeightsAndFilteredParts) {
  struct Case {
    const char* name;
    std::vector<float> weights;
    uint8_t third_flags;
    std::vector<std::string> kept;
  } cases[] = {
      {"all", {}, 0, {"a", "b", "c"}},
      {"b weighs 0", {1, 0}, 0, {"a", "c"}},
      {"c filtered", {1, 1, 1}, MESH_PART_FILTER2, {"a", "b"}},
  };
  for (const Case& c : cases) {
    MeshLod lod;
    lod.create(3);
    const char* names[3] = {"a", "b", "c"};
    for (int p = 0; p < 3; p++) {
      HeightGrid(lod.parts[p].base, 3, [p](int x, int z) { return float(p * 10 + x * z) * 0.01f; });
      std::snprintf(lod.parts[p].name, sizeof(lod.parts[p].name), "%s", names[p]);
    }
    lod.parts[2].drawFlags = c.third_flags;
    MeshLod dest;
    SimplifySettings s;
    s.intensity = 0.1f;
    lod.simplify(s, &dest, CMemPtr<float>(c.weights.data(), int(c.weights.size())));
    std::vector<std::string> kept;
    for (int p = 0; p < dest.parts.elms(); p++) {
      kept.push_back(dest.parts[p].name);
      EXPECT_GT(dest.parts[p].base.tris, 0) << c.name;
    }
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(Simplify, MeshLevelsLeftWithoutPartsAreRemoved) {
  // Level parts with draw flag 0x02 are left out, so a level of only such
  // parts ends up empty and goes; the mesh empties when its last level does.
  struct Case {
    const char* name;
    std::vector<uint8_t> level_flags;  // one part per level
    int levels;
  } cases[] = {
      {"both kept", {0, 0}, 2},
      {"level 1 filtered", {0, MESH_PART_FILTER2}, 1},
      {"level 0 filtered", {MESH_PART_FILTER2, 0}, 1},
      {"all filtered", {MESH_PART_FILTER2, MESH_PART_FILTER2}, 0},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    mesh.create(1);
    mesh.setLods(int(c.level_flags.size()));
    for (int l = 0; l < mesh.levels(); l++) {
      MeshLod& lod = mesh.lod(l);
      if (l) lod.create(1);
      HeightGrid(lod.parts[0].base, 4 - l, [l](int x, int z) { return float(x * z + l) * 0.01f; });
      lod.parts[0].drawFlags = c.level_flags[size_t(l)];
      lod.setDist(float(l) * 10);
    }
    SimplifySettings s;
    s.intensity = 0.5f;
    mesh.simplify(s);
    if (!c.levels) {
      EXPECT_EQ(mesh.parts.elms(), 0) << c.name;
      EXPECT_EQ(mesh.lods.elms(), 0) << c.name;
      continue;
    }
    ASSERT_EQ(mesh.levels(), c.levels) << c.name;
    for (int l = 0; l < mesh.levels(); l++) {
      ASSERT_EQ(mesh.lod(l).parts.elms(), 1) << c.name << " level " << l;
      EXPECT_GT(mesh.lod(l).parts[0].base.tris, 0) << c.name;
    }
  }
}

// --- Bad input ends ---

TEST(Simplify, BadInputEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::initializer_list<Vec> pos;
    std::initializer_list<VecI> tris;
  } cases[] = {
      {"NaN positions", {{0, 0, 0}, {nan, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, nan, nan}},
       {{0, 2, 1}, {0, 3, 2}, {2, 4, 1}, {3, 4, 2}}},
      {"infinite positions", {{0, 0, 0}, {INFINITY, 0, 0}, {1, 0, 1}, {0, -INFINITY, 1}}, {{0, 2, 1}, {0, 3, 2}}},
      {"zero-area faces", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}}},
      {"non-manifold fan", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
       {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 1, 5}, {1, 0, 2}, {2, 3, 4}}},
      {"out-of-range corners", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}, {0, 7, 2}, {-1, 1, 2}}},
  };
  for (const Case& c : cases) {
    for (bool keep_border : {false, true}) {
      MeshBase src;
      Make(src, c.pos, c.tris, {}, MESH_VTX_NORMAL | MESH_VTX_UV0);
      for (int i = 0; i < src.vtxs; i++) src.vtxNrm[i].set(0, 1, 0), src.vtxUV[0][i] = Vec2(0, 0);
      SimplifySettings s = Aggressive();
      s.keep_border = keep_border;
      s.weight_normal = 1;
      MeshBase out;
      src.simplify(s, &out);
      ExpectValid(out, c.name);
      EXPECT_LE(out.tris, int(c.tris.size())) << c.name;
    }
  }
}

TEST(Simplify, StopFlagEndsTheRun) {
  MeshBase src;
  HeightGrid(src, 8, [](int x, int z) { return float(x * z) * 0.01f; });
  bool stop = true;
  SimplifySettings s = Aggressive();
  s.stop = &stop;
  Simplify simp(s);
  simp.add(src, 0);
  simp.simplify();
  EXPECT_EQ(simp.currentTris(), 128);
  stop = false;
  MeshBase out;
  src.simplify(s, &out);
  EXPECT_LT(out.tris, 128);
}

// --- Worker threads ---

namespace {

struct SimplifyStackRun {
  int tris = -1;
};

bool SimplifyOnThread(Thread& thread) {
  SimplifyStackRun& run = *static_cast<SimplifyStackRun*>(thread.user());
  MeshBase src;
  HeightGrid(src, 100, [](int x, int z) { return std::sin(float(x) * 0.3f) * std::cos(float(z) * 0.2f); },
       MESH_VTX_NORMAL | MESH_VTX_UV0 | MESH_VTX_COLOR | MESH_VTX_BONES | MESH_VTX_WEIGHTS);
  for (int i = 0; i < src.vtxs; i++) {
    src.vtxNrm[i].set(0, 1, 0);
    src.vtxUV[0][i] = Vec2(src.vtxPos[i].x * 0.01f, src.vtxPos[i].z * 0.01f);
    src.vtxColor[i] = Color(255, 255, 255, 255);
    src.vtxBones[i] = {uint16_t(i % 3), uint16_t(1 + i % 5), 0, 0};
    src.vtxWeights[i] = {200, 55, 0, 0};
  }
  SimplifySettings s;
  s.intensity = 0.75f;
  s.weight_uv = 1;
  s.weight_normal = 1;
  s.weight_skin = 1;
  MeshBase out;
  src.simplify(s, &out);
  run.tris = out.tris;
  return false;
}

}  // namespace

TEST(Simplify, RunsOnAnEngineThreadStack) {
  SimplifyStackRun run;
  Thread thread;
  ASSERT_TRUE(thread.create(SimplifyOnThread, &run, 0, false, "simplify"));
  ASSERT_TRUE(thread.wait(120000));
  EXPECT_GT(run.tris, 0);
  EXPECT_LT(run.tris, 20000);
}
