// JPEG reading: fixtures from cjpeg and convert, EXIF orientations written by
// exiftool in both byte orders and compared with ImageMagick's auto-orient,
// Go's sample JPEGs compared with djpeg, and the File left after the picture.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "tests/support/log_capture.h"
#include "picture_tools.h"
#include "temp_folder.h"
#include "tests/engine/image/test_images.h"

using namespace OV;
using namespace ov_test;

namespace {


bool ImportJpeg(Image& img, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return img.importJPG(f);
}

// A 40 x 30 picture with a different colour in each corner region, as a JPEG.
std::string MakeJpeg(const TempFolder& tmp, const std::string& name, const std::string& extra = "") {
  std::string path = tmp / name;
  EXPECT_TRUE(Shell("convert -size 40x30 gradient:red-blue \\( -size 40x30 gradient:lime-black -rotate 90 -resize "
                    "40x30! \\) -compose plus -composite -quality 95 " + extra + " '" + path + "'"));
  return path;
}

// djpeg's decoding (PPM or PGM), pixels only.
Bytes DjpegPixels(const std::string& path) {
  Bytes pnm = Capture("djpeg -pnm '" + path + "' 2>/dev/null");
  // Header: magic, width, height, maxval, each followed by whitespace.
  size_t at = 0;
  for (int fields = 0; fields < 4 && at < pnm.size(); fields++) {
    while (at < pnm.size() && !isspace(pnm[at])) at++;
    at++;
  }
  return Bytes(pnm.begin() + std::min(at, pnm.size()), pnm.end());
}

// The colour of a decoded picture without its alpha, which must be opaque
// (grey pictures as they are).
Bytes Colour(Image& img) {
  Bytes px = Pixels(img);
  if (img.type != IMAGE_R8G8B8A8_SRGB) return px;
  Bytes rgb;
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    EXPECT_EQ(px[i + 3], 255);
    rgb.insert(rgb.end(), px.begin() + i, px.begin() + i + 3);
  }
  return rgb;
}

// What a refused bomb may cost. Under AddressSanitizer the shadow of the
// picture's allocations (made, never filled: up to 2 GiB) counts too.
#ifdef __SANITIZE_ADDRESS__
constexpr long BombBoundMiB = 64 + 2048 / 8;
#else
constexpr long BombBoundMiB = 64;
#endif

// Peak resident memory of this process, in MiB.
long PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// The picture with comment segments of `padding` bytes in all after its start
// marker: a file large enough for any bound taken from its size.
Bytes Padded(const Bytes& jpeg, size_t padding) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (size_t left = padding; left > 0;) {
    size_t n = std::min<size_t>(left, 65000);
    out.push_back(0xFF), out.push_back(0xFE);
    out.push_back(uint8_t((n + 2) >> 8)), out.push_back(uint8_t(n + 2));
    out.insert(out.end(), n, 'x');
    left -= n;
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Imports b in a fresh process (a death test's child), whose peak memory then
// shows what the attempt cost: it must fail within the bound.
void ExpectRefusedCheaply(const Bytes& b) {
  EXPECT_EXIT(
      {
        long before = PeakMiB();
        Image img;
        bool ok = ImportJpeg(img, b);
        long grown = PeakMiB() - before;
        std::fprintf(stderr, "imported %d, peak grew by %ld MiB\n", int(ok), grown);
        std::exit(!ok && grown < BombBoundMiB ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(JpegRead, OrientationsInBothByteOrders) {
  TempFolder tmp;
  std::string base = MakeJpeg(tmp, "base.jpg");
  for (const char* order : {"II", "MM"}) {
    for (int o = 1; o <= 8; o++) {
      SCOPED_TRACE(std::string(order) + " " + std::to_string(o));
      std::string path = tmp / "o.jpg";
      ASSERT_TRUE(Shell("cp '" + base + "' '" + path + "' && exiftool -q -overwrite_original -n -ExifByteOrder=" +
                        order + " -Orientation=" + std::to_string(o) + " '" + path + "'"));
      Image img;
      ASSERT_TRUE(ImportJpeg(img, ReadAll(path)));
      EXPECT_EQ(img.type, IMAGE_R8G8B8A8_SRGB);
      EXPECT_EQ(img.size, o >= 5 ? VecI(30, 40, 1) : VecI(40, 30, 1));
      EXPECT_EQ(Colour(img), Capture("convert '" + path + "' -auto-orient rgb:-"));
    }
  }
}

TEST(JpegRead, IgnoredOrientations) {
  TempFolder tmp;
  std::string base = MakeJpeg(tmp, "base.jpg");
  Bytes stored = Capture("convert '" + base + "' rgb:-");
  // Orientation 9: out of range.
  std::string nine = tmp / "nine.jpg";
  ASSERT_TRUE(Shell("cp '" + base + "' '" + nine + "' && exiftool -q -overwrite_original -n -ExifByteOrder=II "
                    "-Orientation=9 '" + nine + "'"));
  // Orientation 6 stored as a LONG: the type field of the entry changed from 3 to 4.
  std::string longer = tmp / "long.jpg";
  ASSERT_TRUE(Shell("cp '" + base + "' '" + longer + "' && exiftool -q -overwrite_original -n -ExifByteOrder=II "
                    "-Orientation=6 '" + longer + "'"));
  Bytes lb = ReadAll(longer);
  const uint8_t entry[] = {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00};
  auto it = std::search(lb.begin(), lb.end(), std::begin(entry), std::end(entry));
  ASSERT_NE(it, lb.end());
  it[2] = 0x04;
  for (const Bytes& file : {ReadAll(nine), lb, ReadAll(base)}) {
    Image img;
    ASSERT_TRUE(ImportJpeg(img, file));
    EXPECT_EQ(img.size, VecI(40, 30, 1));
    EXPECT_EQ(Colour(img), stored);
  }
}

TEST(JpegRead, ColourSpaces) {
  TempFolder tmp;
  std::string grey = MakeJpeg(tmp, "grey.jpg", "-colorspace Gray");
  std::string cmyk = MakeJpeg(tmp, "cmyk.jpg", "-colorspace CMYK");
  Image img;
  ASSERT_TRUE(ImportJpeg(img, ReadAll(grey)));
  EXPECT_EQ(img.type, IMAGE_L8_SRGB);
  EXPECT_EQ(Pixels(img), DjpegPixels(grey));
  for (const std::string& path : {cmyk, GoImages + "video-001.cmyk.jpeg"}) {
    EXPECT_FALSE(ImportJpeg(img, ReadAll(path))) << path;
    EXPECT_FALSE(img.is());
  }
}

TEST(JpegRead, GoSamplesMatchDjpeg) {
  for (const char* name : {"video-001.jpeg", "video-001.q50.420.jpeg", "video-001.q50.422.jpeg",
                           "video-001.q50.444.jpeg", "video-001.q50.410.jpeg", "video-001.q50.411.jpeg",
                           "video-001.q50.440.jpeg", "video-001.progressive.jpeg",
                           "video-001.q50.420.progressive.jpeg", "video-001.separate.dc.progression.jpeg",
                           "video-005.gray.jpeg", "video-005.gray.q50.progressive.jpeg", "video-001.rgb.jpeg"}) {
    SCOPED_TRACE(name);
    Image img;
    ASSERT_TRUE(ImportJpeg(img, ReadAll(GoImages + name)));
    EXPECT_EQ(Colour(img), DjpegPixels(GoImages + name));
  }
}

TEST(JpegRead, TruncatedFilesFail) {
  Bytes full = ReadAll(GoImages + "video-001.jpeg");
  Image img;
  for (size_t n : {size_t(2), size_t(300), full.size() / 2, full.size() - 40}) {
    Bytes cut(full.begin(), full.begin() + n);
    EXPECT_FALSE(ImportJpeg(img, cut)) << n;
    EXPECT_FALSE(img.is());
  }
  // An entropy segment cut short before a marker: the library would fill the rest.
  Bytes gap(full.begin(), full.begin() + full.size() / 2);
  gap.push_back(0xFF), gap.push_back(0xD9);
  EXPECT_FALSE(ImportJpeg(img, gap));
  EXPECT_FALSE(img.is());
  // Go's "truncated" progressive file ends after a whole scan with its end
  // marker: a complete picture of lower detail.
  EXPECT_TRUE(ImportJpeg(img, ReadAll(GoImages + "video-001.progressive.truncated.jpeg")));
}

// A file whose data is all there but whose end-of-image marker is missing
// loads as the whole file does (djpeg and other readers take it); the
// library's warning goes to the log, not to standard error. A file that ends
// after a scan but before the last one (no marker to say it is the end) does
// not.
TEST(JpegRead, AFileMissingOnlyItsEndMarkerLoads) {
  for (const char* name : {"video-001.jpeg", "video-001.q50.420.jpeg", "video-001.progressive.jpeg",
                           "video-005.gray.q50.progressive.jpeg", "video-001.separate.dc.progression.jpeg"}) {
    SCOPED_TRACE(name);
    const Bytes full = ReadAll(GoImages + name);
    ASSERT_GT(full.size(), 2u);
    ASSERT_EQ(full[full.size() - 2], 0xFF);
    ASSERT_EQ(full[full.size() - 1], 0xD9);
    const Bytes cut(full.begin(), full.end() - 2);
    Image img;
    ovtest::LogCapture log;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ImportJpeg(img, cut));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(log.text().find("JPEG: Premature end of JPEG file"), std::string::npos) << log.text();
    EXPECT_EQ(Colour(img), DjpegPixels(GoImages + name));
  }
  Bytes scans = ReadAll(GoImages + "video-001.progressive.truncated.jpeg");
  ASSERT_EQ(scans[scans.size() - 1], 0xD9);
  scans.resize(scans.size() - 2);
  Image img;
  EXPECT_FALSE(ImportJpeg(img, scans));
  EXPECT_FALSE(img.is());
}

TEST(JpegRead, FileIsLeftJustAfterThePicture) {
  TempFolder tmp;
  std::string path = tmp / "big.jpg";
  ASSERT_TRUE(Shell("convert -size 300x200 plasma:fractal -seed 4 -quality 90 '" + path + "'"));
  Bytes jpeg = ReadAll(path);
  ASSERT_GT(jpeg.size(), 4096u);
  Bytes file = {'h', 'e', 'a', 'd'};
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  for (char c : std::string("TRAILER")) file.push_back(uint8_t(c));
  File f(file.data(), int(file.size()));
  f.pos(4);
  Image img;
  ASSERT_TRUE(img.importJPG(f));
  EXPECT_EQ(f.pos(), int64_t(4 + jpeg.size()));
  char rest[7];
  ASSERT_TRUE(f.get(rest, 7));
  EXPECT_EQ(std::string(rest, 7), "TRAILER");
  // A failed read leaves the File no earlier than where it started.
  Bytes junk = {'h', 'e', 'a', 'd', 'x', 'y'};
  File g(junk.data(), int(junk.size()));
  g.pos(4);
  EXPECT_FALSE(img.importJPG(g));
  EXPECT_GE(g.pos(), 4);
}

TEST(JpegRead, SizesAreCheckedBeforeAllocating) {
  TempFolder tmp;
  std::string wide = tmp / "wide.jpg";
  ASSERT_TRUE(Shell("convert -size 5000x8 xc:gray ppm:- | cjpeg -outfile '" + wide + "'"));
  Bytes b = ReadAll(wide);
  Image img;
  EXPECT_TRUE(ImportJpeg(img, b));
  File f(b.data(), int(b.size()));
  EXPECT_FALSE(img.importJPG(f, ImageSizeCap{4096, 4096}));
  EXPECT_FALSE(img.is());
  // The frame header's height set to 60000: refused before decoding.
  for (size_t i = 0; i + 9 < b.size(); i++) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = 0xEA, b[i + 6] = 0x60;
      break;
    }
  }
  File g(b.data(), int(b.size()));
  EXPECT_FALSE(img.importJPG(g));
}

// A couple of kilobytes claiming 16384 x 16384: refused from the header when
// the file cannot hold the first scan's blocks, and at the first missing data
// when padding makes it large enough.
TEST(JpegReadDeathTest, BombsFailWithinAFewMegabytes) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  struct Case {
    const char* name;
    size_t padding;
  } paddings[] = {{"as found", 0}, {"padded to 8 MB", size_t(8) << 20}};
  for (const char* file : {"jpeg_progressive_16k_bomb.jpg", "jpeg_baseline_16k_bomb.jpg"}) {
    Bytes bomb = ReadAll(std::string(OV_TEST_FIXTURES "/repro/") + file);
    ASSERT_FALSE(bomb.empty());
    for (const Case& c : paddings) {
      SCOPED_TRACE(std::string(file) + " " + c.name);
      ExpectRefusedCheaply(Padded(bomb, c.padding));
    }
  }
}

// A progressive file whose only scan is the luma's DC: complete as far as the
// decoder is concerned, but its 8192 x 8192 x 3 coefficient buffers (384 MiB)
// are far more than its 128 KiB can fill. Refused before they are allocated.
TEST(JpegReadDeathTest, CoefficientBuffersAreBoundedByTheFile) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  TempFolder tmp;
  std::string scans = tmp / "scans.txt", path = tmp / "p.jpg";
  std::string script = "0: 0 0 0 0;\n1 2: 0 0 0 0;\n";  // the luma's DC, then the chroma's
  WriteAll(scans, Bytes(script.begin(), script.end()));
  ASSERT_TRUE(Shell("/usr/bin/python3 -c \"import sys; o = sys.stdout.buffer; o.write(b'P6 8192 8192 255\\n'); "
                    "[o.write(bytes([128]) * 24576) for _ in range(8192)]\" | cjpeg -sample 1x1 -scans '" +
                    scans + "' -outfile '" + path + "'"));
  Bytes full = ReadAll(path);
  // Cut before the second scan's tables, then the end marker.
  size_t second = 0;
  for (size_t i = 0, sos = 0; i + 1 < full.size() && !second; i++)
    if (full[i] == 0xFF && full[i + 1] == 0xDA && ++sos == 2) second = i;
  ASSERT_GT(second, 0u);
  while (second > 0 && !(full[second] == 0xFF && full[second + 1] == 0xC4)) second--;
  Bytes b(full.begin(), full.begin() + second);
  b.push_back(0xFF), b.push_back(0xD9);
  ExpectRefusedCheaply(b);
}

// The bound from the file's size leaves room for the cheapest real coding:
// flat pictures with optimised tables, baseline and progressive.
TEST(JpegRead, FlatPicturesInFewBytesLoad) {
  TempFolder tmp;
  std::string grey = tmp / "grey.jpg", colour = tmp / "colour.jpg";
  ASSERT_TRUE(Shell("convert -size 4096x4096 xc:gray50 -quality 50 '" + grey + "'"));
  ASSERT_TRUE(Shell("convert -size 2048x2048 xc:'#3070a0' -quality 50 '" + colour + "'"));
  for (const std::string& path : {grey, colour}) {
    for (const char* coding : {"-optimize", "-optimize -progressive"}) {
      SCOPED_TRACE(path + " " + coding);
      Bytes b = Capture("jpegtran " + std::string(coding) + " '" + path + "'");
      ASSERT_FALSE(b.empty());
      Image img;
      ASSERT_TRUE(ImportJpeg(img, b));
      EXPECT_EQ(Colour(img), DjpegPixels(path));
    }
  }
}
