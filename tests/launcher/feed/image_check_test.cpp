// The header check of feed pictures, against real files and hand-made
// hostile headers.
#include <gtest/gtest.h>

#include <random>

#include "launcher/feed/image_check.h"
#include "tests/launcher/feed/feed_fixture.h"

namespace ivn {
namespace {

using ivntest::picture;
using ivntest::Picture;
using ivntest::realPictures;

// PNG stores its numbers with the high byte first: be32(13) gives the bytes 0, 0, 0, 13. The
// braces build the string from single characters, so zero bytes are kept.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// WebP stores the low byte first: le24(1919) gives 7F 07 00. A zero byte added by the caller makes
// it a 32-bit field.
std::string le24(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16)}; }

// Builds signature, IHDR length and tag, then width at offset 16 and height at offset 20, 29 bytes
// in all and without a checksum. Literals with zero bytes need their explicit length, or the
// string would end at the first zero.
std::string pngHeader(uint32_t w, uint32_t h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5);
}

// Builds exactly 30 bytes: the RIFF size 22 leaves out the first 8, and the chunk size 10 covers
// flags, three zero bytes and the two sides. Each side is stored minus one, so 1920 is written as
// 1919 and a side of 0 can't be expressed.
std::string vp8x(uint8_t flags, uint32_t w, uint32_t h) {
  return std::string("RIFF") + le24(22) + '\0' + "WEBPVP8X" + le24(10) + '\0' + char(flags) + std::string(3, '\0') +
         le24(w - 1) + le24(h - 1);
}

// A RIFF/WEBP file whose first chunk has this tag, zeros after it.
std::string riff(const char* tag) { return std::string("RIFF\x10\0\0\0WEBP", 12) + tag + std::string(20, '\0'); }

// Folds the result and the reason into one string, so that each table needs a single expected
// column.
std::string check(const std::string& ext, const std::string& bytes) {
  std::string error;
  return checkImageBytes(ext, bytes, error) ? "ok" : error;
}

TEST(CheckImageBytes, RealPicturesReadTheCanvasThatIdentifyReports) {
  // Guards the loop: with no pictures found it would pass without checking anything.
  ASSERT_EQ(realPictures().size(), 9u);
  for (const Picture& p : realPictures()) {
    int64_t w = 0, h = 0;
    std::string error;
    const bool read = imageCanvas(p.ext, p.bytes, w, h, error);
    // An animated file is already refused while its canvas is read, so there is no size to
    // compare.
    if (p.name == "debian-logo-animated.webp") {
      EXPECT_FALSE(read);
      EXPECT_EQ(error, "animated WebP");
      continue;
    }
    ASSERT_TRUE(read) << p.name << ": " << error;
    EXPECT_EQ(w, p.width) << p.name;
    EXPECT_EQ(h, p.height) << p.name;
    EXPECT_EQ(check(p.ext, p.bytes), "ok") << p.name;
  }
}

TEST(CheckImageBytes, RealFilesAtTheCanvasCap) {
  ivntest::ScratchDir dir;
  // 4096 x 2048 is 8388608 pixels, exactly the cap, and passes in both orientations. 4096 x 2049
  // has legal sides but too large an area, and 4097 x 1 has a tiny area but one side too long.
  struct Case {
    const char* size;
    const char* result;
  } cases[] = {
      {"4096x2048", "ok"},
      {"2048x4096", "ok"},
      {"4096x2049", "canvas 4096x2049 over the 4096 px / 8 Mpx cap"},
      {"4097x1", "canvas 4097x1 over the 4096 px / 8 Mpx cap"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / (std::string(c.size) + ".png");
    // Needs ImageMagick's convert on the path; a failed run stops the test here.
    ASSERT_EQ(std::system(("convert -size " + std::string(c.size) + " xc:black " + path).c_str()), 0);
    EXPECT_EQ(check("png", ivntest::readText(path)), c.result) << c.size;
  }
}

TEST(CheckImageBytes, SignaturesFollowTheExtension) {
  const std::string png = picture("git-logo.png").bytes;
  const std::string jpg = picture("debian-logo.jpg").bytes;
  // The 11-byte PNG still has its full 8-byte signature and is refused all the same, so a minimum
  // length applies before it. The last case holds no signature at all but reports its size, which
  // shows that the size is checked first.
  struct Case {
    std::string ext, bytes, result;
  } cases[] = {
      {"jpg", png, "bytes are not a jpg"},
      {"webp", jpg, "bytes are not a webp"},
      {"png", jpg, "bytes are not a png"},
      {"jpeg", jpg, "ok"},
      {"png", png.substr(0, 11), "bytes are not a png"},
      {"webp", std::string(11, 'R'), "bytes are not a webp"},
      {"png", std::string(kFeedImageMaxBytes + 1, 'x'), "over 2097152 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.ext, c.bytes), c.result) << c.ext;
}

TEST(CheckImageBytes, HandMadeHeaders) {
  // A scan marker (FF DA) straight after the start of the image: the pixel data would begin before
  // any frame header gave a size.
  const std::string sos = std::string("\xFF\xD8\xFF\xDA\x00\x08", 6) + std::string(8, '\0');
  // FF may be repeated as fill before a marker, and the restart marker D0 has no length field. A
  // reader that took a length there would miss the frame behind it, which is C2 with height 0x20
  // and width 0x40, so 32 by 64.
  const std::string fillThenFrame = std::string("\xFF\xD8\xFF\xFF\xFF\xD0\xFF\xC2\x00\x11\x08\x00\x20\x00\x40", 15) +
                                    std::string(8, '\0');
  // Rows worth knowing: a PNG width with the top bit set is read as negative and must fail the
  // lower bound. A cut at 23 bytes loses the last byte of the height. Flag bit 0x02 alone tells
  // the animated WebP from the still one. A JPEG segment length counts its own two bytes, so 0 and
  // 1 are impossible. C4 lies among the frame markers but holds tables, and the frame after it is
  // 2048 by 4096, just within the caps.
  struct Case {
    const char* what;
    std::string ext, bytes, result;
  } cases[] = {
      {"png 1x1", "png", pngHeader(1, 1), "ok"},
      {"png zero width", "png", pngHeader(0, 5), "canvas 0x5 over the 4096 px / 8 Mpx cap"},
      {"png width of 2^31", "png", pngHeader(0x80000000u, 5), "canvas -2147483648x5 over the 4096 px / 8 Mpx cap"},
      {"png cut before the size", "png", pngHeader(1, 1).substr(0, 23), "no readable png header"},
      {"png without IHDR", "png", std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IDAT" + be32(1) + be32(1),
       "no readable png header"},
      {"webp VP8X still 1920x1080", "webp", vp8x(0x10, 1920, 1080), "ok"},
      {"webp VP8X animated", "webp", vp8x(0x12, 1920, 1080), "animated WebP"},
      {"webp VP8X over the cap", "webp", vp8x(0, 4097, 10), "canvas 4097x10 over the 4096 px / 8 Mpx cap"},
      {"webp short", "webp", vp8x(0, 10, 10).substr(0, 29), "no readable webp header"},
      {"webp RIFF size past the end", "webp", "RIFF\xFF\xFF\xFF\x7FWEBP" + vp8x(0, 2, 3).substr(12), "ok"},
      {"webp unknown chunk", "webp", riff("ALPH"), "no readable webp header"},
      {"webp VP8L without its signature", "webp", riff("VP8L"),
       "no readable webp header"},
      {"webp VP8 without its start code", "webp", riff("VP8 "),
       "no readable webp header"},
      {"jpeg scan first", "jpg", sos, "no readable jpg header"},
      {"jpeg fill bytes and a restart marker", "jpeg", fillThenFrame, "ok"},
      {"jpeg zero length", "jpg", std::string("\xFF\xD8\xFF\xE0\x00\x00", 6) + std::string(10, '\0'),
       "no readable jpg header"},
      {"jpeg length one", "jpg", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6) + std::string(10, '\0'),
       "no readable jpg header"},
      {"jpeg segment past the end", "jpg", std::string("\xFF\xD8\xFF\xE0\xFF\xF0", 6) + std::string(10, '\0'),
       "no readable jpg header"},
      {"jpeg end of image", "jpg", std::string("\xFF\xD8\xFF\xD9", 4) + std::string(10, '\0'), "no readable jpg header"},
      {"jpeg not a marker", "jpg", std::string("\xFF\xD8\x00\xE0", 4) + std::string(10, '\0'),
       "no readable jpg header"},
      {"jpeg frame cut short", "jpg", std::string("\xFF\xD8\xFF\xE0\x00\x02\xFF\xC0\x00\x11\x08\x00\x20", 13),
       "no readable jpg header"},
      {"jpeg DHT is not a frame", "jpg",
       std::string("\xFF\xD8\xFF\xC4\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x10\x00\x08\x00", 17) + std::string(4, '\0'),
       "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.ext, c.bytes), c.result) << c.what;
}

TEST(CheckImageBytes, AJpegOfFillBytesOnlyEndsWithoutASize) {
  // One MiB is under the file size cap, so the marker loop really runs over all of it and has to
  // stop at the end of the data.
  std::string loop = "\xFF\xD8" + std::string(1 << 20, '\xFF');
  EXPECT_EQ(check("jpg", loop), "no readable jpg header");
}

// Mutations of the real files: nothing crashes, and whatever is accepted
// has a canvas within the caps.
TEST(CheckImageBytes, MutatedRealFilesNeverPassOverTheCaps) {
  // A fixed seed gives the same mutations in every run, so a failure can be repeated.
  std::mt19937 rng(4110);
  int accepted = 0;
  for (const Picture& p : realPictures()) {
    for (int round = 0; round < 3000; ++round) {
      // Keeps the first 64 to 575 bytes, or the whole file if it is shorter, so that the edits
      // fall in or near the header.
      std::string bytes = p.bytes.substr(0, std::min<size_t>(p.bytes.size(), 64 + rng() % 512));
      const int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const size_t at = rng() % bytes.size();
        switch (rng() % 4) {
          case 0: bytes[at] = char(rng()); break;
          case 1: bytes[at] = char(0xFF); break;
          // Cuts the data at a random place; at 0 this leaves an empty string.
          case 2: bytes.resize(at); break;
          default: bytes.insert(at, 1 + rng() % 4, char(rng() % 2 ? 0xFF : 0x00)); break;
        }
        // The next edit takes a remainder by the size, which must not be zero.
        if (bytes.empty()) bytes = "x";
      }
      std::string error;
      int64_t w = 0, h = 0;
      const bool ok = checkImageBytes(p.ext, bytes, error);
      if (ok) {
        ++accepted;
        // checkImageBytes gives no size back, so the canvas is read again to compare it with the
        // caps.
        ASSERT_TRUE(imageCanvas(p.ext, bytes, w, h, error));
        ASSERT_TRUE(w >= 1 && h >= 1 && w <= 4096 && h <= 4096 && w * h <= 8388608) << p.name;
      } else {
        ASSERT_FALSE(error.empty());
      }
    }
  }
  // Without an accepted mutation the cap check above would never have run.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace ivn
