// Hostile picture files: a corpus of small fixtures of every library-backed
// format, truncated, byte-flipped and with header fields forced to 0, -1 and
// 2^31, each imported. A mutant gives a valid image or false with an empty
// image; ASan and UBSan watch the rest.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "picture_tools.h"
#include "temp_folder.h"
#include "tests/engine/image/test_images.h"

using namespace OV;
using namespace ov_test;

namespace {

using ov_test::GoImages;
using ov_test::Suite;

// Gives five PNG fixtures followed by the fifteen files made below, so 20 in all. ReadAll gives no
// bytes for a missing file, which shows up as an empty entry.
std::vector<Bytes> Corpus(const TempFolder& tmp) {
  std::vector<Bytes> out;
  for (const char* f : {"basn2c08.png", "basn3p08.png", "ftbbn3p08.png", "basn4a16.png"})
    out.push_back(ReadAll(Suite + f));
  out.push_back(ReadAll("/usr/share/go-1.19/src/image/png/testdata/gray-gradient.interlaced.png"));
  std::string small = tmp / "small.png";
  EXPECT_TRUE(Shell("convert -size 24x16 plasma:fractal -seed 5 -depth 8 '" + small + "'"));
  // Order matters here, as tiffcp reads the e.tif that the command before it wrote.
  const std::string makes[] = {
      "convert " + small + " -quality 80 " + tmp / "a.jpg",
      "convert " + small + " -quality 80 -interlace Plane " + tmp / "b.jpg",
      "cwebp -quiet -q 60 " + small + " -o " + tmp / "c.webp",
      "cwebp -quiet -lossless " + Suite + "basn6a08.png -o " + tmp / "d.webp",
      "convert " + small + " -compress lzw " + tmp / "e.tif",
      "tiffcp -t -w 16 -l 16 " + tmp / "e.tif " + tmp / "f.tif",
      "convert " + small + " -type Palette -compress none " + tmp / "g.tif",
      "convert " + small + " -type Palette -compress none BMP3:" + tmp / "h.bmp",
      "convert " + small + " -alpha set " + tmp / "i.bmp",
      "convert " + small + " " + tmp / "j.ico",
      "convert " + small + " -compress RLE " + tmp / "k.hdr",
      "convert " + small + " -alpha set -define dds:compression=none DDS:" + tmp / "l.dds",
      "convert " + small + " -alpha set -define dds:compression=dxt5 DDS:" + tmp / "m.dds",
      "convert " + small + " -type TrueColor " + tmp / "n.psd",
      "convert " + small + " -colorspace CMYK -compress none " + tmp / "o.psd",
  };
  for (const std::string& make : makes) {
    EXPECT_TRUE(Shell(make)) << make;
    // The output path is the command's last word. A format prefix is cut at the colon, so
    // BMP3:/t/h.bmp gives /t/h.bmp; with no colon, npos + 1 wraps to 0 and the whole word stays.
    // The temporary path must hold no space or colon.
    std::string path = make.substr(make.rfind(' ') + 1);
    out.push_back(ReadAll(path.substr(path.find(':') + 1)));
  }
  return out;
}

}  // namespace

TEST(PictureMutation, EveryMutantGivesAnImageOrNothing) {
  TempFolder tmp;
  // The fixed seed repeats the same mutants on each run over the same corpus bytes.
  std::mt19937 rng(20261227);
  int mutants = 0, loaded = 0;
  auto check = [&](const Bytes& b) {
    mutants++;
    Image img;
    File f(b.data(), int(b.size()));
    bool ok = img.import(f, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1);
    if (ok) {
      loaded++;
      EXPECT_TRUE(img.is());
      EXPECT_EQ(img.type, IMAGE_R8G8B8A8_SRGB);
      EXPECT_GT(img.w(), 0);
    } else {
      EXPECT_FALSE(img.is());
    }
  };
  for (const Bytes& file : Corpus(tmp)) {
    // An empty file would make the remainder by file.size() below divide by zero.
    ASSERT_FALSE(file.empty()) << mutants;
    check(file);
    // The length runs from 0 to size - 1, so an empty file is a possible mutant and the full one
    // is not.
    for (int i = 0; i < 40; i++) check(Bytes(file.begin(), file.begin() + rng() % file.size()));
    for (int i = 0; i < 120; i++) {
      Bytes m = file;
      int flips = 1 + int(rng() % 4);
      // The mask is 1 to 255, so a flip changes its byte.
      for (int k = 0; k < flips; k++) m[rng() % m.size()] ^= uint8_t(1 + rng() % 255);
      check(m);
    }
    const uint32_t fields[] = {0, 0xFFFFFFFFu, 0x80000000u};
    for (int i = 0; i < 60; i++) {
      Bytes m = file;
      // Needs more than 4 bytes. The offset stays below 96 to hit headers.
      size_t at = rng() % std::min<size_t>(m.size() - 4, 96);
      uint32_t v = fields[rng() % 3];
      // Written low byte first, so a big-endian field reads 0x80000000 as 128.
      for (int k = 0; k < 4; k++) m[at + k] = uint8_t(v >> (8 * k));
      check(m);
    }
  }
  // Each file gives 1 + 40 + 120 + 60 = 221 mutants, or 4420 for 20 files.
  EXPECT_GT(mutants, 2000);
  EXPECT_GT(loaded, 0);
}
