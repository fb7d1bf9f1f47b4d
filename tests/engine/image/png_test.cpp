// PNG reading against the PngSuite and Go's broken files, compared with
// ImageMagick; PNG writing checked with pngcheck and read back by ImageMagick.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_codec.h"
#include "picture_tools.h"
#include "temp_folder.h"

using namespace OV;
using namespace ov_test;

namespace {

const std::string GoPng = "/usr/share/go-1.19/src/image/png/testdata/";
const std::string PngSuite = GoPng + "pngsuite/";
const std::string MakePng = "python3 " OV_TEST_FIXTURES "/make_png.py ";

bool ImportPng(Image& img, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return img.importPNG(f);
}

// The type the reader must give, from what pngcheck says the file holds.
int ExpectedType(const std::string& path) {
  // The whole pngcheck report is joined into one string, and the searches below look for its
  // wording.
  std::string v;
  for (uint8_t c : Capture("pngcheck -v '" + path + "'")) v += char(c);
  bool trns = v.find("chunk tRNS") != std::string::npos;
  // Only a gAMA of 1.0 means linear samples; with another gamma or none, the sRGB type is
  // expected.
  bool linear = v.find("gAMA at") != std::string::npos && v.find(": 1.0000") != std::string::npos;
  bool bit16 = v.find("16-bit") != std::string::npos;
  auto pick = [&](int lin, int srgb) { return linear ? lin : srgb; };
  // Must be tested before plain grayscale, since that word is also found in this one.
  if (v.find("grayscale+alpha") != std::string::npos) return pick(IMAGE_L8A8, IMAGE_L8A8_SRGB);
  if (v.find("grayscale") != std::string::npos) {
    // The reader is expected to refuse 16-bit grey with a transparent colour, marked by
    // IMAGE_NONE.
    if (bit16) return trns ? IMAGE_NONE : IMAGE_I16;
    return trns ? pick(IMAGE_L8A8, IMAGE_L8A8_SRGB) : pick(IMAGE_L8, IMAGE_L8_SRGB);
  }
  if (v.find("RGB+alpha") != std::string::npos) return pick(IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB);
  // RGB and palette
  return trns ? pick(IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB) : pick(IMAGE_R8G8B8, IMAGE_R8G8B8_SRGB);
}

// The file without its gAMA chunk, so that ImageMagick hands back the stored
// samples instead of converting them from linear light.
std::string StoredSamples(const std::string& path, const TempFolder& tmp) {
  // The 8-byte PNG signature is copied first, and the chunks follow it.
  Bytes b = ReadAll(path), out(b.begin(), b.begin() + 8);
  for (size_t at = 8; at + 12 <= b.size();) {
    // A chunk is a big-endian length, a 4-byte type, the data and a 4-byte CRC, so it takes 12 +
    // len bytes. A gAMA chunk holds 4 data bytes, and 16 are left out for it.
    size_t len = size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
    // A length that runs past the file is cut to its end, which also ends the loop.
    size_t end = std::min(b.size(), at + 12 + len);
    if (std::memcmp(&b[at + 4], "gAMA", 4)) out.insert(out.end(), b.begin() + at, b.begin() + end);
    at = end;
  }
  // Each call with the same folder overwrites this file, so a copy must be used before the next
  // call.
  std::string copy = tmp / "stored.png";
  WriteAll(copy, out);
  return copy;
}

// RGBA bytes of an 8-bit image, in the linearity the image has (no conversion).
Bytes AsRGBA(const Image& img) {
  Image rgba;
  bool linear = !IsSRGB(img.type);
  // The target is chosen to match the source's linearity. A copy between a linear and an sRGB type
  // would change the numbers, and they could not be compared with the stored samples.
  EXPECT_TRUE(img.copy(rgba, -1, -1, -1, linear ? IMAGE_R8G8B8A8 : IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1));
  return Pixels(rgba);
}

}  // namespace

TEST(PngRead, PngSuiteTypesAndPixels) {
  TempFolder tmp;
  const char* prefixes[] = {"basn", "basi", "ftb", "ftp"};
  int files = 0;
  for (const char* pre : prefixes) {
    std::string list;
    for (uint8_t c : Capture("ls " + PngSuite + " | grep '^" + pre + ".*\\.png$'")) list += char(c);
    size_t at = 0;
    while (at < list.size()) {
      size_t nl = list.find('\n', at);
      std::string name = list.substr(at, nl - at);
      at = nl + 1;
      std::string path = PngSuite + name;
      SCOPED_TRACE(name);
      files++;
      Image img;
      int want = ExpectedType(path);
      bool ok = ImportPng(img, ReadAll(path));
      if (want == IMAGE_NONE) {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(img.is());
        continue;
      }
      ASSERT_TRUE(ok);
      EXPECT_EQ(img.type, want) << ImageTI(img.type).name;
      EXPECT_EQ(img.mode, IMAGE_SOFT);
      EXPECT_EQ(img.mips, 1);
      std::string stored = StoredSamples(path, tmp);
      if (img.type == IMAGE_I16) {
        EXPECT_EQ(Pixels(img), MagickGray16(stored));
      } else {
        // 16-bit colour is cut to its high byte here and rounded by ImageMagick.
        int tolerance = name.find("16") != std::string::npos ? 1 : 0;
        EXPECT_LE(MaxDiff(AsRGBA(img), MagickRGBA(stored)), tolerance);
      }
    }
  }
  EXPECT_GE(files, 30);
}

TEST(PngRead, InterlacedFilesLoad) {
  Image plain, interlaced;
  ASSERT_TRUE(ImportPng(plain, ReadAll(GoPng + "gray-gradient.png")));
  ASSERT_TRUE(ImportPng(interlaced, ReadAll(GoPng + "gray-gradient.interlaced.png")));
  EXPECT_EQ(Pixels(interlaced), Pixels(plain));
  TempFolder tmp;
  std::string path = tmp / "i.png";
  ASSERT_TRUE(Shell("convert -size 37x29 plasma:fractal -seed 7 -depth 8 -interlace PNG 'PNG32:" + path + "'"));
  Image img;
  ASSERT_TRUE(ImportPng(img, ReadAll(path)));
  EXPECT_EQ(AsRGBA(img), MagickRGBA(StoredSamples(path, tmp)));
}

TEST(PngRead, SixteenBitGreyIsLittleEndian) {
  Bytes file = ReadAll(PngSuite + "basn0g16.png");
  Image img;
  ASSERT_TRUE(ImportPng(img, file));
  ASSERT_EQ(img.type, IMAGE_I16);
  TempFolder tmp;
  Bytes be = Capture("convert '" + StoredSamples(PngSuite + "basn0g16.png", tmp) + "' -depth 16 -endian MSB gray:-");
  ASSERT_GE(be.size(), 4u);
  Bytes px = Pixels(img);
  EXPECT_EQ(px[0], be[1]);
  EXPECT_EQ(px[1], be[0]);
  EXPECT_EQ(px[2], be[3]);
}

TEST(PngRead, LowBitGreyWithoutGammaIsSrgb) {
  TempFolder tmp;
  for (int depth : {1, 2, 4}) {
    std::string path = tmp / ("g" + std::to_string(depth) + ".png");
    ASSERT_TRUE(Shell("convert -size 9x5 gradient:black-white -colorspace Gray -depth " + std::to_string(depth) +
                      " -define png:exclude-chunks=gAMA,cHRM,sRGB 'PNG:" + path + "'"));
    Image img;
    ASSERT_TRUE(ImportPng(img, ReadAll(path))) << depth;
    EXPECT_EQ(img.type, IMAGE_L8_SRGB) << depth;
    EXPECT_EQ(MaxDiff(AsRGBA(img), MagickRGBA(path)), 0) << depth;
  }
}

TEST(PngRead, BrokenFilesAreRefused) {
  for (const char* name : {"invalid-crc32.png", "invalid-noend.png", "invalid-trunc.png", "invalid-zlib.png",
                           "invalid-palette.png"}) {
    SCOPED_TRACE(name);
    Image img;
    EXPECT_FALSE(ImportPng(img, ReadAll(GoPng + name)));
    EXPECT_FALSE(img.is());
  }
  Image img;
  EXPECT_FALSE(ImportPng(img, Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g', '!', 0, 0}));
  EXPECT_FALSE(ImportPng(img, Bytes{0x89, 'P', 'N'}));
}

TEST(PngRead, FailingFileGivesFalseAndAnEmptyImage) {
  Bytes file = ReadAll(PngSuite + "basn2c08.png");
  File f(file.data(), int(file.size()));
  f.ok = 0;  // failing before the reader starts: the library succeeds, the read does not
  Image img;
  EXPECT_FALSE(img.importPNG(f));
  EXPECT_FALSE(img.is());
}

TEST(PngRead, SizesAreCheckedBeforeAllocating) {
  TempFolder tmp;
  std::string wide = tmp / "wide.png", big = tmp / "big.png", huge = tmp / "huge.png";
  ASSERT_TRUE(Shell(MakePng + wide + " 20000 1 rows"));
  ASSERT_TRUE(Shell(MakePng + big + " 5000 8 rows"));
  ASSERT_TRUE(Shell(MakePng + huge + " 16384 16385"));
  Image img;
  EXPECT_FALSE(ImportPng(img, ReadAll(wide)));
  EXPECT_FALSE(ImportPng(img, ReadAll(huge)));
  Bytes b = ReadAll(big);
  EXPECT_TRUE(ImportPng(img, b));
  File f(b.data(), int(b.size()));
  EXPECT_FALSE(img.importPNG(f, ImageSizeCap{4096, 4096}));
  EXPECT_FALSE(img.is());
}

// --- Writing ---
namespace {

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

void Fill(Image& img) {
  // In a void helper a failed ASSERT only leaves the helper; the calling test goes on.
  ASSERT_TRUE(img.lock(LOCK_WRITE));
  for (int y = 0; y < img.lh(); y++)
    for (int x = 0; x < img.lw(); x++)
      img.setColor(x, y, Color(uint8_t(x * 30), uint8_t(y * 40), uint8_t(x * y * 7), uint8_t(255 - x * 20)));
  img.unlock();
}

}  // namespace

TEST(PngWrite, TypesAndGamma) {
  struct Case {
    int type;
    // The bit count is per pixel, so 8-bit grey with alpha is reported as 16-bit. The comma after
    // the plain kinds keeps them from matching their +alpha forms.
    const char* check;  // what pngcheck reports
    // Whether a gAMA chunk must be present. It marks linear samples, and without it 8-bit files
    // read back as sRGB.
    bool gamma;
    // Types that PNG has no form for come back as the one they were written as: A8 as L8, F32 as
    // I16, B8G8R8A8_SRGB as R8G8B8A8_SRGB.
    int readBack;
  } cases[] = {
      {IMAGE_L8, "8-bit grayscale,", true, IMAGE_L8},
      {IMAGE_L8_SRGB, "8-bit grayscale,", false, IMAGE_L8_SRGB},
      {IMAGE_A8, "8-bit grayscale,", true, IMAGE_L8},
      {IMAGE_L8A8_SRGB, "16-bit grayscale+alpha", false, IMAGE_L8A8_SRGB},
      {IMAGE_R8G8B8, "24-bit RGB,", true, IMAGE_R8G8B8},
      {IMAGE_R8G8B8A8_SRGB, "32-bit RGB+alpha", false, IMAGE_R8G8B8A8_SRGB},
      {IMAGE_I16, "16-bit grayscale,", true, IMAGE_I16},
      {IMAGE_F32, "16-bit grayscale,", true, IMAGE_I16},
      {IMAGE_R8G8, "32-bit RGB+alpha", false, IMAGE_R8G8B8A8_SRGB},
      {IMAGE_B8G8R8A8_SRGB, "32-bit RGB+alpha", false, IMAGE_R8G8B8A8_SRGB},
  };
  TempFolder tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(ImageTI(c.type).name);
    Image img;
    ASSERT_TRUE(img.create(7, 5, 1, c.type, IMAGE_SOFT, 1));
    Fill(img);
    std::string path = tmp / "out.png";
    ASSERT_TRUE(img.exportPNG(S(path)));
    std::string check = Text(Capture("pngcheck -v '" + path + "' 2>&1"));
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
    EXPECT_NE(check.find(c.check), std::string::npos) << check;
    EXPECT_EQ(check.find("gAMA") != std::string::npos, c.gamma) << check;
    Image back;
    ASSERT_TRUE(back.importPNG(S(path)));
    EXPECT_EQ(back.type, c.readBack);
    EXPECT_EQ(back.size, VecI(7, 5, 1));
    // Linear files carry gAMA, which ImageMagick would apply, so the comparison uses the copy
    // without it.
    std::string stored = StoredSamples(path, tmp);
    if (back.type == IMAGE_I16) {
      EXPECT_EQ(Pixels(back), MagickGray16(stored));
    } else {
      EXPECT_EQ(AsRGBA(back), MagickRGBA(stored));
    }
    if (c.type == back.type) {
      // PNG is lossless, so a type that survives the trip must give back the very same bytes.
      EXPECT_EQ(Pixels(back), Pixels(img));
    }
  }
}

TEST(PngWrite, BlockTypesAreWrittenDecoded) {
  const ImageBlockCodecs saved = BlockCodecs;
  // Ignores the block and paints all 16 texels one colour, so the zeroed BC1 data does not matter.
  BlockCodecs.decodeBlock = [](int, const uint8_t*, uint8_t* out, int pitch) {
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++) std::memcpy(out + j * pitch + i * 4, "\x10\x20\x30\xff", 4);
    return true;
  };
  Image bc;
  ASSERT_TRUE(bc.create(8, 4, 1, IMAGE_BC1, IMAGE_SOFT, 1));
  File f;
  f.openWriteMemBlocks(4096);
  bool ok = bc.exportPNG(f);
  // Restored before the first ASSERT that follows the export, since a failing ASSERT returns at
  // once and would leave the fake decoder in place for later tests.
  BlockCodecs = saved;
  ASSERT_TRUE(ok);
  // Writing left the position at the end, so the reader needs it moved back to the start.
  f.pos(0);
  Image back;
  ASSERT_TRUE(back.importPNG(f));
  EXPECT_EQ(back.type, IMAGE_R8G8B8A8_SRGB);
  EXPECT_EQ(back.size, VecI(8, 4, 1));
  ASSERT_TRUE(back.lockRead());
  EXPECT_EQ(back.getColor(7, 3), Color(0x10, 0x20, 0x30, 0xff));
  back.unlock();
}

TEST(PngWrite, CompressionLevels) {
  Image img;
  ASSERT_TRUE(img.create(64, 64, 1, IMAGE_R8G8B8_SRGB, IMAGE_SOFT, 1));
  Fill(img);
  TempFolder tmp;
  struct Case {
    // From 0 to 1 this covers zlib's levels 0 to 9, so 1/9 is level 1 and 0.5 falls at 4 or 5,
    // both in the fast class. Values above 1 act as 1, and a negative one gives zlib's default.
    float compression;
    const char* zlib;  // the level class zlib records in the stream header
  } cases[] = {{0, "superfast"}, {0.11111111f, "superfast"}, {0.5f, "fast compression"}, {1, "maximum"},
               {2, "maximum"}, {-1, "default"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compression);
    std::string path = tmp / "c.png";
    ASSERT_TRUE(img.exportPNG(S(path), c.compression));
    EXPECT_NE(Text(Capture("pngcheck -vv '" + path + "'")).find(c.zlib), std::string::npos);
  }
  // Level 0 stores the rows: the file is larger than the pixels.
  ASSERT_TRUE(img.exportPNG(S(tmp / "0.png"), 0));
  ASSERT_TRUE(img.exportPNG(S(tmp / "1.png"), 0.11111111f));
  // The rows alone are 64 * 64 * 3 = 12288 bytes, and chunk headers come on top.
  EXPECT_GT(ReadAll(tmp / "0.png").size(), size_t(64 * 64 * 3));
  EXPECT_LT(ReadAll(tmp / "1.png").size(), size_t(64 * 64 * 3));
}

TEST(PngWrite, CubeIsWrittenAsItsStrip) {
  Image cube;
  ASSERT_TRUE(cube.create(4, 4, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT_CUBE, 1));
  for (int face = 0; face < 6; face++) {
    ASSERT_TRUE(cube.lock(LOCK_WRITE, 0, face));
    // Each face has its own red, face * 40, up to 200, so the strip shows which face landed where.
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) cube.setColor(x, y, Color(uint8_t(face * 40), 0, 0, 255));
    cube.unlock();
  }
  TempFolder tmp;
  std::string path = tmp / "cube.png";
  ASSERT_TRUE(cube.exportPNG(S(path)));
  Bytes rgba = MagickRGBA(path);
  // Six faces of 4 pixels side by side make 24 x 4 pixels of 4 bytes.
  ASSERT_EQ(rgba.size(), size_t(24 * 4 * 4));
  const int order[6] = {1, 4, 0, 5, 3, 2};  // -X, +Z, +X, -Z, -Y, +Y
  // Reads red of the second pixel in the top row of square n. Square 0 holds face 1, so 40 is
  // expected there.
  for (int n = 0; n < 6; n++) EXPECT_EQ(rgba[(n * 4 + 1) * 4], order[n] * 40) << n;
}

TEST(PngWrite, FailedWriteLeavesNoFile) {
  TempFolder tmp;
  std::string path = tmp / "none.png";
  Image empty;
  EXPECT_FALSE(empty.exportPNG(S(path)));
  struct stat st;
  // stat fails only if nothing is at the path, so the failed export left no file behind.
  EXPECT_NE(stat(path.c_str(), &st), 0);
  Image img;
  ASSERT_TRUE(img.create(4, 4, 1, IMAGE_R8G8B8_SRGB, IMAGE_SOFT, 1));
  EXPECT_FALSE(img.exportPNG(S(tmp / "no/such/folder.png")));
  // A full memory File: the library's write error comes back as false.
  File small;
  // The signature and the header chunk alone take 8 + 25 = 33 bytes, so 20 cannot hold even the
  // start of a PNG.
  small.openWriteMemFixed(20);
  EXPECT_FALSE(img.exportPNG(small));
}
