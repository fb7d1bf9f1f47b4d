// ASTC decoding against the astcenc program: its -cl/-cs encodings of a real
// picture at every block size, decoded here and by its -dl/-ds; one thread and
// the pool; the buffer and direct paths; destinations of the other gamma.
#include <gtest/gtest.h>

#include <string>

#include "engine/image/astc_codec.h"
#include "engine/image/image.h"
#include "engine/math/srgb.h"
#include "picture_tools.h"
#include "temp_folder.h"

using namespace OV;
using namespace ov_test;

namespace {

struct Astc {
  Image image;
  Bytes decoded;  // astcenc's own decoding, RGBA
};

// The picture at path encoded by astcenc into `type` and decoded by it again.
Astc Encode(const TempFolder& tmp, const std::string& png, int type) {
  Astc out;
  const ImageTypeDesc& d = ImageTI(type);
  bool srgb = IsSRGB(type);
  std::string blocks = std::to_string(d.blockWidth) + "x" + std::to_string(d.blockHeight);
  std::string astc = tmp / "f.astc", back = tmp / "back.png";
  EXPECT_TRUE(Shell(std::string("astcenc ") + (srgb ? "-cs '" : "-cl '") + png + "' '" + astc + "' " + blocks +
                    " -fast -silent"));
  EXPECT_TRUE(Shell(std::string("astcenc ") + (srgb ? "-ds '" : "-dl '") + astc + "' '" + back + "' -silent"));
  Bytes file = ReadAll(astc);
  EXPECT_GT(file.size(), 16u);
  if (file.size() <= 16) return out;
  int w = file[7] | file[8] << 8 | file[9] << 16, h = file[10] | file[11] << 8 | file[12] << 16;
  EXPECT_TRUE(out.image.create(w, h, 1, type, IMAGE_SOFT, 1, false));
  out.image.lock(LOCK_WRITE);
  EXPECT_EQ(size_t(out.image.pitch2), file.size() - 16);
  std::copy(file.begin() + 16, file.begin() + 16 + std::min<size_t>(out.image.pitch2, file.size() - 16),
            out.image.lockData);
  out.image.unlock();
  out.decoded = MagickRGBA(back);
  return out;
}

std::string Picture(const TempFolder& tmp, int w, int h) {
  std::string png = tmp / ("p" + std::to_string(w) + "x" + std::to_string(h) + ".png");
  EXPECT_TRUE(Shell("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                    " -seed 5 plasma:fractal -alpha set -channel A -fx 'j/h' -depth 8 PNG32:'" + png + "'"));
  return png;
}

}  // namespace

TEST(AstcDecode, EveryBlockSizeMatchesAstcenc) {
  TempFolder tmp;
  std::string png = Picture(tmp, 40, 36);
  for (int type = IMAGE_ASTC_4X4; type <= IMAGE_ASTC_8X8_SRGB; type++) {
    SCOPED_TRACE(ImageTI(type).name);
    Astc a = Encode(tmp, png, type);
    Image dest;
    ASSERT_TRUE(DecompressASTC(a.image, dest, 1));
    EXPECT_EQ(dest.type, IsSRGB(type) ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8A8);
    EXPECT_EQ(Pixels(dest), a.decoded);
  }
}

TEST(AstcDecode, ThreadsBufferAndDirectPaths) {
  TempFolder tmp;
  struct Case {
    const char* name;
    int w, h, type;
  } cases[] = {
      {"256 x 256 4x4: 4096 blocks on the pool", 256, 256, IMAGE_ASTC_4X4},
      {"64 x 64 4x4: one thread", 64, 64, IMAGE_ASTC_4X4},
      {"100 x 100 6x6: through the buffer", 100, 100, IMAGE_ASTC_6X6},
      {"96 x 96 6x6: straight into the destination", 96, 96, IMAGE_ASTC_6X6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Astc a = Encode(tmp, Picture(tmp, c.w, c.h), c.type);
    Image dest;
    ASSERT_TRUE(dest.create(c.w, c.h, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
    ASSERT_TRUE(DecompressASTC(a.image, dest, 1));
    EXPECT_EQ(Pixels(dest), a.decoded);
  }
  // A whole conversion: mips from the decoded level 0.
  Astc a = Encode(tmp, Picture(tmp, 64, 64), IMAGE_ASTC_5X5);
  Image rgba;
  ASSERT_TRUE(a.image.copy(rgba, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  EXPECT_EQ(Pixels(rgba), a.decoded);
  // A destination of another size is refused.
  Image other;
  ASSERT_TRUE(other.create(63, 64, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  EXPECT_FALSE(DecompressASTC(a.image, other, 1));
  EXPECT_FALSE(DecompressASTC(rgba, other, 1));  // not ASTC
}

TEST(AstcDecode, DestinationsOfAnotherGammaAreConverted) {
  TempFolder tmp;
  std::string png = Picture(tmp, 32, 32);
  // sRGB blocks into a linear RGBA destination: linear values, not sRGB bytes.
  Astc s = Encode(tmp, png, IMAGE_ASTC_4X4_SRGB);
  Image linear;
  ASSERT_TRUE(linear.create(32, 32, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  ASSERT_TRUE(DecompressASTC(s.image, linear, 1));
  Bytes got = Pixels(linear);
  int worst = 0;
  for (size_t i = 0; i < got.size(); i++) {
    int want = i % 4 == 3 ? s.decoded[i] : int(SRGBByteToLinear(s.decoded[i]) * 255 + 0.5f);
    worst = std::max(worst, std::abs(int(got[i]) - want));
  }
  EXPECT_LE(worst, 1);
  // Linear blocks into an sRGB destination, and into floats (stored values).
  Astc l = Encode(tmp, png, IMAGE_ASTC_4X4);
  Image srgb, floats;
  ASSERT_TRUE(srgb.create(32, 32, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1));
  ASSERT_TRUE(DecompressASTC(l.image, srgb, 1));
  ASSERT_TRUE(srgb.lockRead());
  Color c = srgb.getColor(7, 9);
  srgb.unlock();
  const uint8_t* want = l.decoded.data() + (9 * 32 + 7) * 4;
  EXPECT_NEAR(c.r, LinearToSRGB(want[0] / 255.0f) * 255, 1);
  ASSERT_TRUE(floats.create(32, 32, 1, IMAGE_F32_4, IMAGE_SOFT, 1));
  ASSERT_TRUE(DecompressASTC(l.image, floats, 1));
  ASSERT_TRUE(floats.lockRead());
  EXPECT_FLOAT_EQ(floats.colorF(7, 9).x, want[0] / 255.0f);
  floats.unlock();
}
