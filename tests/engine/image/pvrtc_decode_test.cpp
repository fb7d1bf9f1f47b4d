// PVRTC decoding by hand-made words from the published format: solid words,
// the modulation modes of 4 and 2 bpp, the Morton order and the wrap at the
// edges, and the padded path of a size that is no power of two.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/image/image.h"
#include "engine/image/pvrtc_codec.h"
#include "picture_tools.h"
#include "tests/engine/image/test_images.h"

using namespace OV;
using namespace ov_test;

namespace {

// Colour halves: A opaque red (5:5:4 with bit 15), B opaque green (5:5:5 with bit 31).
constexpr uint32_t RedA = 0x8000 | 31 << 10, GreenB = 0x80000000u | 31u << 21, BlueA = 0x8000 | 0x1E;

// An image of the type whose every word (Morton order) is given by word(index).
template <typename F> Image Words(int w, int h, int type, F word) {
  Image img;
  EXPECT_TRUE(img.create(w, h, 1, type, IMAGE_SOFT, 1));
  img.lock(LOCK_WRITE);
  for (uint32_t i = 0; i < img.pitch2 / 8; i++) {
    uint64_t v = word(i);
    std::memcpy(img.lockData + i * 8, &v, 8);
  }
  img.unlock();
  return img;
}

uint64_t Word(uint32_t modulation, uint32_t colour) { return uint64_t(colour) << 32 | modulation; }


}  // namespace

TEST(PvrtcDecode, FourBppModulation) {
  struct Case {
    const char* name;
    uint32_t modulation, mode;
    Color expect;
  } cases[] = {
      {"weight 0: colour A", 0x00000000, 0, {255, 0, 0, 255}},
      {"value 2: weight 5", 0xAAAAAAAA, 0, {95, 159, 0, 255}},
      {"value 3: colour B", 0xFFFFFFFF, 0, {0, 255, 0, 255}},
      {"punch-through value 1: the even mix", 0x55555555, 1, {127, 127, 0, 255}},
      {"punch-through value 2: transparent", 0xAAAAAAAA, 1, {127, 127, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image src = Words(16, 16, IMAGE_PVRTC1_4, [&](uint32_t) { return Word(c.modulation, GreenB | RedA | c.mode); });
    Image dest;
    ASSERT_TRUE(DecompressPVRTC(src, dest, 1));
    EXPECT_EQ(dest.type, IMAGE_R8G8B8A8);
    EXPECT_EQ(At(dest, 0, 0), c.expect);
    EXPECT_EQ(At(dest, 9, 14), c.expect);
  }
}

TEST(PvrtcDecode, MortonOrderAndWrap) {
  // 8 x 8, 2 x 2 words: words 0 and 1 (column 0) red, 2 and 3 (column 1) blue.
  Image src = Words(8, 8, IMAGE_PVRTC1_4_SRGB, [](uint32_t i) { return Word(0, i < 2 ? RedA : BlueA); });
  Image dest;
  ASSERT_TRUE(DecompressPVRTC(src, dest, 1));
  EXPECT_EQ(dest.type, IMAGE_R8G8B8A8_SRGB);
  for (int y : {0, 5}) {
    EXPECT_EQ(At(dest, 2, y), Color(255, 0, 0, 255));   // the red word's centre
    EXPECT_EQ(At(dest, 3, y), Color(191, 0, 63, 255));  // a quarter of the way to blue
    EXPECT_EQ(At(dest, 4, y), Color(127, 0, 127, 255));
    EXPECT_EQ(At(dest, 6, y), Color(0, 0, 255, 255));
    EXPECT_EQ(At(dest, 0, y), Color(127, 0, 127, 255));  // the left edge mixes with the right
  }
}

TEST(PvrtcDecode, TwoBppModes) {
  // One bit per pixel: rows 0 and 1 of each 8 x 4 word take B, rows 2 and 3 A.
  Image bits = Words(16, 16, IMAGE_PVRTC1_2, [](uint32_t) { return Word(0x0000FFFF, GreenB | RedA); });
  Image dest;
  ASSERT_TRUE(DecompressPVRTC(bits, dest, 1));
  EXPECT_EQ(At(dest, 3, 4), Color(0, 255, 0, 255));
  EXPECT_EQ(At(dest, 3, 6), Color(255, 0, 0, 255));
  // Interpolated: stored checkerboard values 3 everywhere, so the others are 8 too.
  Image interp = Words(16, 16, IMAGE_PVRTC1_2, [](uint32_t) { return Word(0xFFFFFFFE, GreenB | RedA | 1); });
  Image d2;
  ASSERT_TRUE(DecompressPVRTC(interp, d2, 1));
  EXPECT_EQ(At(d2, 5, 5), Color(0, 255, 0, 255));
  EXPECT_EQ(At(d2, 6, 5), Color(0, 255, 0, 255));
  // Stored values 0 everywhere: the interpolated ones are 0 as well, colour A.
  Image zero = Words(16, 16, IMAGE_PVRTC1_2, [](uint32_t) { return Word(0x00000000, GreenB | RedA | 1); });
  Image d3;
  ASSERT_TRUE(DecompressPVRTC(zero, d3, 1));
  EXPECT_EQ(At(d3, 6, 5), Color(255, 0, 0, 255));
}

TEST(PvrtcDecode, PaddedSizesAndRefusals) {
  // 100 x 60 is stored as 128 x 128; the solid picture survives the resampling.
  Image src = Words(100, 60, IMAGE_PVRTC1_4, [](uint32_t) { return Word(0xAAAAAAAA, GreenB | RedA); });
  EXPECT_EQ(src.pitch2, 32u * 32 * 8);
  Image dest;
  ASSERT_TRUE(dest.create(100, 60, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  ASSERT_TRUE(DecompressPVRTC(src, dest, 1));
  Bytes px = Pixels(dest);
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(Color(px[i], px[i + 1], px[i + 2], px[i + 3]), Color(95, 159, 0, 255)) << i / 4;
  }
  // A whole conversion goes through the same decoder.
  Image rgba;
  ASSERT_TRUE(src.copy(rgba, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  EXPECT_EQ(Pixels(rgba), px);
  // 256 x 256 straight into an RGBA destination of that size.
  Image big = Words(256, 256, IMAGE_PVRTC1_4, [](uint32_t) { return Word(0, GreenB | RedA); }), big_dest;
  ASSERT_TRUE(big_dest.create(256, 256, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  ASSERT_TRUE(DecompressPVRTC(big, big_dest, 1));
  EXPECT_EQ(At(big_dest, 255, 255), Color(255, 0, 0, 255));
  Image other;
  ASSERT_TRUE(other.create(99, 60, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  EXPECT_FALSE(DecompressPVRTC(src, other, 1));
  EXPECT_FALSE(DecompressPVRTC(rgba, other, 1));
}
