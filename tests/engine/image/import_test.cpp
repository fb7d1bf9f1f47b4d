// Import by content: the reader order on one File, conversion to the wishes,
// names, the size cap, and the WebP and TIFF readers against their own tools.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/image/image.h"
#include "picture_tools.h"
#include "temp_folder.h"
#include "tests/engine/image/test_images.h"

using namespace OV;
using namespace ov_test;

namespace {


// Wraps the bytes in a File that lives only for this call, so b outlives it. Software mode and one
// mip are fixed; callers vary the type and the cap.
bool ImportBytes(Image& img, const Bytes& b, int type = IMAGE_R8G8B8A8_SRGB, const ImageSizeCap& cap = {}) {
  File f(b.data(), int(b.size()));
  return img.import(f, type, IMAGE_SOFT, 1, cap);
}

// The pixels of a PAM file (dwebp -pam).
Bytes PamPixels(const Bytes& pam) {
  // The text header is looked for in the first 200 bytes only, so a large picture isn't copied
  // into a string.
  std::string head(pam.begin(), pam.begin() + std::min<size_t>(pam.size(), 200));
  size_t end = head.find("ENDHDR\n");
  // The 7 skips the marker and its newline. Without a marker the result is empty, which cannot
  // equal the pixels of a decoded picture, so a failed dwebp run shows up as a mismatch.
  return end == std::string::npos ? Bytes() : Bytes(pam.begin() + end + 7, pam.end());
}

}  // namespace

TEST(ImageImport, EveryFormatBecomesTheWishedType) {
  TempFolder tmp;
  std::string webp = tmp / "a.webp", tif = tmp / "a.tif", psd = tmp / "a.psd", dds = tmp / "a.dds";
  ASSERT_TRUE(Shell("cwebp -quiet -lossless '" + Suite + "basn6a08.png' -o '" + webp + "'"));
  ASSERT_TRUE(Shell("convert '" + Suite + "basn2c08.png' -compress lzw '" + tif + "'"));
  ASSERT_TRUE(Shell("convert '" + Suite + "basn2c08.png' '" + psd + "'"));
  ASSERT_TRUE(Shell("convert '" + Suite + "basn6a08.png' -define dds:compression=none '" + dds + "'"));
  for (const std::string& path : {Suite + "basn6a08.png", GoImages + "video-001.jpeg", webp, tif, psd, dds}) {
    SCOPED_TRACE(path);
    Image img;
    ASSERT_TRUE(ImportBytes(img, ReadAll(path)));
    EXPECT_EQ(img.type, IMAGE_R8G8B8A8_SRGB);
    EXPECT_EQ(img.mode, IMAGE_SOFT);
    EXPECT_EQ(img.mips, 1);
    // Imports again into the same image, so the second result must replace the first, with red and
    // blue in the other order.
    ASSERT_TRUE(ImportBytes(img, ReadAll(path), IMAGE_B8G8R8A8_SRGB));
    EXPECT_EQ(img.type, IMAGE_B8G8R8A8_SRGB);
  }
}

TEST(ImageImport, ImgWithMipsBecomesOneMip) {
  Image src;
  ASSERT_TRUE(src.create(16, 8, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 0));
  // Makes sure there is a mip chain to drop; otherwise the single mip expected at the end would
  // prove nothing.
  ASSERT_GT(src.mips, 1);
  File f;
  f.openWriteMemBlocks(4096);
  ASSERT_TRUE(src.save(f));
  // Saving leaves the position after the written data, and import reads from the current position.
  f.pos(0);
  Image img;
  ASSERT_TRUE(img.import(f, IMAGE_L8A8, IMAGE_SOFT, 1));
  EXPECT_EQ(img.size, VecI(16, 8, 1));
  EXPECT_EQ(img.type, IMAGE_L8A8);
  EXPECT_EQ(img.mips, 1);
}

TEST(ImageImport, RefusalsLeaveTheImageEmpty) {
  Image img;
  // Starts with a real picture, so the first refusal has to clear it and not merely leave an empty
  // image as it was.
  ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  // An IMG whose load fails goes on to the other readers, which refuse it too.
  Bytes bad_img = {'I', 'M', 'G', 0, 2, 1, 2, 3};
  Bytes junk(64, 0x5A);
  for (const Bytes& b : {bad_img, junk, Bytes{}}) {
    EXPECT_FALSE(ImportBytes(img, b));
    EXPECT_FALSE(img.is());
  }
  Bytes file = ReadAll(Suite + "basn2c08.png");
  EXPECT_FALSE(ImportBytes(img, file, IMAGE_R8G8B8A8_SRGB, ImageSizeCap{16, 16}));
  // The cap is inclusive: this 32x32 picture passes a 32x32 cap and fails the 16x16 one above.
  EXPECT_TRUE(ImportBytes(img, file, IMAGE_R8G8B8A8_SRGB, ImageSizeCap{32, 32}));
}

TEST(ImageImport, ByName) {
  TempFolder tmp;
  Image img;
  ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  // An empty name counts as success and clears the 4x4 picture, unlike a missing file, which is a
  // failure.
  EXPECT_TRUE(img.import(Str(""), IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1));
  EXPECT_FALSE(img.is());
  EXPECT_FALSE(img.import(S(tmp / "missing.png"), IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1));
  // Content goes first: a PNG called .tga is read as PNG.
  std::string tga = tmp / "picture.TGA";
  WriteAll(tga, ReadAll(Suite + "basn2c08.png"));
  ASSERT_TRUE(img.import(S(tga), IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1));
  EXPECT_EQ(img.size, VecI(32, 32, 1));
}

TEST(WebpRead, LossyLosslessAndAlphaMatchDwebp) {
  TempFolder tmp;
  std::string src = tmp / "src.png";
  ASSERT_TRUE(Shell("convert -size 37x23 plasma:fractal -seed 2 '" + src + "'"));
  // The generated source is 37x23, so the lossy case also covers odd sizes, where the half
  // resolution chroma of WebP has to be rounded up.
  struct Case {
    const char* name;
    std::string args;
    std::string input;
    int type;
  } cases[] = {
      {"lossy", "-q 80", src, IMAGE_R8G8B8A8_SRGB},  // opaque RGBA, the texture layout
      {"lossless", "-lossless", src, IMAGE_R8G8B8A8_SRGB},
      {"alpha", "-q 80", Suite + "basn6a08.png", IMAGE_R8G8B8A8_SRGB},
      {"lossless alpha", "-lossless", Suite + "basn6a08.png", IMAGE_R8G8B8A8_SRGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp / "p.webp";
    ASSERT_TRUE(Shell("cwebp -quiet " + c.args + " '" + c.input + "' -o '" + path + "'"));
    // dwebp decodes the same file to serve as the reference, so the loss from encoding doesn't
    // matter: both decoders must agree on every byte.
    Bytes pam = PamPixels(Capture("dwebp -quiet -pam '" + path + "' -o -"));
    Bytes file = ReadAll(path);
    Image img;
    File f(file.data(), int(file.size()));
    ASSERT_TRUE(img.importWEBP(f));
    EXPECT_EQ(img.type, c.type);
    EXPECT_EQ(Pixels(img), pam);
    // The same through a File that is not plain memory: read into a buffer first.
    File blocks;
    // Blocks of 1000 bytes split a larger file into pieces, so the reader can't use it as one run
    // of memory.
    blocks.openWriteMemBlocks(1000);
    blocks.put(file.data(), int(file.size()));
    blocks.pos(0);
    Image again;
    ASSERT_TRUE(again.importWEBP(blocks));
    EXPECT_EQ(Pixels(again), Pixels(img));
    // The reader must leave the position at the end of the picture, here the end of the file.
    EXPECT_EQ(blocks.pos(), int64_t(file.size()));
  }
}

TEST(WebpRead, RiffSizeBeyondTheDataIsRefused) {
  TempFolder tmp;
  std::string path = tmp / "p.webp";
  ASSERT_TRUE(Shell("cwebp -quiet -q 50 '" + Suite + "basn2c08.png' -o '" + path + "'"));
  Bytes b = ReadAll(path);
  // The RIFF size is stored little-endian in bytes 4 to 7 and counts what follows the first 8
  // bytes. The cast on the top byte keeps the shift by 24 out of the sign bit of an int.
  uint32_t riff = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
  // Claims two bytes more than the file holds; adding 2 keeps the size even, as RIFF padding
  // expects, so only the missing data is wrong.
  riff += 2;
  for (int i = 0; i < 4; i++) b[4 + i] = uint8_t(riff >> (8 * i));
  Image img;
  File f(b.data(), int(b.size()));
  EXPECT_FALSE(img.importWEBP(f));
  EXPECT_FALSE(img.is());
  // A picture larger than the caller's cap.
  Bytes ok = ReadAll(path);
  File g(ok.data(), int(ok.size()));
  EXPECT_FALSE(img.importWEBP(g, ImageSizeCap{8, 8}));
}

TEST(TiffRead, TypesAndPaths) {
  TempFolder tmp;
  std::string rgb = tmp / "rgb.tif", rgba = tmp / "rgba.tif";
  ASSERT_TRUE(Shell("convert -size 13x11 plasma:fractal -seed 3 -depth 8 -compress none '" + rgb + "'"));
  // Opaque: the library's RGBA reader hands back alpha premultiplied.
  ASSERT_TRUE(Shell("convert -size 13x11 plasma:fractal -seed 3 -depth 8 -alpha set -compress none '" + rgba + "'"));
  // Strips of 3 rows leave a short last one, since 11 = 3 + 3 + 3 + 2, and a 16x16 tile reaches
  // past the 13x11 picture, so the reader must cut off the surplus. The palette case expects RGBA
  // although its source has no alpha.
  struct Case {
    const char* name;
    std::string make;  // the fixture made from rgb, rgba or by convert
    int type;
    bool grey16;
  } cases[] = {
      {"plain RGB", "cp " + rgb, IMAGE_R8G8B8_SRGB, false},
      {"LZW, 3 rows per strip", "tiffcp -c lzw -r 3 " + rgb, IMAGE_R8G8B8_SRGB, false},
      {"tiled RGBA", "tiffcp -t -w 16 -l 16 " + rgba, IMAGE_R8G8B8A8_SRGB, false},
      {"palette", "convert " + rgb + " -type Palette -compress none", IMAGE_R8G8B8A8_SRGB, false},
      {"16-bit min-is-black", "convert -size 9x7 gradient: -colorspace Gray -depth 16 -compress none", IMAGE_I16,
       true},
      {"8-bit grey", "convert -size 9x7 gradient: -colorspace Gray -depth 8 -compress none", IMAGE_L8_SRGB,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp / "case.tif";
    // The output path is appended to the command, so each make string has to end where its tool
    // expects the destination.
    ASSERT_TRUE(Shell(c.make + " '" + path + "'"));
    Bytes file = ReadAll(path);
    Image img;
    File f(file.data(), int(file.size()));
    ASSERT_TRUE(img.importTIF(f));
    EXPECT_EQ(img.type, c.type);
    // 16-bit grey is compared at full depth, as going through 8 bits would hide errors in the low
    // byte.
    if (c.grey16) {
      EXPECT_EQ(Pixels(img), MagickGray16(path));
    } else {
      Image rgba8;
      // Brings RGB, RGBA and grey results to one layout, so a single reference from ImageMagick
      // serves them all.
      ASSERT_TRUE(img.copy(rgba8, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1));
      EXPECT_EQ(Pixels(rgba8), MagickRGBA(path));
    }
  }
}
