// Engine image files stating axes beyond what the layouts are worked out in:
// refused before any size is computed, so a header of a few bytes can neither
// wrap a row's size into a small one nor make gigabytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_file.h"

using namespace OV;

namespace {

using Bytes = std::vector<uint8_t>;

// Version byte, the 15-byte header and n bytes of data (the magic already read).
Bytes File15(uint8_t version, int32_t x, int32_t y, int32_t z, uint8_t type, uint8_t mips, size_t n) {
  Bytes b = {version};
  for (int32_t v : {x, y, z})
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  b.insert(b.end(), {type, uint8_t(IMAGE_SOFT), mips});
  b.resize(b.size() + n, 7);
  return b;
}

}  // namespace

TEST(ImageFileLimits, AxesBeyondTheLimitAreRefused) {
  struct Case {
    const char* what;
    bool gfx;
    Bytes file;
    bool loads;
  };
  const Case cases[] = {
      {"version 2 at the limit", false, File15(2, ImageFileMaxAxis, 1, 1, IMAGE_R8, 1, ImageFileMaxAxis), true},
      {"version 2, 2^31-1 wide", false, File15(2, 0x7FFFFFFF, 1, 1, IMAGE_R8G8B8A8, 1, 64), false},
      {"version 2, one past the limit", false, File15(2, ImageFileMaxAxis + 1, 1, 1, IMAGE_R8, 1, ImageFileMaxAxis + 1),
       false},
      // The old data loader: a row of 2^30 texels wrapped to a few bytes and made 2 GB.
      {"version 1, 2^30 wide", false, File15(1, 0x40000006, 1, 1, IMAGE_R8G8B8A8, 1, 64), false},
      {"GFX version 4, 2^30 deep", true, File15(4, 2, 2, 0x40000000, 5, 1, 64), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    File f(c.file.data(), int(c.file.size()));
    Image img;
    EXPECT_EQ(c.gfx ? img.loadGFX(f) : img.loadIMG(f), c.loads);
    EXPECT_EQ(img.is(), c.loads);
    if (c.loads) {
      EXPECT_EQ(img.w(), ImageFileMaxAxis);
    }
  }
}
