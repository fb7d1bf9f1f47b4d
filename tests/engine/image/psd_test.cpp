// The PSD reader: convert-written files read back against ImageMagick and
// Pillow, hand-built files for the colour modes and the matte, and the
// refusals.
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

struct Psd {
  int channels = 3, width = 1, height = 1, depth = 8, mode = 3;
  int layers = 0;  // a negative count says the merged picture has transparency
  int version = 1, compression = 0;
  bool extras = true;  // colour-mode data and a resource section to skip (ImageMagick reads neither)
  Bytes planes;    // raw: the planes as stored; PackBits: the packets (row table added)

  Bytes build() const {
    Be f;
    f.raw("8BPS", 4).u16(version).u32(0).u16(0).u16(channels).u32(uint32_t(height)).u32(uint32_t(width));
    f.u16(depth).u16(mode);
    if (extras) f.u32(3).u8(1).u8(2).u8(3).u32(4).u32(0);
    else f.u32(0).u32(0);
    if (layers) f.u32(10).u32(2).u16(layers & 0xFFFF).u32(0);
    else f.u32(0);
    f.u16(compression);
    if (compression == 1)
      for (int i = 0; i < height * channels; i++) f.u16(0);
    return f.bytes(planes).b;
  }
};

Psd Make(int channels, int width, int height, int depth, int mode, Bytes planes = {}) {
  Psd p;
  p.channels = channels, p.width = width, p.height = height, p.depth = depth, p.mode = mode;
  p.planes = std::move(planes);
  return p;
}

bool ReadPsd(Image& img, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return img.importPSD(f);
}

Color Pixel(Image& img, int x, int y) {
  if (!img.lockRead()) return Color(0, 0, 0, 0);
  Color c = img.getColor(x, y);
  img.unlock();
  return c;
}

}  // namespace

TEST(PsdRead, ConvertWrittenFiles) {
  TempFolder tmp;
  std::string src = tmp / "src.png";
  ASSERT_TRUE(Shell("convert -size 40x30 -seed 1 plasma:fractal -seed 6 -depth 8 '" + src + "'"));
  struct Case {
    const char* name;
    std::string args;
    ImageType type;
    bool pillow;    // Pillow reads no 16-bit files
    int tolerance;  // 16 bits: the high byte, where ImageMagick rounds
  } cases[] = {
      {"RGB 8 PackBits", "-type TrueColor -depth 8", IMAGE_R8G8B8_SRGB, true, 0},
      {"RGB 8 raw", "-type TrueColor -compress none", IMAGE_R8G8B8_SRGB, true, 0},
      {"RGB 16", "-type TrueColor -depth 16", IMAGE_R8G8B8_SRGB, false, 1},
      {"grey", "-colorspace Gray", IMAGE_L8_SRGB, true, 0},
      {"grey 16", "-colorspace Gray -depth 16", IMAGE_I16, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp / "f.psd";
    ASSERT_TRUE(Shell("convert '" + src + "' " + c.args + " '" + path + "'"));
    Image img;
    ASSERT_TRUE(ReadPsd(img, ReadAll(path)));
    EXPECT_EQ(img.type, c.type);
    EXPECT_EQ(img.mode, IMAGE_SOFT);
    EXPECT_EQ(img.size, VecI(40, 30, 1));
    // ImageMagick's first frame is the merged picture, its others the layers.
    if (c.type == IMAGE_I16) {
      EXPECT_EQ(Pixels(img), MagickGray16(path + "[0]"));
      continue;
    }
    EXPECT_LE(MaxDiff(RGBA(img), MagickRGBA(path + "[0]")), c.tolerance);
    if (c.pillow) {
      EXPECT_EQ(RGBA(img), Pillow(path));
    }
  }
  // CMYK: the inverted inks multiplied, as Pillow and ImageMagick read them.
  std::string cmyk = tmp / "c.psd";
  ASSERT_TRUE(Shell("convert '" + src + "' -colorspace CMYK '" + cmyk + "'"));
  Image img;
  ASSERT_TRUE(ReadPsd(img, ReadAll(cmyk)));
  EXPECT_EQ(img.type, IMAGE_R8G8B8_SRGB);
  EXPECT_LE(MaxDiff(RGBA(img), Capture("convert '" + cmyk + "[0]' -colorspace sRGB -depth 8 rgba:-")), 1);
}

TEST(PsdRead, ModesAndSamples) {
  Image img;
  // 16-bit RGB with PackBits: the high bytes. A run of 3, then 3 literal samples per plane.
  // Literals, runs and the no-op header 128, one plane after the other.
  Psd rgb16 = Make(3, 3, 1, 16, 3, {0x05, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC,  // red
                                    0xFB, 0xAB,                              // green: a run of 6
                                    0x80, 0x01, 0x00, 0x01, 0xFD, 0xFF});    // blue
  rgb16.compression = 1;
  ASSERT_TRUE(ReadPsd(img, rgb16.build()));
  EXPECT_EQ(img.type, IMAGE_R8G8B8_SRGB);
  EXPECT_EQ(Pixel(img, 0, 0), Color(0x12, 0xAB, 0x00, 255));
  EXPECT_EQ(Pixel(img, 1, 0), Color(0x56, 0xAB, 0xFF, 255));
  EXPECT_EQ(Pixel(img, 2, 0), Color(0x9A, 0xAB, 0xFF, 255));

  struct Case {
    const char* name;
    Psd psd;
    ImageType type;
    Color expect;
  } cases[] = {
      {"CMYK without ink is white", Make(4, 1, 1, 8, 4, {255, 255, 255, 255}), IMAGE_R8G8B8_SRGB,
       {255, 255, 255, 255}},
      {"CMYK with k stored 0 is black", Make(5, 1, 1, 8, 4, {255, 255, 255, 0, 9}), IMAGE_R8G8B8_SRGB,
       {0, 0, 0, 255}},
      {"Lab white", Make(3, 1, 1, 8, 9, {255, 128, 128}), IMAGE_R8G8B8_SRGB, {255, 255, 254, 255}},
      {"Lab with alpha", Make(4, 1, 1, 8, 9, {255, 128, 128, 77}), IMAGE_R8G8B8A8_SRGB, {255, 255, 254, 77}},
      {"grey uses its first channel only", Make(2, 1, 1, 8, 1, {90, 3}), IMAGE_L8_SRGB, {90, 90, 90, 255}},
      {"duotone", Make(1, 1, 1, 8, 8, {40}), IMAGE_L8_SRGB, {40, 40, 40, 255}},
      {"multichannel 16", Make(1, 1, 1, 16, 7, {0x80, 0x00}), IMAGE_L8_SRGB, {128, 128, 128, 255}},
      {"RGB 8 with alpha, no matte", Make(4, 1, 1, 8, 3, {255, 128, 128, 128}), IMAGE_R8G8B8A8_SRGB,
       {255, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ReadPsd(img, c.psd.build()));
    EXPECT_EQ(img.type, c.type);
    EXPECT_EQ(Pixel(img, 0, 0), c.expect);
  }

  // A Lab file as ImageMagick reads it (tolerance: its own Lab arithmetic).
  TempFolder tmp;
  // Colours well inside the gamut, where the two white points hardly differ;
  // L = 10 is on the curve's linear part.
  Psd lab = Make(3, 4, 2, 8, 9, {255, 200, 128, 60, 10, 90, 180, 120, 128, 128, 140, 110, 120, 135, 100, 128,
                                 128, 128, 120, 140, 150, 110, 128, 100});
  lab.extras = false;
  std::string path = tmp / "lab.psd";
  WriteAll(path, lab.build());
  ASSERT_TRUE(ReadPsd(img, lab.build()));
  Bytes ours = RGBA(img), theirs = Capture("convert '" + path + "[0]' -colorspace sRGB -depth 8 rgba:-");
  EXPECT_LE(MaxDiff(ours, theirs), 2);
}

TEST(PsdRead, MatteOfTransparentFilesIsRemoved) {
  // 2 x 1: one half-transparent pixel over white, one fully transparent.
  Psd psd = Make(4, 2, 1, 8, 3, {255, 9, 128, 9, 128, 9, 128, 0});
  psd.layers = -1;
  Image img;
  ASSERT_TRUE(ReadPsd(img, psd.build()));
  ASSERT_EQ(img.type, IMAGE_R8G8B8A8_SRGB);
  EXPECT_EQ(Pixel(img, 0, 0), Color(255, 2, 2, 128));
  // The transparent pixel takes its neighbour's colour.
  EXPECT_EQ(Pixel(img, 1, 0), Color(255, 2, 2, 0));
  // Without alpha there is nothing to take out.
  Psd opaque = Make(3, 1, 1, 8, 3, {255, 128, 128});
  opaque.layers = -1;
  ASSERT_TRUE(ReadPsd(img, opaque.build()));
  EXPECT_EQ(Pixel(img, 0, 0), Color(255, 128, 128, 255));
}

TEST(PsdRead, Refusals) {
  Psd good = Make(3, 2, 2, 8, 3, Bytes(12, 7));
  auto with = [&](auto change) {
    Psd p = good;
    change(p);
    return p.build();
  };
  Bytes reserved = good.build();
  reserved[8] = 1;
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"PSB", with([](Psd& p) { p.version = 2; })},
      {"bitmap", with([](Psd& p) { p.mode = 0, p.depth = 1, p.channels = 1; })},
      {"indexed", with([](Psd& p) { p.mode = 2, p.channels = 1; })},
      {"zip data", with([](Psd& p) { p.compression = 2; })},
      {"multichannel with two channels", with([](Psd& p) { p.mode = 7, p.channels = 2; })},
      {"RGB with one channel", with([](Psd& p) { p.channels = 1; })},
      {"CMYK with three channels", with([](Psd& p) { p.mode = 4; })},
      {"depth 12", with([](Psd& p) { p.depth = 12; })},
      {"no channels", with([](Psd& p) { p.channels = 0; })},
      {"reserved bytes", reserved},
      {"truncated raw RGB", with([](Psd& p) { p.planes.pop_back(); })},
      {"truncated raw CMYK", with([](Psd& p) { p.mode = 4, p.channels = 4, p.planes.resize(15); })},
      {"truncated raw Lab", with([](Psd& p) { p.mode = 9, p.planes.resize(11); })},
      {"truncated raw grey", with([](Psd& p) { p.mode = 1, p.channels = 1, p.planes.resize(3); })},
      {"truncated PackBits", with([](Psd& p) { p.compression = 1, p.planes = {0xF5, 1}; })},
      {"huge picture in a tiny file", with([](Psd& p) { p.width = 16384, p.height = 16384; })},
      {"header only", Bytes(reserved.begin(), reserved.begin() + 26)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img;
    EXPECT_FALSE(ReadPsd(img, c.file));
    EXPECT_FALSE(img.is());
  }
  Image img;
  EXPECT_TRUE(ReadPsd(img, good.build()));
}

// 32-bit grey samples are floats; those outside 0..1 (NaN as 0) are clamped
// before they become I32 values.
TEST(PsdRead, FloatGreyOutsideTheRangeIsClamped) {
  const float samples[] = {NAN, INFINITY, -INFINITY, 1.0f, -0.5f, 0.0f};
  const uint32_t expected[] = {0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0};
  Bytes planes;
  for (float v : samples) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int k = 3; k >= 0; k--) planes.push_back(uint8_t(bits >> (8 * k)));
  }
  Image img;
  ASSERT_TRUE(ReadPsd(img, Make(1, 6, 1, 32, 1, planes).build()));
  ASSERT_EQ(img.type, IMAGE_I32);
  ASSERT_TRUE(img.lockRead());
  for (int x = 0; x < 6; x++) {
    uint32_t v;
    std::memcpy(&v, img.lockData + 4 * x, 4);
    EXPECT_EQ(v, expected[x]) << x;
  }
  img.unlock();
  // The file that showed it: a NaN beside 0.5.
  ASSERT_TRUE(ReadPsd(img, ReadAll(OV_TEST_FIXTURES "/repro/psd_grey32_nan.psd")));
  ASSERT_TRUE(img.lockRead());
  uint32_t first;
  std::memcpy(&first, img.lockData, 4);
  EXPECT_EQ(first, 0u);
  img.unlock();
}
