// The BMP, ICO/CUR, Radiance HDR and TGA readers: convert-written files read
// back against ImageMagick and Pillow, small hand-built files for the cases
// the tools do not write, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "picture_tools.h"
#include "temp_folder.h"

using namespace OV;
using namespace ov_test;

namespace {

// A 16-bit bitmap of width 3 (rows bottom-up) with a 40-byte info header:
// plain, or with 5-6-5 bit-field masks after the header.
Bytes Bmp16(const uint16_t (&px)[2][3], int32_t height = 2, int planes = 1, bool masks = false) {
  Le f;
  f.raw("BM", 2).u32(0).u32(0).u32(masks ? 66 : 54);
  f.u32(40).u32(3).u32(uint32_t(height)).u16(planes).u16(16).u32(masks ? 3 : 0).u32(0).u32(0).u32(0).u32(0).u32(0);
  if (masks) f.u32(0xF800).u32(0x07E0).u32(0x001F);
  for (int y = 1; y >= 0; y--) {
    for (int x = 0; x < 3; x++) f.u16(px[y][x]);
    f.u16(0);  // 6 bytes of pixels, padded to 8
  }
  return f.b;
}

bool Read(Image& img, const Bytes& b, bool (Image::*reader)(File&, const ImageSizeCap&)) {
  File f(b.data(), int(b.size()));
  return (img.*reader)(f, ImageSizeCap{});
}

}  // namespace

TEST(BmpRead, ConvertWrittenFiles) {
  TempFolder tmp;
  std::string src = tmp / "src.png";
  ASSERT_TRUE(Shell("convert -size 5x4 -seed 1 plasma:fractal -seed 9 -depth 8 '" + src + "'"));
  struct Case {
    const char* name;
    std::string args;
    int type;
    int tolerance;  // each reader widens 5 and 6 bits its own way
  } cases[] = {
      {"24-bit", "-type TrueColor BMP3:", IMAGE_R8G8B8_SRGB, 0},
      {"8-bit palette", "-type Palette -compress none BMP3:", IMAGE_R8G8B8_SRGB, 0},
      {"32-bit with alpha", "-alpha set -channel A -fx 'i/5' BMP:", IMAGE_R8G8B8A8_SRGB, 0},
      {"RGB565", "-type TrueColor -define bmp:subtype=RGB565 BMP:", IMAGE_R8G8B8_SRGB, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp / "f.bmp";
    ASSERT_TRUE(Shell("convert '" + src + "' " + c.args + "'" + path + "'"));
    Image img;
    ASSERT_TRUE(Read(img, ReadAll(path), &Image::importBMP));
    EXPECT_EQ(img.type, c.type);
    EXPECT_EQ(img.size, VecI(5, 4, 1));
    EXPECT_LE(MaxDiff(RGBA(img), MagickRGBA(path)), c.tolerance);
    EXPECT_LE(MaxDiff(RGBA(img), Pillow(path)), c.tolerance);
  }
}

// Plain 16-bit pixels are 5-5-5 (the top bit unused); bit-field files say
// their layout in masks, here 5-6-5 after a 40-byte header.
TEST(BmpRead, SixteenBitValuesAndRefusals) {
  struct Case {
    const char* name;
    uint16_t px[2][3];
    bool masks;
    Color expected[2][3];
  } cases[] = {
      {"plain 5-5-5",
       {{0x7FFF, 0x8000, 0x4210}, {0x7C00, 0x03E0, 0x001F}},
       false,
       {{{255, 255, 255, 255}, {0, 0, 0, 255}, {132, 132, 132, 255}},
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}}},
      {"5-6-5 masks",
       {{0xFFFF, 0x0000, 0x8410}, {0xF800, 0x07E0, 0x001F}},
       true,
       {{{255, 255, 255, 255}, {0, 0, 0, 255}, {132, 130, 132, 255}},
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}}},
  };
  Image img;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Read(img, Bmp16(c.px, 2, 1, c.masks), &Image::importBMP));
    ASSERT_TRUE(img.lockRead());
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 3; x++) EXPECT_EQ(img.getColor(x, y), c.expected[y][x]) << x << "," << y;
    img.unlock();
  }
  const uint16_t px[2][3] = {{0xFFFF, 0x0000, 0x8410}, {0xF800, 0x07E0, 0x001F}};
  Bytes cut = Bmp16(px);
  cut.resize(cut.size() - 3);
  for (const Bytes& bad : {Bmp16(px, -2), Bmp16(px, 2, 2), cut, Bytes{'B', 'M', 0}}) {
    EXPECT_FALSE(Read(img, bad, &Image::importBMP));
    EXPECT_FALSE(img.is());
  }
  // A header promising a huge picture in a tiny file.
  Bytes huge = Bmp16(px);
  huge[18] = 0x00, huge[19] = 0x40;  // width 16384
  huge[22] = 0x00, huge[23] = 0x40;  // height 16384
  EXPECT_FALSE(Read(img, huge, &Image::importBMP));
  // A pixel-data offset pointing into the headers.
  Bytes inside = Bmp16(px);
  inside[10] = 20;
  EXPECT_FALSE(Read(img, inside, &Image::importBMP));
}

// Files other tools read as we should: bit-field masks after a 40-byte header,
// the rows at the file's pixel-data offset; plain 5-5-5.
TEST(BmpRead, MasksAndPlainSixteenBitMatchPillow) {
  for (const char* name : {"bf565_v3.bmp", "rgb555.bmp"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(OV_TEST_FIXTURES "/repro/") + name;
    Image img;
    ASSERT_TRUE(Read(img, ReadAll(path), &Image::importBMP));
    EXPECT_EQ(img.size, VecI(5, 3, 1));
    Bytes theirs = Pillow(path);
    ASSERT_EQ(theirs.size(), size_t(5 * 3 * 4));
    EXPECT_LE(MaxDiff(RGBA(img), theirs), 1);  // Pillow widens 5 and 6 bits by truncating
  }
}

TEST(IcoRead, EntryChoiceAndEmbeddedPng) {
  TempFolder tmp;
  std::string a = tmp / "a.png", b = tmp / "b.png", ico = tmp / "i.ico";
  ASSERT_TRUE(Shell("convert -size 16x16 xc:red '" + a + "'"));
  ASSERT_TRUE(Shell("convert -size 32x32 -seed 1 plasma:fractal -seed 1 -depth 8 -alpha set '" + b + "'"));
  ASSERT_TRUE(Shell("convert '" + a + "' '" + b + "' '" + ico + "'"));
  Bytes file = ReadAll(ico);
  Image img;
  File f(file.data(), int(file.size()));
  ASSERT_TRUE(img.importICO(f));
  EXPECT_EQ(img.size, VecI(32, 32, 1));
  EXPECT_EQ(f.pos(), int64_t(file.size()));
  EXPECT_EQ(RGBA(img), Capture("convert '" + ico + "[1]' -depth 8 rgba:-"));
  // The same pictures with the larger one as an embedded PNG.
  std::string png_ico = tmp / "p.ico";
  ASSERT_TRUE(Shell("convert -size 256x256 -seed 1 plasma:fractal -seed 2 -depth 8 '" + a + "' -define icon:auto-resize=256,16 '" +
                    png_ico + "'"));
  Bytes pf = ReadAll(png_ico);
  ASSERT_TRUE(Read(img, pf, &Image::importICO));
  EXPECT_EQ(img.size, VecI(256, 256, 1));
  // A bad entry anywhere refuses the file.
  file[6 + 3] = 1;  // reserved byte of the first entry
  EXPECT_FALSE(Read(img, file, &Image::importICO));
  EXPECT_FALSE(img.is());
}

TEST(IcoRead, PaletteIndexZeroIsTransparent) {
  // One 2 x 2 8-bit entry: rows of indices 0,1 / 1,0.
  Le f;
  f.u16(0).u16(1).u16(1);
  f.u8(2).u8(2).u8(0).u8(0).u16(1).u16(8).u32(40 + 1024 + 8 + 8).u32(22);
  f.u32(40).u32(2).u32(4).u16(1).u16(8).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
  for (int i = 0; i < 256; i++) f.u8(i).u8(0).u8(255 - i).u8(0);
  f.u8(1).u8(0).u16(0).u8(0).u8(1).u16(0);  // bottom row first
  f.u32(0).u32(0);                          // the mask
  Image img;
  ASSERT_TRUE(Read(img, f.b, &Image::importICO));
  EXPECT_EQ(img.type, IMAGE_R8G8B8A8_SRGB);
  ASSERT_TRUE(img.lockRead());
  EXPECT_EQ(img.getColor(0, 0).a, 0);
  EXPECT_EQ(img.getColor(1, 0), Color(254, 0, 1, 255));
  img.unlock();
}

TEST(HdrRead, RunLengthAndFlatRows) {
  TempFolder tmp;
  std::string src = tmp / "src.tif", rle = tmp / "r.hdr";
  ASSERT_TRUE(Shell("convert -size 40x6 -seed 1 plasma:fractal -seed 8 -depth 8 '" + src + "'"));
  ASSERT_TRUE(Shell("convert '" + src + "' -compress RLE '" + rle + "'"));
  Image img;
  ASSERT_TRUE(Read(img, ReadAll(rle), &Image::importHDR));
  EXPECT_EQ(img.type, IMAGE_F32_3);
  EXPECT_EQ(img.size, VecI(40, 6, 1));
  // ImageMagick's floats of the same file, in linear light.
  // (ImageMagick hands them out sRGB-encoded; they are decoded back here.)
  Bytes ref = Capture("convert '" + rle + "' -depth 32 -define quantum:format=floating-point rgb:-");
  ASSERT_EQ(ref.size(), size_t(40 * 6 * 12));
  ASSERT_TRUE(img.lockRead());
  float max_diff = 0;
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 40; x++) {
      const float* ours = reinterpret_cast<const float*>(img.lockData + y * img.pitch) + x * 3;
      float theirs[3];
      std::memcpy(theirs, ref.data() + (y * 40 + x) * 12, 12);
      for (int c = 0; c < 3; c++) {
        float v = theirs[c];
        float lin = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        max_diff = std::max(max_diff, std::abs(ours[c] - lin));
      }
    }
  img.unlock();
  EXPECT_LT(max_diff, 1.0f / 64);  // ImageMagick adds half a mantissa step

  // Flat rows of width 7, and the pixel conversion.
  auto flat = [](const char* res, std::initializer_list<uint8_t> px) {
    std::string head = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n") + res + "\n";
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), px);
    return b;
  };
  Bytes seven = flat("-Y 1 +X 7", {128, 64, 0, 136, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0});
  ASSERT_TRUE(Read(img, seven, &Image::importHDR));
  ASSERT_TRUE(img.lockRead());
  const float* p = reinterpret_cast<const float*>(img.lockData);
  EXPECT_EQ(p[0], 128.0f);
  EXPECT_EQ(p[1], 64.0f);
  EXPECT_EQ(p[3], 0.0f);
  img.unlock();
  Bytes up = flat("+Y 1 +X 7", {});
  Bytes other = seven;
  other[2] = 'X';
  Bytes rle_wrong_width = flat("-Y 1 +X 8", {2, 2, 0, 9});
  Bytes short_data(seven.begin(), seven.end() - 1);
  for (const Bytes& bad : {up, other, rle_wrong_width, short_data}) {
    EXPECT_FALSE(Read(img, bad, &Image::importHDR));
    EXPECT_FALSE(img.is());
  }
}

namespace {

bool ReadTga(Image& img, const Bytes& b, int type = -1) {
  File f(b.data(), int(b.size()));
  return img.importTGA(f, type, 1, 1);
}

}  // namespace

TEST(TgaRead, ConvertWrittenFiles) {
  TempFolder tmp;
  std::string src = tmp / "src.png";
  ASSERT_TRUE(Shell("convert -size 7x5 -seed 1 plasma:fractal -seed 6 -depth 8 '" + src + "'"));
  struct Case {
    const char* name;
    std::string args;
    int type;
  } cases[] = {
      {"raw", "-type TrueColor -compress none", IMAGE_R8G8B8_SRGB},
      {"RLE", "-type TrueColor -compress RLE", IMAGE_R8G8B8_SRGB},
      {"top-down", "-type TrueColor -compress none -orient TopLeft", IMAGE_R8G8B8_SRGB},
      {"mirrored", "-type TrueColor -compress none -orient BottomRight", IMAGE_R8G8B8_SRGB},
      {"alpha RLE", "-alpha set -channel A -fx 'j/5' -compress RLE", IMAGE_R8G8B8A8_SRGB},
      {"colour-mapped", "-type Palette -compress none", IMAGE_R8G8B8_SRGB},
      {"colour-mapped RLE", "-type Palette -compress RLE", IMAGE_R8G8B8_SRGB},
      {"grey", "-colorspace Gray -type Grayscale -compress none", IMAGE_L8_SRGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp / "f.tga";
    ASSERT_TRUE(Shell("convert '" + src + "' " + c.args + " 'TGA:" + path + "'"));
    Image img;
    ASSERT_TRUE(ReadTga(img, ReadAll(path)));
    EXPECT_EQ(img.type, c.type);
    // Pillow only: ImageMagick reads its own bottom-up files upside down.
    EXPECT_EQ(RGBA(img), Pillow(path));
  }
}

TEST(TgaRead, PacketsAcrossRowsAndRefusals) {
  // 2 x 2, 24-bit RLE, bottom-up: a run of 3 crossing the row end, then 1 raw.
  Le f;
  f.u8(0).u8(0).u8(10).u16(0).u16(0).u8(0).u16(0).u16(0).u16(2).u16(2).u8(24).u8(0);
  f.u8(128 + 2).u8(1).u8(2).u8(3).u8(0).u8(9).u8(8).u8(7);
  Image img;
  ASSERT_TRUE(ReadTga(img, f.b));
  ASSERT_TRUE(img.lockRead());
  EXPECT_EQ(img.getColor(0, 1), Color(3, 2, 1, 255));
  EXPECT_EQ(img.getColor(1, 1), Color(3, 2, 1, 255));
  EXPECT_EQ(img.getColor(0, 0), Color(3, 2, 1, 255));
  EXPECT_EQ(img.getColor(1, 0), Color(7, 8, 9, 255));
  img.unlock();
  // 16-bit 0x7FFF.
  Le g;
  g.u8(0).u8(0).u8(2).u16(0).u16(0).u8(0).u16(0).u16(0).u16(1).u16(1).u8(16).u8(0).u16(0x7FFF);
  ASSERT_TRUE(ReadTga(img, g.b));
  ASSERT_TRUE(img.lockRead());
  EXPECT_EQ(img.getColor(0, 0), Color(248, 248, 248, 255));
  img.unlock();
  auto header = [](int map_type, int type, int map_len, int map_bits, int w, int h, int bits) {
    Le t;
    t.u8(0).u8(map_type).u8(type).u16(0).u16(map_len).u8(map_bits).u16(0).u16(0).u16(w).u16(h).u8(bits).u8(0);
    for (int i = 0; i < 64; i++) t.u8(0);
    return t.b;
  };
  for (const Bytes& bad : {header(1, 2, 2, 24, 2, 2, 24), header(1, 1, 2, 16, 2, 2, 8), header(0, 2, 0, 0, 0, 2, 24),
                           header(0, 2, 0, 0, 2, 0, 24), header(0, 2, 0, 0, 2, 2, 12), header(0, 32, 0, 0, 2, 2, 24),
                           header(0, 2, 0, 0, 100, 100, 24)}) {
    EXPECT_FALSE(ReadTga(img, bad));
    EXPECT_FALSE(img.is());
  }
}

TEST(ImageImport, TgaOnlyByItsExtension) {
  TempFolder tmp;
  std::string src = tmp / "src.png";
  ASSERT_TRUE(Shell("convert -size 7x5 -seed 1 plasma:fractal -seed 6 -depth 8 '" + src + "'"));
  ASSERT_TRUE(Shell("convert '" + src + "' 'TGA:" + tmp / "a.TGA" + "'"));
  ASSERT_TRUE(Shell("cp '" + tmp / "a.TGA" + "' '" + tmp / "a.bin" + "'"));
  Image img;
  ASSERT_TRUE(img.import(S(tmp / "a.TGA"), IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1));
  EXPECT_EQ(img.size, VecI(7, 5, 1));
  EXPECT_FALSE(img.import(S(tmp / "a.bin"), IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1));
  EXPECT_FALSE(img.is());
}
