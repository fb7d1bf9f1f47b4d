// Mip extraction and injection, halving, clearing, crop, mirrors, quarter
// turns and the filling of fully transparent pixels.
#include <gtest/gtest.h>

#include "engine/image/image.h"
#include "tests/engine/image/test_images.h"

using namespace OV;

namespace {

// A w x h R8G8B8A8 image whose pixel (x, y) is (x, y, 0, 255).
Image Ramp(int w, int h, int mips = 1, int type = IMAGE_R8G8B8A8) {
  // Each pixel's colour records its own position, so after a move the colour found at a spot tells
  // which source pixel landed there. With mips = 0 the image gets its full chain: 4 x 2 gives 4 x
  // 2, 2 x 1 and 1 x 1, three levels.
  Image img;
  EXPECT_TRUE(img.create(w, h, 1, type, IMAGE_SOFT, mips));
  img.lock(LOCK_WRITE);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) img.setColor(x, y, Color(uint8_t(x), uint8_t(y), 0, 255));
  img.unlock();
  return img;
}

using ov_test::At;

}  // namespace

// The 8 x 4 source has levels 0 to 3 (8 x 4, 4 x 2, 2 x 1, 1 x 1), so level 4 is the first one out
// of range.
TEST(ImageMips, ExtractAndInject) {
  Image img = Ramp(8, 4, 0);
  Image out = Ramp(2, 2);
  EXPECT_FALSE(img.extractMipMap(out, -1, 4));
  EXPECT_EQ(out.size, VecI(2, 2, 1));  // left as it was
  ASSERT_TRUE(img.extractMipMap(out, IMAGE_F32_4, 1));
  EXPECT_EQ(out.size, VecI(4, 2, 1));
  EXPECT_EQ(out.hwType, IMAGE_F32_4);
  EXPECT_EQ(out.mode, IMAGE_SOFT);

  // The patch is the single pixel (0, 0, 0, 255), so once stretched, both pixels of level 2 must
  // have that colour.
  Image patch = Ramp(1, 1);
  ASSERT_TRUE(img.injectMipMap(patch, 2));  // resized to the mip's 2 x 1
  EXPECT_EQ(At(img, 1, 0, 2), Color(0, 0, 0, 255));
  EXPECT_FALSE(img.injectMipMap(patch, 9));
}

TEST(ImageMips, DownSampleAndClear) {
  Image img = Ramp(8, 2, 2);
  ASSERT_TRUE(img.downSample(FILTER_LINEAR));
  EXPECT_EQ(img.size, VecI(4, 1, 1));
  EXPECT_EQ(img.mips, 2);
  ASSERT_TRUE(img.clear());
  EXPECT_EQ(At(img, 3, 0), Color(0, 0, 0, 0));
  // A 1 x 1 image cannot get smaller; the call still succeeds and keeps the size.
  Image one = Ramp(1, 1);
  EXPECT_TRUE(one.downSample());
  EXPECT_EQ(one.size, VecI(1, 1, 1));
}

TEST(ImageTransform, MirrorsAndTurns) {
  struct Case {
    bool (Image::*op)();
    int w, h;  // result size
    int x, y;  // where the source's top-right pixel (3, 0) ends up
  };
  // The source is 4 x 2. A left turn brings its top-right corner to the top left of the 2 x 4
  // result, a right turn to the bottom right (1, 3).
  const Case cases[] = {
      {&Image::mirrorX, 4, 2, 0, 0},   {&Image::mirrorY, 4, 2, 3, 1},    {&Image::rotate180, 4, 2, 0, 1},
      {&Image::rotateLeft, 2, 4, 0, 0}, {&Image::rotateRight, 2, 4, 1, 3},
  };
  for (const Case& c : cases) {
    Image img = Ramp(4, 2, 0);
    ASSERT_TRUE((img.*c.op)());
    EXPECT_EQ(img.size, VecI(c.w, c.h, 1));
    EXPECT_EQ(img.mips, 3);
    EXPECT_EQ(At(img, c.x, c.y), Color(3, 0, 0, 255)) << c.w << " " << c.x << "," << c.y;
  }
  Image f = Ramp(3, 1, 1, IMAGE_F32_4);
  ASSERT_TRUE(f.mirrorX());
  EXPECT_EQ(At(f, 0, 0), Color(2, 0, 0, 255));
}

TEST(ImageTransform, CropWithAndWithoutFill) {
  Image img = Ramp(4, 4);
  Image out;
  Color fill(9, 9, 9, 9);
  // Only source pixels 2 and 3 exist on each axis, so output 0 and 1 are copied, while output 2
  // and 3 lie outside and take the fill.
  ASSERT_TRUE(img.crop(out, 2, 2, 4, 4, &fill));
  EXPECT_EQ(out.size, VecI(4, 4, 1));
  EXPECT_EQ(At(out, 0, 0), Color(2, 2, 0, 255));
  EXPECT_EQ(At(out, 1, 1), Color(3, 3, 0, 255));
  EXPECT_EQ(At(out, 2, 0), fill);
  EXPECT_EQ(At(out, 0, 3), fill);
  ASSERT_TRUE(img.crop(out, 2, 2, 4, 4));
  EXPECT_EQ(At(out, 3, 3), Color(0, 0, 0, 0));  // left as created
  // Source and target are the same image here. Starting at x = -1, output pixel 1 is source pixel
  // 0.
  ASSERT_TRUE(img.crop(img, -1, 0, 2, 1));
  EXPECT_EQ(img.size, VecI(2, 1, 1));
  EXPECT_EQ(At(img, 1, 0), Color(0, 0, 0, 255));
  // A zero width is no error: the call succeeds and leaves an empty image.
  ASSERT_TRUE(img.crop(out, 0, 0, 0, 3));
  EXPECT_FALSE(out.is());
}

TEST(ImageTransform, FillTransparentTakesTheSurroundings) {
  Image img;
  ASSERT_TRUE(img.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  img.lock(LOCK_WRITE);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) img.setColor(x, y, x < 4 ? Color(200, 10, 10, 0) : Color(10, 200, 10, 128));
  img.unlock();
  ASSERT_TRUE(img.fillTransparent());
  // Pixel (0, 3) lies four columns from the nearest visible one, so the colour has to spread
  // across the whole clear half, not just its edge.
  Color opaque = At(img, 6, 3), clear = At(img, 0, 3);
  EXPECT_EQ(opaque, Color(10, 200, 10, 128));  // alpha above 0: unchanged
  EXPECT_EQ(clear.a, 0);
  EXPECT_GT(clear.g, 150);  // the colour of the visible part
  EXPECT_LT(clear.r, 50);
  Image rgb = Ramp(4, 4, 1, IMAGE_R8G8B8);
  EXPECT_TRUE(rgb.fillTransparent());  // no alpha: nothing to do
  EXPECT_EQ(At(rgb, 3, 3), Color(3, 3, 0, 255));
}
