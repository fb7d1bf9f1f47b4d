// Face and vertex normals, tangents, planar UVs, transforms and reversal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/engine/mesh/mesh_fixture.h"

using namespace OV;
using ov_test::Make;

namespace {

// These tests build small meshes by hand, run an operation on them and compare the arrays with
// values that can be worked out on paper. The path is mostly the same: Make fills positions and
// faces, further components are written straight into the arrays, and the operation under test
// reads them back. Normals have to be in place before tangents are made, since the tangent frame
// is built around them. ExpectVec checks each component against eps and prints its label on a
// mismatch.
void ExpectVec(const Vec& a, const Vec& b, const char* what, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

}  // namespace

TEST(Normals, FaceNormalAndReverse) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  m.setFaceNormals();
  ExpectVec(m.triNrm[0], Vec(0, 0, 1), "face normal");
  // Vertex normals are made before the reversal so that it has both kinds to flip; corners 0 and 2
  // swap while corner 1 stays.
  m.setNormalsAreaWeighted();
  m.reverse();
  EXPECT_EQ(m.triInd[0], VecI(2, 1, 0));
  ExpectVec(m.triNrm[0], Vec(0, 0, -1), "reversed face");
  ExpectVec(m.vtxNrm[1], Vec(0, 0, -1), "reversed vertex");
}

TEST(Normals, QuadFaceNormalFromCorners013) {
  MeshBase m;
  // Corner 2 is lifted to z = 5, so the quad is not flat. The normal uses only the edges from
  // corner 0 to corners 1 and 3: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
  Make(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 5}, {0, 1, 0}}, {}, {{0, 1, 2, 3}});
  m.setFaceNormals();
  ExpectVec(m.quadNrm[0], Vec(0, 0, 1), "corner 2 plays no part");
  m.reverse();
  EXPECT_EQ(m.quadInd[0], VecI4(2, 1, 0, 3));
}

TEST(Normals, DegenerateTriangle) {
  MeshBase m;
  // The three points lie on one line, so the cross product is zero and gives no direction. The two
  // weightings differ here: one substitutes (0, 1, 0), the other leaves zero.
  Make(m, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}});
  m.setNormalsAreaWeighted();
  for (int i = 0; i < 3; i++) ExpectVec(m.vtxNrm[i], Vec(0, 1, 0), "area: zero becomes up");
  m.setNormalsAngleWeighted();
  for (int i = 0; i < 3; i++) ExpectVec(m.vtxNrm[i], Vec(0, 0, 0), "angle: zero stays");
}

TEST(Normals, WeightingAcrossDuplicateGroups) {
  // A right-angled corner: one large triangle in z = 0 and a small one in x = 0
  // sharing vertex 0, which is split in two duplicates.
  MeshBase m;
  Make(m, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}, {3, 4, 5}});
  m.include(MESH_VTX_DUP);
  // An entry equal to its own index makes a vertex stand alone. Pointing vertex 3 at 0 then joins
  // the two corners into one group, whose faces are summed together.
  for (int i = 0; i < 6; i++) m.vtxDup[i] = i;
  m.vtxDup[3] = 0;
  m.setNormalsAreaWeighted();
  // Cross products: (0, 0, 16) and (1, 0, 0): area weighting leans to +z.
  Vec area = Vec(1, 0, 16);
  area.normalize();
  ExpectVec(m.vtxNrm[0], area, "area-weighted");
  ExpectVec(m.vtxNrm[3], area, "copied to the duplicate");
  m.setNormalsAngleWeighted();
  // Both corners are right angles: equal weights.
  Vec angle = Vec(1, 0, 1);
  angle.normalize();
  ExpectVec(m.vtxNrm[0], angle, "angle-weighted");
  ExpectVec(m.vtxNrm[3], angle, "copied to the duplicate");
  // Vertex 1 belongs to the large triangle alone, so the weighting cannot change its direction.
  ExpectVec(m.vtxNrm[1], Vec(0, 0, 1), "a single face");
}

TEST(Normals, NaNPositionsDoNotCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MeshBase m;
  // Only vertex 0 is NaN, but it enters both edges of the face, so the face's cross product is NaN
  // and spoils the sums of the finite vertexes 1 and 2 too.
  Make(m, {{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, MESH_VTX_UV0);
  m.setNormalsAreaWeighted();
  ExpectVec(m.vtxNrm[1], Vec(0, 1, 0), "NaN sum becomes the fallback");
  m.setNormalsAngleWeighted();
  m.setTangents();
  EXPECT_EQ(m.vtxDup, nullptr);
}

TEST(Tangents, FollowUAndV) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{0, 1, 2}}, {}, MESH_VTX_UV0 | MESH_VTX_NORMAL);
  const Vec2 uv[3] = {{0, 0}, {1, 0}, {0, 1}};
  // u grows by 1 over 2 units of x and v by 1 over 3 units of y, so unit results also show that
  // the UV stretch is normalised away.
  for (int i = 0; i < 3; i++) m.vtxUV[0][i] = uv[i], m.vtxNrm[i].set(0, 0, 1);
  m.setTangents();
  for (int i = 0; i < 3; i++) {
    ExpectVec(m.vtxTan[i], Vec(1, 0, 0), "tangent along +u");
    ExpectVec(m.vtxBin[i], Vec(0, 1, 0), "binormal along +v");
  }
  EXPECT_EQ(m.vtxDup, nullptr) << "the duplicate map is dropped";
}

TEST(Tangents, CollinearUVsGivePerpendicularFallback) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, MESH_VTX_UV0 | MESH_VTX_NORMAL);
  // The UVs (0, 0), (1, 1), (2, 2) span no area (1 * 2 - 1 * 2 = 0), so no tangent can be solved
  // from them. The checks therefore ask for a valid frame, not for one particular direction.
  for (int i = 0; i < 3; i++) m.vtxUV[0][i].set(float(i), float(i)), m.vtxNrm[i].set(0, 0, 1);
  m.setTangents();
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(Dot(m.vtxTan[i], m.vtxNrm[i]), 0, 1e-6);
    EXPECT_NEAR(m.vtxTan[i].length(), 1, 1e-6);
    ExpectVec(m.vtxBin[i], Cross(m.vtxNrm[i], m.vtxTan[i]), "cross(normal, tangent)");
  }
}

TEST(Tangents, SharedAcrossVertexesDifferingInColourOnly) {
  // A quad of two triangles whose vertex 1 is split in two copies that differ
  // only in colour; each copy is used by one triangle with a different UV frame.
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}, {0, 4, 3}}, {},
       MESH_VTX_UV0 | MESH_VTX_NORMAL | MESH_VTX_COLOR);
  const Vec2 uv[5] = {{0, 0}, {1, 0}, {1, 1}, {0, 2}, {1, 0}};
  for (int i = 0; i < 5; i++) m.vtxUV[0][i] = uv[i], m.vtxNrm[i].set(0, 0, 1), m.vtxColor[i] = Color(0, 0, 0);
  m.vtxColor[4] = Color(255, 0, 0);
  m.setTangents();
  ExpectVec(m.vtxTan[1], m.vtxTan[4], "same tangent");
  ExpectVec(m.vtxBin[1], m.vtxBin[4], "same binormal");
}

TEST(UVFromXY, PlanarAndOutOfRangeSet) {
  MeshBase m;
  Make(m, {{2, 4, 0}}, {});
  // Set 4 is past the last UV set, so the call must add no component.
  m.setUVFromXY(4, 1);
  EXPECT_EQ(m.componentMask(), MESH_VTX_POSITION);
  m.setUVFromXY(2, 0.5f);
  // u is 2 * 0.5 = 1, while v is flipped: 1 - 4 * 0.5 = -1.
  EXPECT_EQ(m.vtxUV[2][0], Vec2(1, -1));
}

TEST(Transform, MovesPointsAndTurnsDirections) {
  MeshBase m;
  Make(m, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 2}}, {},
       MESH_VTX_NORMAL | MESH_VTX_TANGENT | MESH_VTX_POSITION2 | MESH_TRI_NORMAL);
  for (int i = 0; i < 3; i++) m.vtxNrm[i].set(0, 0, 1), m.vtxTan[i].set(1, 0, 0), m.vtxPos2[i] = m.vtxPos[i];
  m.triNrm[0].set(0, 0, 1);
  Matrix mat;
  mat.x.set(0, 2, 0);  // x -> 2y
  mat.y.set(-2, 0, 0);
  mat.z.set(0, 0, 3);
  mat.pos.set(10, 0, 0);
  // Points take the rotation, scale and offset: (1, 0, 0) becomes (0, 2, 0) and then (10, 2, 0).
  // Directions skip the offset and return to unit length, so (0, 0, 1) goes through (0, 0, 3) and
  // ends unchanged.
  m.transform(mat, true);
  ExpectVec(m.vtxPos[0], Vec(10, 2, 0), "point");
  ExpectVec(m.vtxPos2[1], Vec(8, 0, 0), "second position");
  ExpectVec(m.vtxNrm[0], Vec(0, 0, 1), "normal renormalised");
  ExpectVec(m.vtxTan[0], Vec(0, 1, 0), "tangent");
  ExpectVec(m.triNrm[0], Vec(0, 0, 1), "face normal");
  // The scale comes before the move: z is 0 * 3 + 1 = 1, where the other order would give 3.
  m.scaleMove(Vec(1, 2, 3), Vec(0, 0, 1));
  ExpectVec(m.vtxPos[0], Vec(10, 4, 1), "scale and move");
  ExpectVec(m.vtxNrm[0], Vec(0, 0, 1), "directions left");
}

TEST(Reverse, EdgesAndMissingBinormals) {
  MeshBase m;
  Make(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}, MESH_VTX_TANGENT | MESH_VTX_UV0 | MESH_VTX_NORMAL);
  m.edges = 1;
  m.include(MESH_EDGE_INDEX | MESH_EDGE_NORMAL | MESH_EDGE_FLAG);
  m.edgeInd[0].set(0, 1);
  m.edgeNrm[0].set(0, 1, 0);
  m.edgeFlag[0] = 2;
  // UVs and normals are filled because the rebuild of tangents and binormals inside reverse needs
  // them.
  for (int i = 0; i < 3; i++) m.vtxUV[0][i].set(m.vtxPos[i].x, m.vtxPos[i].y), m.vtxNrm[i].set(0, 0, 1);
  m.reverse();
  EXPECT_EQ(m.edgeInd[0], VecI2(1, 0));
  EXPECT_EQ(m.edgeNrm[0], Vec(0, 1, 0)) << "kept while the mesh has edge flags";
  ASSERT_NE(m.vtxBin, nullptr) << "tangents without binormals are rebuilt";
}
