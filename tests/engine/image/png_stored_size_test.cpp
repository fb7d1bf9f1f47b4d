// PNG rows the file cannot hold: deflate makes at most 1032 bytes of each
// byte, so a picture whose rows need more than that of what is left of the
// file is refused before it is made (a fuzzer's 60-byte file asked for 928 MB).
// A picture at deflate's best ratio still reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/image/image.h"

using namespace OV;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Export(const Image& img) {
  File f;
  f.openWriteMemBlocks(65536);
  EXPECT_TRUE(img.exportPNG(f, 1));
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.get(out.data(), int(out.size()));
  return out;
}

bool ImportPngBytes(Image& img, const Bytes& b) {
  File f(b.data(), int(b.size()));
  return img.importPNG(f);
}

}  // namespace

TEST(PngStoredSize, RowsBeyondWhatTheFileHoldsAreRefused) {
  // 4096 x 4096 grey zeros: 16 MiB of rows from about 16 KiB, near deflate's best.
  Image flat;
  ASSERT_TRUE(flat.create(4096, 4096, 1, IMAGE_L8, IMAGE_SOFT, 1));
  Bytes png = Export(flat);
  Image back;
  ASSERT_TRUE(ImportPngBytes(back, png));
  EXPECT_EQ(back.w(), 4096);

  // The same header with the compressed rows cut to a tenth: refused.
  size_t idat = 8;
  while (idat + 8 < png.size() && !(png[idat + 4] == 'I' && png[idat + 5] == 'D' && png[idat + 6] == 'A'))
    idat += 12 + (size_t(png[idat]) << 24 | size_t(png[idat + 1]) << 16 | size_t(png[idat + 2]) << 8 | png[idat + 3]);
  ASSERT_LT(idat + 8, png.size());
  Bytes cut(png.begin(), png.begin() + long(idat + 8 + (png.size() - idat) / 10));
  Image none;
  EXPECT_FALSE(ImportPngBytes(none, cut));
  EXPECT_FALSE(none.is());
}
