// TIFF strips checked against the file before the picture is made: a strip
// that is missing, empty or lies past the file's end refuses the file, instead
// of a picture with blank rows (or, for a large one, hundreds of megabytes
// made and decoded row by failing row).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/image/image.h"

using namespace OV;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// A little-endian grey TIFF, 8 bits, uncompressed, 5 rows per strip, with the
// strips' offsets and byte counts as given and `data` bytes of samples after
// the directory (the first strip starts there).
Bytes GreyTiff(uint32_t w, uint32_t h, std::vector<uint32_t> offsets, std::vector<uint32_t> counts, size_t data) {
  const uint32_t entries = 9, ifd = 8, arrays = ifd + 2 + entries * 12 + 4;
  const uint32_t first = arrays + 8 * uint32_t(offsets.size());
  for (uint32_t& o : offsets) o += first;
  Bytes b = {'I', 'I', 42, 0};
  Put32(b, ifd);
  Put16(b, entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(b, tag);
    Put16(b, type);
    Put32(b, count);
    if (type == 3 && count == 1) {
      Put16(b, value);
      Put16(b, 0);
    } else {
      Put32(b, value);
    }
  };
  bool one = offsets.size() == 1;
  entry(256, 3, 1, w);
  entry(257, 3, 1, h);
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 1);
  entry(273, 4, uint32_t(offsets.size()), one ? offsets[0] : arrays);
  entry(277, 3, 1, 1);
  entry(278, 3, 1, 5);
  entry(279, 4, uint32_t(counts.size()), one ? counts[0] : arrays + 4 * uint32_t(offsets.size()));
  Put32(b, 0);
  for (uint32_t o : offsets) Put32(b, one ? 0 : o);
  for (uint32_t c : counts) Put32(b, one ? 0 : c);
  for (size_t i = 0; i < data; i++) b.push_back(uint8_t(i * 5));
  return b;
}

bool ImportTiff(Image& img, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return img.importTIF(f);
}

}  // namespace

TEST(TiffStrips, EveryStripMustLieInsideTheFile) {
  struct Case {
    const char* what;
    Bytes file;
    bool loads;
  };
  const Case cases[] = {
      {"both strips there", GreyTiff(4, 10, {0, 20}, {20, 20}, 40), true},
      {"second strip past the end", GreyTiff(4, 10, {0, 1000}, {20, 20}, 40), false},
      {"second strip cut short", GreyTiff(4, 10, {0, 20}, {20, 20}, 30), false},
      {"second strip empty", GreyTiff(4, 10, {0, 20}, {20, 0}, 40), false},
      // One strip of 5 rows for a picture of 8277 rows, 13311 wide (as a fuzzer found it).
      {"strips missing", GreyTiff(13311, 8277, {0}, {20}, 20), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image img;
    EXPECT_EQ(ImportTiff(img, c.file), c.loads);
    if (!c.loads) {
      EXPECT_FALSE(img.is());
      continue;
    }
    ASSERT_TRUE(img.lockRead());
    EXPECT_EQ(img.w(), 4);
    EXPECT_EQ(img.h(), 10);
    EXPECT_EQ(img.getColor(1, 7).r, uint8_t((7 * 4 + 1) * 5));  // row 7 comes from the second strip
    img.unlock();
  }
}
