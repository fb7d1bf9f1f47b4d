#include "engine/math/cube_face.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace OV {
namespace {

Vec Unit(Vec v) {
  v.normalize();
  return v;
}

// --- Directions ---
TEST(CubeFaceDir, CornersAndCentresOfEveryFace) {
  constexpr int res = 64;
  for (int face = 0; face < CubeFaces; face++) {
    SCOPED_TRACE(face);
    // The centre is the face's axis.
    EXPECT_TRUE(Equal(CubeFaceDir(face, res, res / 2, res / 2), AxisDirs[face], 1e-6f));
    // Every corner lies on a cube corner: each component ±1.
    for (float x : {0.0f, float(res)})
      for (float y : {0.0f, float(res)}) {
        Vec d = CubeFaceDir(face, res, x, y);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(std::fabs(d[i]), 1, 1e-6f);
      }
  }
  EXPECT_EQ(CubeFaceDir(0, res, 0, 0), Vec(1, std::tan(-0.7853982f), std::tan(-0.7853982f)));
  EXPECT_EQ(CubeFaceDir(6, res, 1, 1), VecZero);
  EXPECT_EQ(CubeFaceDir(-1, res, 1, 1), VecZero);
}

// --- Wrapping ---
struct WrapCase {
  CubeFacePos in;
  int M;
  bool ok;
  CubeFacePos out;
};

TEST(CubeFaceWrap, MapsOffFacePointsOrClampsWithFalse) {
  constexpr int M = 16;
  const WrapCase cases[] = {
      {{5, 7, 0}, M, true, {5, 7, 0}},             // on the face: unchanged
      {{M, M, 3}, M, true, {M, M, 3}},             // corner still on the face
      {{M + 1, 4, 0}, M, true, {1, 4, 4}},         // +X past x = M onto +Z
      {{-1, 4, 4}, M, true, {M - 1, 4, 0}},        // and back
      {{-1, -1, 2}, M, false, {0, 0, 2}},          // off in both coordinates
      {{3 * M, 0, 0}, M, false, {M, 0, 0}},        // too far out
      {{2 * M, 3, 1}, M, true, {M, 3, 5}},         // farthest still mapped
      {{2 * M + 1, 3, 1}, M, false, {M, 3, 1}},
      {{-M, 3, 5}, M, true, {0, 3, 1}},
      {{-M - 1, 3, 5}, M, false, {0, 3, 5}},
      {{INT_MIN, 3, 0}, M, false, {0, 3, 0}},      // -x would overflow
      {{INT_MAX, INT_MIN, 0}, M, false, {M, 0, 0}},
      {{3, 4, 6}, M, false, {3, 4, 6}},            // no such face
      {{M + 1, 4, 0}, (1 << 30) + 1, false, {M + 1, 4, 0}},  // 2M beyond int
      {{1 << 30, 0, 2}, INT_MAX, false, {1 << 30, 0, 2}},
      {{5, 5, 0}, -1, false, {0, 0, 0}},
      {{(1 << 30) + 2, 5, 0}, 1 << 30, true, {2, 5, 4}},  // largest M still works
      {{0, -(1 << 30), 2}, 1 << 30, true, {0, 0, 5}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.in.x << ", " << c.in.y << ") face " << int(c.in.face) << " M " << c.M);
    CubeFacePos out{-7, -7, 9};
    EXPECT_EQ(CubeFaceWrap(out, c.in, c.M), c.ok);
    EXPECT_EQ(out.x, c.out.x);
    EXPECT_EQ(out.y, c.out.y);
    EXPECT_EQ(out.face, c.out.face);
  }
}

// For every edge of every face, walking one step off the edge lands one step
// inside the neighbour, and the neighbour's edge point under it is the same
// direction as the edge point it was stepped from.
TEST(CubeFaceWrap, StepsOffEveryEdgeLandOneStepIntoTheNeighbour) {
  constexpr int M = 8;
  struct Side {
    int dx, dy;
  };
  const Side sides[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (int face = 0; face < CubeFaces; face++)
    for (int s = 0; s < 4; s++)
      for (int t = 0; t <= M; t++) {
        const Side d = sides[s];
        // The edge point on this side, t along the edge.
        const int ex = d.dx < 0 ? 0 : (d.dx > 0 ? M : t), ey = d.dy < 0 ? 0 : (d.dy > 0 ? M : t);
        SCOPED_TRACE(testing::Message() << "face " << face << " side " << s << " edge point " << ex << "," << ey);
        CubeFacePos one, two;
        ASSERT_TRUE(CubeFaceWrap(one, {ex + d.dx, ey + d.dy, uint8_t(face)}, M));
        ASSERT_TRUE(CubeFaceWrap(two, {ex + 2 * d.dx, ey + 2 * d.dy, uint8_t(face)}, M));
        ASSERT_EQ(one.face, two.face);
        ASSERT_NE(int(one.face), face);
        // One step in, moving straight inwards.
        const int sx = two.x - one.x, sy = two.y - one.y;
        ASSERT_EQ(std::abs(sx) + std::abs(sy), 1);
        const int twinX = one.x - sx, twinY = one.y - sy;
        const bool onEdge = (sx != 0 && (twinX == 0 || twinX == M)) || (sy != 0 && (twinY == 0 || twinY == M));
        EXPECT_TRUE(onEdge) << twinX << "," << twinY;
        EXPECT_TRUE(Equal(Unit(CubeFaceDir(face, M, ex, ey)), Unit(CubeFaceDir(one.face, M, twinX, twinY)), 1e-6f));
        // The neighbour lies across the right edge of the cube.
        EXPECT_GT(Dot(AxisDirs[one.face], Unit(CubeFaceDir(face, M, ex + d.dx, ey + d.dy))), 0);
      }
}

// --- Frame maps ---
TEST(CubeFaceFrames, MapsAreInversesAndFaceZIsTheFaceAxis) {
  const Vec v(0.25f, -2, 3.5f);
  for (int face = 0; face < CubeFaces; face++) {
    SCOPED_TRACE(face);
    Vec cube, back;
    CubeFaceToCube(face, cube, v);
    CubeToCubeFace(face, back, cube);
    EXPECT_EQ(back, v);
    CubeToCubeFace(face, cube, v);
    CubeFaceToCube(face, back, cube);
    EXPECT_EQ(back, v);
    Vec axis;
    CubeFaceToCube(face, axis, Vec(0, 0, 1));
    EXPECT_EQ(axis, AxisDirs[face]);
    // Each map is a rotation: a right-handed frame stays right-handed.
    Vec x, y, z;
    CubeFaceToCube(face, x, Vec(1, 0, 0));
    CubeFaceToCube(face, y, Vec(0, 1, 0));
    CubeFaceToCube(face, z, Vec(0, 0, 1));
    EXPECT_EQ(Cross(x, y), z);
    // In place.
    Vec inPlace = v;
    CubeFaceToCube(face, inPlace, inPlace);
    CubeFaceToCube(face, cube, v);
    EXPECT_EQ(inPlace, cube);
  }
  Vec untouched(9, 9, 9);
  CubeFaceToCube(6, untouched, v);
  CubeToCubeFace(-1, untouched, v);
  EXPECT_EQ(untouched, Vec(9, 9, 9));
}

}  // namespace
}  // namespace OV
