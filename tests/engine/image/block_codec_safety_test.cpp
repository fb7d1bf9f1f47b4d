// Random bytes as block data of every compressed type at odd sizes, decoded
// whole and texel by texel: the decoders stay inside each level (ASan and
// UBSan watch) and every conversion ends with an image of the wished size.
#include <gtest/gtest.h>

#include <random>

#include "engine/image/image.h"

using namespace OV;

TEST(BlockCodecSafety, RandomBlocksAtOddSizes) {
  std::mt19937 rng(1307);
  const VecI sizes[] = {{1, 1, 1}, {3, 5, 1}, {13, 7, 1}, {7, 13, 1}, {9, 2, 1}, {4, 4, 1}};
  for (int type = 1; type < IMAGE_TYPE_NUM; type++) {
    if (!ImageTI(type).compressed) continue;
    for (const VecI& s : sizes) {
      SCOPED_TRACE(std::string(ImageTI(type).name) + " " + std::to_string(s.x) + "x" + std::to_string(s.y));
      Image img;
      ASSERT_TRUE(img.create(s.x, s.y, 1, type, IMAGE_SOFT, 0, false));
      for (int m = 0; m < img.mips; m++) {
        ASSERT_TRUE(img.lock(LOCK_WRITE, m));
        for (uint32_t i = 0; i < uint32_t(img.pitch) * img.softBlocksY(m); i++) img.lockData[i] = uint8_t(rng());
        img.unlock();
      }
      for (int out : {IMAGE_R8G8B8A8, IMAGE_F32_4, IMAGE_R8G8B8A8_SRGB}) {
        Image dest;
        ASSERT_TRUE(img.copy(dest, -1, -1, -1, out, IMAGE_SOFT, -1));
        EXPECT_EQ(dest.size, s);
        EXPECT_EQ(dest.mips, img.mips);
      }
      ASSERT_TRUE(img.lockRead());
      for (int y = -1; y <= s.y; y++)
        for (int x = -1; x <= s.x; x++) {
          img.getColor(x, y);
          img.colorF(x, y);
        }
      img.unlock();
    }
  }
}
