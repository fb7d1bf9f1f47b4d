// Image types and modes: the table as transcribed, the relations between
// types, the mode queries and the size arithmetic of mip layouts.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/image/image_type.h"
#include "gpu_double.h"

using namespace OV;

// Checks the image type table and the functions built on it against values written out by hand.
// The first tests compare selected rows and then loop over the table for rules that hold between
// columns and between sRGB twins. Later ones follow a type through its fallbacks, through the mode
// queries and into pitch, row, offset and total size arithmetic. Only the mode choice needs a
// device: a GPU double is started halfway through that test, because the answers before and after
// differ.
TEST(ImageTypes, TableRowsAsTranscribed) {
  struct Row {
    int type;
    const char* name;
    int compressed, high, bpp, bits, channels, bw, bh, bb, precision, vk;
  };
  const Row rows[] = {
      {IMAGE_NONE, "None", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {IMAGE_R8G8B8A8_SRGB, "R8G8B8A8_SRGB", 0, 0, 4, 32, 4, 1, 1, 4, 0, 43},
      {IMAGE_R10G10B10A2, "R10G10B10A2", 0, 1, 4, 32, 4, 1, 1, 4, 1, 64},
      {IMAGE_I24, "I24", 0, 1, 3, 24, 1, 1, 1, 3, 3, 0},
      {IMAGE_BC1, "BC1", 1, 0, 0, 4, 4, 4, 4, 8, 0, 133},
      {IMAGE_BC6, "BC6", 1, 1, 1, 8, 3, 4, 4, 16, 2, 143},
      {IMAGE_PVRTC1_2, "PVRTC1_2", 1, 0, 0, 2, 4, 8, 4, 8, 0, 1000054000},
      {IMAGE_ASTC_8X8_SRGB, "ASTC_8x8_SRGB", 1, 1, 0, 2, 4, 8, 8, 16, 2, 172},
      {IMAGE_UNUSED_73, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {IMAGE_D32S8X24, "D32S8X24", 0, 1, 8, 64, 2, 1, 1, 8, 4, 130},
      {IMAGE_ETC1, "ETC1", 1, 0, 0, 4, 3, 4, 4, 8, 0, 147},
      {IMAGE_R9G9B9E5F, "R9G9B9E5F", 0, 1, 4, 32, 3, 1, 1, 4, 1, 123},
  };
  for (const Row& r : rows) {
    const ImageTypeDesc& d = ImageTypes[r.type];
    SCOPED_TRACE(r.type);
    // An unused slot must hold a null name, not an empty string, since the consistency test below
    // recognises such slots by the null.
    if (r.name) EXPECT_STREQ(d.name, r.name);
    else EXPECT_EQ(d.name, nullptr);
    EXPECT_EQ(d.compressed, r.compressed);
    EXPECT_EQ(d.highPrecision, r.high);
    EXPECT_EQ(d.bytesPerPixel, r.bpp);
    EXPECT_EQ(d.bitsPerPixel, r.bits);
    EXPECT_EQ(d.channels, r.channels);
    EXPECT_EQ(d.blockWidth, r.bw);
    EXPECT_EQ(d.blockHeight, r.bh);
    EXPECT_EQ(d.blockBytes, r.bb);
    EXPECT_EQ(d.precision, r.precision);
    EXPECT_EQ(d.vulkanFormat, r.vk);
  }
  // The channel fields hold bits of range rather than stored bits: each colour of the shared
  // exponent format has 9 mantissa bits plus the 5 common exponent bits, giving 14.
  EXPECT_EQ(ImageTypes[IMAGE_R9G9B9E5F].r, 14);
  EXPECT_EQ(ImageTypes[IMAGE_L8].g, 8);
}

TEST(ImageTypes, EveryPlainRowIsConsistent) {
  // Block bytes agree with bits per pixel over the block, and plain types have 1x1 blocks.
  for (int t = 1; t < IMAGE_TYPE_NUM; t++) {
    const ImageTypeDesc& d = ImageTypes[t];
    // Unused slots have 0x0 blocks, so without this skip the next check would divide by zero. The
    // None row has a name but the same zero block, which is why the loop starts at 1.
    if (!d.name) continue;
    SCOPED_TRACE(d.name);
    // For ASTC 8x8 this is 16 * 8 / 64 = 2 bits per pixel.
    EXPECT_EQ(d.bitsPerPixel, d.blockBytes * 8 / (d.blockWidth * d.blockHeight));
    // Integer division makes this 0 for formats under 8 bits per pixel: BC1 has 4 bits, so 4 / 8
    // gives 0. Sizes of such types have to come from the block columns.
    EXPECT_EQ(d.bytesPerPixel, d.bitsPerPixel / 8);
    EXPECT_EQ(d.compressed != 0, d.blockWidth > 1);
  }
}

TEST(ImageTypes, SRGBTwins) {
  int srgb = 0;
  for (int t = 0; t < IMAGE_TYPE_NUM; t++) {
    if (!IsSRGB(t)) {
      EXPECT_EQ(ImageTypeExcludeSRGB(t), t);
      continue;
    }
    srgb++;
    ImageType lin = ImageTypeExcludeSRGB(t);
    // Stops the test if an sRGB type maps to itself, as the name and toggle checks below only make
    // sense for a real pair.
    ASSERT_NE(lin, t);
    std::string name = ImageTypes[t].name;
    EXPECT_EQ(name, std::string(ImageTypes[lin].name) + "_SRGB");
    EXPECT_EQ(ImageTypeToggleSRGB(lin), t);
    EXPECT_EQ(ImageTypeToggleSRGB(t), lin);
  }
  // The fixed count keeps the loop from passing with nothing checked if IsSRGB stopped recognising
  // types. Adding an sRGB type means raising it.
  EXPECT_EQ(srgb, 25);
  EXPECT_EQ(ImageTypeToggleSRGB(IMAGE_R8G8), IMAGE_R8G8);  // no twin
  EXPECT_EQ(ImageTypeSrgbTwin(IMAGE_BC7), IMAGE_BC7_SRGB);
}

TEST(ImageTypes, UncompressedAndFallbackChains) {
  struct Case {
    int type, uncompressed;
    std::vector<int> chain;  // fallbacks until 0
  };
  const Case cases[] = {
      {IMAGE_BC1, IMAGE_R8G8B8, {IMAGE_R8G8B8, IMAGE_R8G8B8A8, 0}},
      {IMAGE_BC7_SRGB, IMAGE_R8G8B8A8_SRGB, {IMAGE_R8G8B8A8_SRGB, 0}},
      {IMAGE_BC6, IMAGE_F16_3, {IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8A8, 0}},
      {IMAGE_ASTC_6X5_SRGB, IMAGE_F16_4, {IMAGE_F16_4, IMAGE_R8G8B8A8, 0}},
      {IMAGE_F32_3_SRGB, IMAGE_F32_3_SRGB, {IMAGE_F32_3, IMAGE_R8G8B8A8, 0}},
      {IMAGE_R11G11B10F, IMAGE_R11G11B10F, {IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8A8, 0}},
      {IMAGE_B8G8R8_SRGB, IMAGE_B8G8R8_SRGB, {IMAGE_R8G8B8A8_SRGB, 0}},
      {IMAGE_ETC2_R_SIGN, IMAGE_R8_SIGN, {IMAGE_R8_SIGN, IMAGE_R8G8B8A8, 0}},
      {IMAGE_R9G9B9E5F, IMAGE_R9G9B9E5F, {IMAGE_R8G8B8A8, 0}},
      {IMAGE_UNUSED_73, IMAGE_UNUSED_73, {IMAGE_R8G8B8A8, 0}},
      {100, 100, {IMAGE_R8G8B8A8, 0}},
      {IMAGE_NONE, IMAGE_NONE, {IMAGE_NONE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ImageTypeUncompressed(c.type), c.uncompressed);
    int t = c.type;
    for (int expected : c.chain) {
      // Each result is fed back in, so the list checks the whole path in order. BC1 goes to
      // R8G8B8, then R8G8B8A8, then 0, where a caller trying types one by one stops.
      t = ImageTypeOnFail(t);
      EXPECT_EQ(t, expected);
    }
  }
}

TEST(ImageTypes, TypeForModeFollowsUsage) {
  ov_test::GpuDouble gpu;
  // Before the device: types returned as they are (over 88: their fallback).
  EXPECT_EQ(ImageTypeForMode(IMAGE_BC7, IMAGE_3D), IMAGE_BC7);
  EXPECT_EQ(ImageTypeForMode(100, IMAGE_SOFT), IMAGE_R8G8B8A8);
  // From here on the usage column is filled in, and the same BC7 request for a 3D image that
  // returned BC7 above now gives a fallback.
  gpu.start();
  EXPECT_EQ(ImageTypes[IMAGE_BC7].usage, 10);
  EXPECT_EQ(ImageTypes[IMAGE_D24S8].usage, 34);
  EXPECT_EQ(ImageTypes[IMAGE_R8G8B8A8].usage, 30);
  EXPECT_EQ(ImageTypes[IMAGE_L8_SRGB].usage, 0);  // no device format
  EXPECT_EQ(ImageTypeForMode(IMAGE_BC7, IMAGE_3D), IMAGE_R8G8B8A8);
  // A colour type has no depth fallback, so the answer is IMAGE_NONE and callers must be ready for
  // it.
  EXPECT_EQ(ImageTypeForMode(IMAGE_R8G8B8A8_SRGB, IMAGE_DS), IMAGE_NONE);
  // The replacement stays sRGB, so the gamma meaning of the pixels survives the change of type.
  EXPECT_EQ(ImageTypeForMode(IMAGE_L8_SRGB, IMAGE_2D), IMAGE_R8G8B8A8_SRGB);
  // Software images don't depend on device support, so BC7 is kept here although the 3D request
  // above replaced it.
  EXPECT_EQ(ImageTypeForMode(IMAGE_BC7, IMAGE_SOFT), IMAGE_BC7);
  EXPECT_EQ(ImageTypeForMode(100, IMAGE_SOFT), IMAGE_R8G8B8A8);
  EXPECT_EQ(ImageTypeForMode(IMAGE_L8_SRGB, IMAGE_NO_GPU), IMAGE_L8_SRGB);
}

TEST(ImageTypes, ModeQueries) {
  // Plain numbers are used on purpose of range: the cube modes are 2, 4 and 6 and the software
  // ones 3 and 4, so renumbering the modes fails here.
  for (int m = 0; m <= 10; m++) {
    bool cube = m == 2 || m == 4 || m == 6;
    EXPECT_EQ(IsCube(m), cube) << m;
    EXPECT_EQ(ImageFaces(m), cube ? 6 : 1) << m;
    EXPECT_EQ(IsSoft(m), m == 3 || m == 4) << m;
    EXPECT_EQ(AsSoft(m), cube ? IMAGE_SOFT_CUBE : IMAGE_SOFT) << m;
  }
}

TEST(ImageTypes, LockModeNesting) {
  // A lock already held as current is asked for again as next. Write and append nest in either
  // order, a read lock admits no writing, and a write lock admits no mode that reads.
  struct Case { int current, next; bool ok; };
  const Case cases[] = {
      {LOCK_READ, LOCK_READ, true},   {LOCK_READ, LOCK_WRITE, false},       {LOCK_WRITE, LOCK_APPEND, true},
      {LOCK_APPEND, LOCK_WRITE, true}, {LOCK_WRITE, LOCK_READ, false},      {LOCK_WRITE, LOCK_READ_WRITE, false},
      {LOCK_READ_WRITE, LOCK_READ, true}, {LOCK_NONE, LOCK_APPEND, true},
  };
  for (const Case& c : cases) EXPECT_EQ(LockModeCompatible(c.current, c.next), c.ok) << c.current << " " << c.next;
}

TEST(ImageTypes, IgnoreGammaRule) {
  // With no flags the 8-bit pair ignores gamma while the float pair converts. The convert flag
  // wins over the ignore flag, but two sRGB types have nothing to convert, so gamma is ignored
  // even then.
  struct Case { uint32_t flags; int src, dst; bool ignore; };
  const Case cases[] = {
      {0, IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB, true},
      {0, IMAGE_F16_4, IMAGE_F32_4_SRGB, false},
      {IC_CONVERT_GAMMA, IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB, false},
      {IC_IGNORE_GAMMA, IMAGE_F32_4, IMAGE_R8G8B8A8_SRGB, true},
      {IC_IGNORE_GAMMA | IC_CONVERT_GAMMA, IMAGE_F32_4, IMAGE_R8G8B8A8_SRGB, false},
      {IC_CONVERT_GAMMA, IMAGE_R8G8B8A8_SRGB, IMAGE_BC7_SRGB, true},  // both sRGB
  };
  for (const Case& c : cases) EXPECT_EQ(IgnoreGamma(c.flags, c.src, c.dst), c.ignore) << c.src << " " << c.dst;
}

TEST(ImageTypes, CompressionNeedsTheFamilysEncoder) {
  EXPECT_TRUE(CompressionAvailable(IMAGE_BC1));
  EXPECT_TRUE(CompressionAvailable(IMAGE_R8G8B8A8));
  // No encoder is registered in this test, so these compressed families report false, while BC1 is
  // available without one.
  for (int t : {IMAGE_BC7, IMAGE_BC6, IMAGE_ETC2_RGB, IMAGE_ETC1, IMAGE_PVRTC1_4, IMAGE_ASTC_4X4})
    EXPECT_FALSE(CompressionAvailable(t)) << t;
}

TEST(ImageSizes, BlockAndSquareArithmetic) {
  // Pitch is blocks across times block bytes: BC1 at 5x5 pads to 8x8, so 2 blocks of 8 bytes make
  // 16. PVRTC1 pads to a power of two square, so 3x100 becomes 128x128. The mip is halved before
  // rounding up to blocks: 9 becomes 4 at mip 1, one block, where padding first would give 12,
  // then 6, and two blocks.
  struct Case { int w, h, m, type, pitch, rows, padded_w, padded_h; };
  const Case cases[] = {
      {5, 5, 0, IMAGE_BC1, 16, 2, 8, 8},
      {3, 100, 0, IMAGE_PVRTC1_4, 256, 32, 128, 128},
      {3, 100, 6, IMAGE_PVRTC1_4, 16, 2, 8, 8},    // never below two blocks
      {100, 60, 0, IMAGE_PVRTC1_2, 128, 32, 128, 128},
      {300, 200, 0, IMAGE_BC1, 600, 50, 300, 200},
      {301, 201, 0, IMAGE_BC1, 608, 51, 304, 204},
      {7, 3, 1, IMAGE_R8G8B8A8, 12, 1, 3, 1},
      {7, 3, 5, IMAGE_F32_4, 16, 1, 1, 1},
      {9, 9, 1, IMAGE_BC1, 8, 1, 4, 4},
      {12, 12, 1, IMAGE_BC1, 16, 2, 8, 8},
      {4, 4, 0, IMAGE_NONE, 0, 0, 4, 4},  // no blocks, the plain size
      {4, 4, 0, IMAGE_UNUSED_73, 0, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mip " << c.m << " type " << c.type);
    EXPECT_EQ(ImagePitch(c.w, c.h, c.m, c.type), c.pitch);
    EXPECT_EQ(ImageBlocksY(c.w, c.h, c.m, c.type), c.rows);
    EXPECT_EQ(PaddedWidth(c.w, c.h, c.m, c.type), c.padded_w);
    EXPECT_EQ(PaddedHeight(c.w, c.h, c.m, c.type), c.padded_h);
  }
}

TEST(ImageSizes, MipsStoredSmallestFirst) {
  EXPECT_EQ(ImageMipOffset(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 3, 2), 0);
  EXPECT_EQ(ImageMipOffset(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 3, 1), 4);
  // The 1x1 mip takes 4 bytes and the 2x2 mip 16, so the largest starts at 20. Its own 64 bytes
  // end at 84, the total size checked below.
  EXPECT_EQ(ImageMipOffset(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 3, 0), 20);
  // All six faces of the smaller mips come before the largest one: 6 * 20 = 120.
  EXPECT_EQ(ImageMipOffset(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT_CUBE, 3, 0), 120);
  EXPECT_EQ(ImageSize(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 3), 84u);
  EXPECT_EQ(ImageMipSize(8, 8, 4, 1, IMAGE_R8), 4 * 4 * 2);  // depth halves too
  EXPECT_EQ(ImageSize64(65536, 65536, 1, IMAGE_F32_4, IMAGE_SOFT, 1), uint64_t(1) << 36);
  // The true size is 2^32 pixels of 16 bytes, 2^36, whose low 32 bits are all zero. A zero here
  // therefore doesn't mean an empty image.
  EXPECT_EQ(ImageSize(65536, 65536, 1, IMAGE_F32_4, IMAGE_SOFT, 1), 0u);  // the 32-bit form wraps
  EXPECT_EQ(ImageSize64(1 << 30, 1 << 30, 1 << 30, IMAGE_F32_4, IMAGE_SOFT_CUBE, 1), ~uint64_t(0));  // saturates
}

TEST(ImageSizes, TotalMipMaps) {
  // The largest dimension decides, depth included: 300 halves through 150, 75, 37, 18, 9, 4 and 2
  // to 1, which is 9 mips. Sizes of zero or less give 0.
  struct Case { int w, h, d, mips; };
  const Case cases[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {256, 256, 1, 9}, {300, 200, 1, 9}, {1, 1, 64, 7}, {-5, 0, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(TotalMipMaps(c.w, c.h, c.d), c.mips) << c.w << " " << c.h << " " << c.d;
}
