// The DDS reader: convert-written files read back against ImageMagick and
// Pillow, block data kept as it lies, hand-built pixel formats and the
// refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "picture_tools.h"
#include "temp_folder.h"

using namespace OV;
using namespace ov_test;

namespace {

// The defaults describe 32-bit pixels with red in the lowest byte, which is what an empty {} gives
// in the cases below. Alpha flag 0x1 is not set in them, yet the RGBA case expects alpha to be
// read, so the fourth mask has to be enough.
struct PixelFormat {
  uint32_t flags = 0x40;  // RGB
  const char* four_cc = nullptr;
  uint32_t four_cc_value = 0;
  uint32_t bits = 32;
  uint32_t masks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
};

// Writes the 4-byte magic, 124 header bytes and then data as given, so pixels start at byte 128.
// size changes only the number the header states, not the bytes written, and data is not checked
// against w and h, so a test can build files that are too short or contradict themselves.
Bytes Dds(int w, int h, const PixelFormat& pf, const Bytes& data, uint32_t caps2 = 0, uint32_t size = 124) {
  Le f;
  // Height goes before width. The mip count stays 1 even where a test appends bytes after mip 0.
  f.raw("DDS ", 4).u32(size).u32(0x1007).u32(uint32_t(h)).u32(uint32_t(w)).u32(0).u32(0).u32(1).zeros(44);
  f.u32(32).u32(pf.flags);
  // The string wins over the number and must hold at least four characters; four_cc_value serves
  // codes that are not text.
  if (pf.four_cc) f.raw(pf.four_cc, 4);
  else f.u32(pf.four_cc_value);
  f.u32(pf.bits);
  for (uint32_t m : pf.masks) f.u32(m);
  f.u32(0x1000).u32(caps2).zeros(12);
  f.b.insert(f.b.end(), data.begin(), data.end());
  return f.b;
}

bool ReadDds(Image& img, const Bytes& b, int type = -1, int mode = -1, int mips = -1) {
  File f(b.data(), int(b.size()));
  return img.importDDS(f, type, mode, mips);
}

// The locked mip 0's rows of blocks, packed.
Bytes BlockRows(Image& img) {
  Bytes out;
  if (!img.lockRead()) return out;
  // Counted from the picture's own size while the copy steps by img.pitch, so padding at the end
  // of a row stays out of the result. A BC1 picture 10 pixels wide gives 3 blocks of 8 bytes, 24 a
  // row.
  int row = ImagePitch(img.w(), img.h(), 0, img.hwType);
  for (int y = 0; y < img.softBlocksY(0); y++)
    out.insert(out.end(), img.lockData + y * img.pitch, img.lockData + y * img.pitch + row);
  img.unlock();
  return out;
}

}  // namespace

TEST(DdsRead, ConvertWrittenUncompressedFiles) {
  TempFolder tmp;
  std::string src = tmp / "src.png";
  // 13 pixels of 3 bytes make a 39-byte row, not a multiple of four, so a wrong assumption about
  // row padding would shift the pixels.
  ASSERT_TRUE(Shell("convert -size 13x6 -seed 1 plasma:fractal -seed 3 -depth 8 '" + src + "'"));
  struct Case {
    const char* name;
    std::string args;
  } cases[] = {
      {"24-bit", "-define dds:compression=none"},
      {"32-bit with alpha", "-alpha set -channel A -fx 'i/13' -define dds:compression=none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp / "f.dds";
    ASSERT_TRUE(Shell("convert '" + src + "' " + c.args + " 'DDS:" + path + "'"));
    Image img;
    ASSERT_TRUE(ReadDds(img, ReadAll(path)));
    // B8G8R8 and B8G8R8A8 are past the types kept: both arrive as RGBA.
    EXPECT_EQ(img.type, IMAGE_R8G8B8A8_SRGB);
    EXPECT_EQ(img.mode, IMAGE_SOFT);
    EXPECT_EQ(img.size, VecI(13, 6, 1));
    EXPECT_EQ(Pixels(img), MagickRGBA(path));
    EXPECT_EQ(Pixels(img), Pillow(path));
  }
}

TEST(DdsRead, BlockFilesKeepTheirBlocksWhenWished) {
  TempFolder tmp;
  std::string src = tmp / "src.png", d1 = tmp / "d1.dds", d5 = tmp / "d5.dds";
  ASSERT_TRUE(Shell("convert -size 40x30 -seed 1 plasma:fractal -seed 4 -depth 8 '" + src + "'"));
  ASSERT_TRUE(Shell("convert '" + src + "' -define dds:compression=dxt1 -define dds:mipmaps=3 'DDS:" + d1 + "'"));
  ASSERT_TRUE(Shell("convert '" + src + "' -alpha set -channel A -fx 'i/40' -define dds:compression=dxt5 'DDS:" +
                    d5 + "'"));
  Bytes f1 = ReadAll(d1), f5 = ReadAll(d5);
  // 10 x 8 blocks of mip 0 right after the header; the file's mips are not read.
  Image img;
  ASSERT_TRUE(ReadDds(img, f1, IMAGE_BC1));
  EXPECT_EQ(img.type, IMAGE_BC1);
  EXPECT_EQ(img.mips, 1);
  // 128 skips magic and header; 80 BC1 blocks of 8 bytes are 640 bytes. The height of 30 is no
  // multiple of 4, so the eighth block row is only partly covered by the picture and must still be
  // kept whole.
  EXPECT_EQ(BlockRows(img), Bytes(f1.begin() + 128, f1.begin() + 128 + 80 * 8));
  ASSERT_TRUE(ReadDds(img, f5));
  EXPECT_EQ(img.type, IMAGE_BC3_SRGB);
  EXPECT_EQ(BlockRows(img), Bytes(f5.begin() + 128, f5.begin() + 128 + 80 * 16));
  // Without a wish, DXT1 arrives decoded as RGBA (BC1_SRGB is not kept); the
  // readers of the other tools round the endpoints their own way.
  ASSERT_TRUE(ReadDds(img, f1));
  EXPECT_EQ(img.type, IMAGE_R8G8B8A8_SRGB);
  EXPECT_LE(MaxDiff(Pixels(img), Pillow(d1)), 2);
  EXPECT_LE(MaxDiff(Pixels(img), MagickRGBA(d1 + "[0]")), 2);
  ASSERT_TRUE(ReadDds(img, f5, IMAGE_R8G8B8A8_SRGB));
  EXPECT_LE(MaxDiff(Pixels(img), Pillow(d5)), 2);
}

TEST(DdsRead, HandBuiltFormats) {
  // 10 x 10 BC1: 3 block rows of 24 bytes, then a mip that is not read.
  Bytes blocks(72);
  // 7 is odd, so the 72 values all differ and a swapped or shifted block shows. 0xEE, used for the
  // extra bytes, is not among them.
  for (size_t i = 0; i < blocks.size(); i++) blocks[i] = uint8_t(i * 7 + 1);
  Bytes with_mip = blocks;
  with_mip.insert(with_mip.end(), 8, 0xEE);
  PixelFormat dxt1{0x4, "DXT1", 0, 0, {0, 0, 0, 0}};
  Image img;
  ASSERT_TRUE(ReadDds(img, Dds(10, 10, dxt1, with_mip), IMAGE_BC1));
  EXPECT_EQ(BlockRows(img), blocks);
  // 71 bytes where 72 are needed. The image still holds the picture read before, and the failed
  // read must leave it empty.
  Bytes short_blocks(blocks.begin(), blocks.end() - 1);
  EXPECT_FALSE(ReadDds(img, Dds(10, 10, dxt1, short_blocks), IMAGE_BC1));
  EXPECT_FALSE(img.is());

  struct Case {
    const char* name;
    PixelFormat pf;
    Bytes data;  // 2 x 1 pixels
    ImageType type;
    Color first, second;
  } cases[] = {
      {"RGBA masks", {}, {1, 2, 3, 4, 250, 251, 252, 253}, IMAGE_R8G8B8A8_SRGB, {1, 2, 3, 4}, {250, 251, 252, 253}},
      {"BGRA masks", {0x41, nullptr, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, {1, 2, 3, 4, 250, 251, 252, 253},
       IMAGE_R8G8B8A8_SRGB, {3, 2, 1, 4}, {252, 251, 250, 253}},
      {"luminance", {0x20000, nullptr, 0, 8, {0xFF, 0, 0, 0}}, {9, 200}, IMAGE_L8_SRGB, {9, 9, 9, 255},
       {200, 200, 200, 255}},
      {"luminance alpha", {0x20001, nullptr, 0, 16, {0xFF, 0, 0, 0xFF00}}, {9, 100, 200, 50}, IMAGE_L8A8_SRGB,
       {9, 9, 9, 100}, {200, 200, 200, 50}},
      {"B5G6R5, past the types kept", {0x40, nullptr, 0, 16, {0xF800, 0x7E0, 0x1F, 0}}, {0x00, 0xF8, 0x1F, 0x00},
       IMAGE_R8G8B8A8_SRGB,
       {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"a float FourCC over the header's bits", {0x4, nullptr, 114, 8, {0, 0, 0, 0}}, {0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F},
       IMAGE_F32, {128, 0, 0, 255}, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ReadDds(img, Dds(2, 1, c.pf, c.data)));
    EXPECT_EQ(img.type, c.type);
    ASSERT_TRUE(img.lockRead());
    // Masks apply to little-endian pixels: in the BGRA case red mask 0xFF0000 picks the third
    // byte, so 1, 2, 3, 4 reads as 3, 2, 1, 4. In the float case the bytes 0, 0, 0, 0x3F are 0.5,
    // which comes out as 128.
    EXPECT_EQ(img.getColor(0, 0), c.first);
    EXPECT_EQ(img.getColor(1, 0), c.second);
    img.unlock();
  }
}

TEST(DdsRead, Refusals) {
  // A 2 x 2 picture of 32-bit pixels needs 16 bytes, so 64 are plenty and those files are not
  // refused for missing pixels.
  Bytes px(64, 0x55);
  PixelFormat rgba;
  PixelFormat no_alpha{0x40, nullptr, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0}};
  PixelFormat dx10{0x4, "DX10", 0, 0, {0, 0, 0, 0}};
  PixelFormat bc4{0x4, "ATI1", 0, 0, {0, 0, 0, 0}};  // no bit count, so no mask row fits
  Bytes bad_magic = Dds(2, 2, rgba, px);
  // Only the blank at the end of the magic changes, so all four bytes have to be compared.
  bad_magic[3] = 'X';
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"DX10 header", Dds(2, 2, dx10, px)},
      {"cube map", Dds(2, 2, rgba, px, 0x200)},
      {"volume", Dds(2, 2, rgba, px, 0x200000)},
      {"32 bits without alpha", Dds(2, 2, no_alpha, px)},
      {"BC4 under another FourCC", Dds(4, 4, bc4, px)},
      {"header size", Dds(2, 2, rgba, px, 0, 123)},
      {"magic", bad_magic},
      {"short rows", Dds(4, 4, rgba, Bytes(63, 1))},
      {"zero width", Dds(0, 4, rgba, px)},
      {"huge picture in a tiny file", Dds(16384, 16384, rgba, px)},
      {"past the size cap", Dds(20000, 1, rgba, Bytes(80000, 1))},
  };
  // Short rows has 63 of 64 bytes. The 20000 pixel row has all its 80000 bytes, so only its width
  // can be the reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    EXPECT_FALSE(ReadDds(img, c.file));
    EXPECT_FALSE(img.is());
  }
  // A cube or 3D wish is refused before anything is read, the image untouched.
  Image kept;
  // 3 x 3 differs from the file's 2 x 2, so a read that went ahead would show in the size.
  ASSERT_TRUE(kept.createSoft(3, 3, 1, IMAGE_R8G8B8A8));
  for (int mode : {IMAGE_CUBE, IMAGE_3D, IMAGE_SOFT_CUBE}) {
    EXPECT_FALSE(ReadDds(kept, Dds(2, 2, rgba, px), -1, mode));
    EXPECT_EQ(kept.size, VecI(3, 3, 1));
  }
}
