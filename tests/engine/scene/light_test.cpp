// Light data: the constant matrices, the balls, the ordering of lights and
// the fade maps' first values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

}  // namespace
}  // namespace ovtest
