// The cube blur: the cone widths down the chain, the faces a wide cone
// reaches, and the lookup that gives a value when no texel fits the cone.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/image/blur_cube.h"
#include "engine/image/image.h"

using namespace OV;

namespace {

Image Cube(int size, int mips, int type = IMAGE_F32_4) {
  Image cube;
  EXPECT_TRUE(cube.create(size, size, 1, type, IMAGE_SOFT_CUBE, mips));
  return cube;
}

// Writes mip 0 only, so the lower mips have to come from updateMipMaps or from a blur pass.
void FillFace(Image& cube, int face, const Vec4& c) {
  cube.lock(LOCK_WRITE, 0, face);
  for (int y = 0; y < cube.lockSize.y; y++)
    for (int x = 0; x < cube.lockSize.x; x++) cube.setColorVec(x, y, c);
  cube.unlock();
}

Vec4 At(Image& img, int m, int f, int x, int y) {
  img.lockRead(m, f);
  Vec4 c = img.colorF(x, y);
  img.unlock();
  return c;
}

}  // namespace

TEST(CubeBlur, TwoMipsBlurWithAHalfTurnCone) {
  Image cube = Cube(4, 2);
  for (int f = 0; f < 6; f++) FillFace(cube, f, f == 0 ? Vec4(1, 1, 1, 1) : Vec4(0, 0, 0, 1));
  // The blur writes mip 1 of the cube it is called on, so the reference result needs a second cube
  // with the same faces.
  Image by_hand = Cube(4, 2);
  for (int f = 0; f < 6; f++) FillFace(by_hand, f, f == 0 ? Vec4(1, 1, 1, 1) : Vec4(0, 0, 0, 1));
  ASSERT_TRUE(cube.blurCubeMips());
  // A cone of pi radians is what blurCubeMips must pick for the last step of a two-mip chain; both
  // cubes have to agree at each texel of mip 1.
  ASSERT_TRUE(BlurCubePass(by_hand, 0, by_hand, 1, 3.14159265f, nullptr));
  for (int f = 0; f < 6; f++)
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 2; x++) EXPECT_NEAR(At(cube, 1, f, x, y).x, At(by_hand, 1, f, x, y).x, 1e-5f);
  // Every face contributes: the face opposite the bright one is lit too, less than the bright face itself.
  float bright = At(cube, 1, 0, 0, 0).x, opposite = At(cube, 1, 1, 0, 0).x;
  EXPECT_GT(opposite, 0);
  EXPECT_GT(bright, opposite);
  EXPECT_LT(bright, 1);
}

TEST(CubeBlur, UniformCubeStaysUniform) {
  Image cube = Cube(16, 0);
  for (int f = 0; f < 6; f++) FillFace(cube, f, Vec4(0.25f, 0.5f, 0.75f, 1));
  cube.updateMipMaps();
  ASSERT_TRUE(cube.blurCubeMips());
  // Mip 0 is the input, so the check starts at mip 1. An average of equal colours gives that
  // colour back only if its weights add up to one, which a single texel shows.
  for (int m = 1; m < cube.mips; m++)
    for (int f = 0; f < 6; f++) {
      Vec4 c = At(cube, m, f, 0, 0);
      EXPECT_NEAR(c.x, 0.25f, 1e-4f) << m << " " << f;
      EXPECT_NEAR(c.z, 0.75f, 1e-4f) << m << " " << f;
    }
}

TEST(CubeBlur, NarrowConeFallsBackToTheFilteredLookup) {
  Image cube = Cube(2, 2);
  cube.lock(LOCK_WRITE, 0, 3);
  cube.setColorVec(0, 0, Vec4(1, 0, 0, 1));
  cube.setColorVec(1, 0, Vec4(0, 1, 0, 1));
  cube.setColorVec(0, 1, Vec4(0, 0, 1, 1));
  cube.setColorVec(1, 1, Vec4(1, 1, 1, 1));
  cube.unlock();
  // The one texel of mip 1 looks through the face centre, the corner where the four texels of mip
  // 0 meet, so their centres all lie far outside a cone of 1e-4 radians.
  ASSERT_TRUE(BlurCubePass(cube, 0, cube, 1, 1e-4f, nullptr));
  Vec4 c = At(cube, 1, 3, 0, 0);  // no texel centre within the cone: the average of the face
  // Red is 1 in texels (0, 0) and (1, 1) and 0 in the other two, so the average is 2 / 4 = 0.5;
  // green and blue are also 1 in two texels each.
  EXPECT_NEAR(c.x, 0.5f, 1e-5f);
  EXPECT_NEAR(c.y, 0.5f, 1e-5f);
  EXPECT_NEAR(c.z, 0.5f, 1e-5f);
}

TEST(CubeBlur, OtherImagesAreLeftAlone) {
  Image flat;
  ASSERT_TRUE(flat.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0));
  // Nothing to blur counts as success: a flat image here, a cube without lower mips below.
  EXPECT_TRUE(flat.blurCubeMips());
  Image one = Cube(4, 1);
  EXPECT_TRUE(one.blurCubeMips());
  Image bytes = Cube(8, 0, IMAGE_R8G8B8A8_SRGB);
  for (int f = 0; f < 6; f++) FillFace(bytes, f, Vec4(0.5f, 0.5f, 0.5f, 1));
  bytes.updateMipMaps();
  ASSERT_TRUE(bytes.blurCubeMips());
  EXPECT_EQ(bytes.type, IMAGE_R8G8B8A8_SRGB);
  bytes.lockRead(2, 4);
  EXPECT_NEAR(bytes.getColor(0, 0).r, 128, 1);
  bytes.unlock();
}

TEST(CubeBlur, FlatImageToBlurredCube) {
  Image strip;
  // 384 x 64 is six square columns of 64, one for each face, and the white pixels with x below 64
  // fill the first column.
  ASSERT_TRUE(strip.create(384, 64, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  strip.lock(LOCK_WRITE);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 384; x++) strip.setColor(x, y, x < 64 ? Color(255, 255, 255, 255) : Color(0, 0, 0, 255));
  strip.unlock();
  Image cube;
  ASSERT_TRUE(strip.copy(cube, -1, -1, -1, -1, IMAGE_SOFT_CUBE, 0, FILTER_BEST, IC_BLUR_CUBE_MIPS));
  EXPECT_EQ(cube.mips, 7);
  EXPECT_EQ(cube.type, IMAGE_R8G8B8A8);
  cube.lockRead(3, 1);  // -X, the white column, seen through a wide cone
  int lit = cube.getColor(4, 4).r;
  cube.unlock();
  // Mip 3 is 8 x 8, so (4, 4) lies next to the face centre. Face 0 is +X, opposite the white face,
  // and must come out darker.
  cube.lockRead(3, 0);
  int far = cube.getColor(4, 4).r;
  cube.unlock();
  EXPECT_GT(lit, far);
  EXPECT_GT(lit, 0);
  EXPECT_LT(lit, 255);

  Image back;
  ASSERT_TRUE(cube.copy(back, -1, -1, -1, -1, IMAGE_SOFT));
  EXPECT_EQ(back.size, VecI(384, 64, 1));
  EXPECT_EQ(back.mips, 1);
}

TEST(CubeBlur, CopyIntoANonSquareCubeFails) {
  Image cube = Cube(16, 0);
  for (int f = 0; f < 6; f++) FillFace(cube, f, Vec4(0.25f, 0.5f, 0.75f, 1));
  Image dest;
  // Cube faces have to be square, so both sizes are refused and dest stays empty.
  for (VecI size : {VecI(1024, 4, 1), VecI(4, 64, 1)}) {
    SCOPED_TRACE(size.x);
    EXPECT_FALSE(cube.copy(dest, size.x, size.y, -1, -1, IMAGE_SOFT_CUBE, 0, FILTER_BEST, IC_BLUR_CUBE_MIPS));
    EXPECT_FALSE(dest.is());
  }
}
