// Light data: the constant matrices, the balls, the ordering of lights and
// the fade maps' first values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/mesh/mesh_base.h"
#include "engine/scene/light.h"

namespace ovtest {
namespace {
using namespace OV;

TEST(Lights, CreateSetsBothMatricesExactly) {
  CreateLights();
  const float first[4][4] = {{0.25f, 0, 0, 0}, {0, -1.0f / 6, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  float second[4][4];
  std::copy(&first[0][0], &first[0][0] + 16, &second[0][0]);
  second[3][0] = 0.5f;
  second[3][1] = 1.0f / 3;
  for (int m = 0; m < 2; m++) {
    const Vec4* rows = &LightMatrix[m].x;
    const float(*want)[4] = m ? second : first;
    for (int r = 0; r < 4; r++) {
      const float got[4] = {rows[r].x, rows[r].y, rows[r].z, rows[r].w};
      for (int c = 0; c < 4; c++) EXPECT_EQ(got[c], want[r][c]) << "matrix " << m << " row " << r << " col " << c;
    }
  }
  EXPECT_NEAR(LightMatrix[0].y.y, -0.1666667f, 1e-7f);
  DelLights();
}

TEST(Lights, AddBallKeepsOnlyBallsWithARadius) {
  Balls.del();
  struct Case {
    float r;
    int index;
  } cases[] = {{0, -1}, {-1, -1}, {std::numeric_limits<float>::quiet_NaN(), -1}, {0.5f, 0}, {2, 1}, {1e-30f, 2}};
  for (const Case& c : cases) EXPECT_EQ(AddBall(Ball(c.r, Vec(1, 2, 3))), c.index) << c.r;
  ASSERT_EQ(Balls.elms(), 3);
  EXPECT_EQ(Balls[0].r, 0.5f);
  EXPECT_EQ(Balls[1].pos.y, 2);
  Balls.del();
}

TEST(Lights, FloatIndexOrdersAscendingWithNaNLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float a, b;
    int want;
  } cases[] = {{1, 2, -1}, {2, 1, 1}, {1.5f, 1.5f, 0}, {-0.0f, 0.0f, 0}, {nan, 1, 1}, {1, nan, -1}, {nan, nan, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(FloatIndex::Compare(FloatIndex{c.a, 0}, FloatIndex{c.b, 1}), c.want) << c.a << " vs " << c.b;
}

TEST(Lights, SortingDistancesWithNaNKeepsEveryEntry) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  LightDistances.del();
  const float keys[] = {3, nan, 1, nan, 2, 0.5f, nan, 7, -1, nan, 4, 6, nan, 5, 8, 9, nan, 2.5f, 10, nan};
  for (int i = 0; i < int(std::size(keys)); i++) LightDistances.add(FloatIndex{keys[i], i});
  LightDistances.sort(FloatIndex::Compare);
  ASSERT_EQ(LightDistances.elms(), int(std::size(keys)));
  std::vector<int> seen;
  int numbers = 0;
  for (int i = 0; i < LightDistances.elms(); i++) {
    seen.push_back(LightDistances[i].index);
    if (!std::isnan(LightDistances[i].key)) numbers = i + 1;
  }
  for (int i = 1; i < numbers; i++) EXPECT_LE(LightDistances[i - 1].key, LightDistances[i].key);
  for (int i = numbers; i < LightDistances.elms(); i++) EXPECT_TRUE(std::isnan(LightDistances[i].key)) << i;
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < int(seen.size()); i++) EXPECT_EQ(seen[i], i);
  DelLights();
  EXPECT_EQ(LightDistances.elms(), 0);
}

TEST(Lights, FadeEntriesStartAtOneUpToTheLimit) {
  LightFadeLimit[0] = 2;
  LightFade[0].del();
  EXPECT_EQ(LightFade[0].get(10), 1.0f);
  EXPECT_EQ(LightFade[0].get(20), 1.0f);
  EXPECT_EQ(LightFade[0].get(30), 0.0f);  // the third entry is over the limit
  LightFade[0].get(10) = 0.25f;
  EXPECT_EQ(LightFade[0].get(10), 0.25f);  // an existing entry keeps its value
  EXPECT_EQ(LightFade[0].elms(), 3);
  LightFade[0].del();
  LightFadeLimit[0] = 256;
}

// The outward unit normal of every face, triangles and quads alike (a quad
// by its first three corners), with a point of the face.
template <typename F>
void ForEachFace(const MeshBase& m, F f) {
  auto face = [&](const Vec& a, const Vec& b, const Vec& c) {
    Vec n = Cross(b - a, c - a);
    const float len = n.length();
    ASSERT_GT(len, 0) << "a degenerate face";
    n /= len;
    const Vec centre = (a + b + c) / 3;
    if (Dot(n, centre - Vec(0, 0, 0.5f)) < 0) n = -n;  // outward from a point inside both shapes
    f(n, a);
  };
  for (int i = 0; i < m.tris; i++) face(m.vtxPos[m.triInd[i].x], m.vtxPos[m.triInd[i].y], m.vtxPos[m.triInd[i].z]);
  for (int i = 0; i < m.quads; i++)
    face(m.vtxPos[m.quadInd[i].x], m.vtxPos[m.quadInd[i].y], m.vtxPos[m.quadInd[i].z]);
}

TEST(LightVolumes, TheBallsFacesLieAtLeastOneFromTheCentre) {
  MeshBase ball;
  ASSERT_TRUE(LightVolumeBase(LightVolume::BALL, ball));
  EXPECT_EQ(ball.tris, 20 * 9);  // resolution 2: three segments an edge
  float nearest = 2;
  for (int i = 0; i < ball.tris; i++) {
    const Vec a = ball.vtxPos[ball.triInd[i].x], b = ball.vtxPos[ball.triInd[i].y], c = ball.vtxPos[ball.triInd[i].z];
    Vec n = Cross(b - a, c - a);
    n /= n.length();
    const float d = std::fabs(Dot(n, a));
    nearest = std::min(nearest, d);
  }
  EXPECT_GE(nearest, 1 - 1e-6f);
  EXPECT_LT(nearest, 1.001f);  // and just so: the radius is the least that does it
  for (int i = 0; i < ball.vtxs; i++) EXPECT_NEAR(ball.vtxPos[i].length(), LightBallRadius, 1e-5f);
}

TEST(LightVolumes, TheConesSidesEncloseTheUnitConeAtEveryHeight) {
  MeshBase cone;
  ASSERT_TRUE(LightVolumeBase(LightVolume::CONE, cone));
  int sides = 0;
  float worst = -1;  // the largest excess of the unit cone over a side plane
  ForEachFace(cone, [&](const Vec& n, const Vec& on) {
    if (std::fabs(n.z) > 0.999f) {
      EXPECT_NEAR(on.z, 1, 1e-6f);  // the cap at distance 1
      return;
    }
    sides++;
    EXPECT_LT(n.z, 0);  // the sides lean out as the cone widens
    // The unit cone at height z is the circle of radius z: its farthest point
    // along the face normal sits at z (|n.xy| + n.z) beyond the apex's plane.
    worst = std::max(worst, std::sqrt(n.x * n.x + n.y * n.y) + n.z + Dot(n, -on));
  });
  EXPECT_EQ(sides, LightConeSides);
  EXPECT_LE(worst, 1e-5f);
  EXPECT_GT(worst, -1e-3f);  // tight: the 16-gon's sides touch the unit cone
  for (int i = 0; i < cone.vtxs; i++) {
    EXPECT_GE(cone.vtxPos[i].z, -1e-6f);
    EXPECT_LE(cone.vtxPos[i].z, 1 + 1e-6f);
  }
}

}  // namespace
}  // namespace ovtest
