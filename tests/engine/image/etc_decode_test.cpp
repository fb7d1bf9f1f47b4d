// ETC1, ETC2 and EAC decoding: etc1tool's own encodings of a real picture
// against its decodings, and block vectors built by hand from the Khronos
// Data Format document for the modes no tool here writes (T, H, planar,
// punch-through, EAC R11/RG11 of both signs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/image/etc_codec.h"
#include "engine/image/image.h"
#include "picture_tools.h"
#include "temp_folder.h"

using namespace OV;
using namespace ov_test;

namespace {

using Block8 = std::vector<uint8_t>;

std::vector<Color> Decode(bool (*f)(const uint8_t*, Color*), const Block8& b) {
  std::vector<Color> t(16);
  f(b.data(), t.data());
  return t;
}

}  // namespace

TEST(EtcDecode, Etc1MatchesEtc1tool) {
  TempFolder tmp;
  std::string png = tmp / "p.png", pkm = tmp / "p.pkm", back = tmp / "back.png";
  ASSERT_TRUE(Shell("convert -size 60x44 -seed 4 plasma:fractal -depth 8 -type TrueColor '" + png + "'"));
  ASSERT_TRUE(Shell("etc1tool '" + png + "' --encode -o '" + pkm + "'"));
  ASSERT_TRUE(Shell("etc1tool '" + pkm + "' --decode -o '" + back + "'"));
  Bytes file = ReadAll(pkm);
  ASSERT_GT(file.size(), 16u);
  int w = file[8] << 8 | file[9], h = file[10] << 8 | file[11];  // the padded size
  ASSERT_EQ(w, 60);
  ASSERT_EQ(h, 44);
  Image etc;
  ASSERT_TRUE(etc.create(60, 44, 1, IMAGE_ETC1, IMAGE_SOFT, 1));
  ASSERT_TRUE(etc.lock(LOCK_WRITE));
  ASSERT_EQ(size_t(etc.pitch2), file.size() - 16);
  std::copy(file.begin() + 16, file.end(), etc.lockData);
  etc.unlock();
  Image rgba;
  ASSERT_TRUE(etc.copy(rgba, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1));
  EXPECT_EQ(Pixels(rgba), MagickRGBA(back));
}

TEST(EtcDecode, Etc2ModesByHand) {
  // T mode (red base + delta overflows): paints c1, c2 + d, c2, c2 - d with
  // c1 = (15, 8, 0), c2 = (4, 0, 2) in 4 bits and distance 3 -> 16.
  Block8 t = {0xFB, 0x80, 0x40, 0x27, 0xF0, 0xF0, 0xCC, 0xCC};
  std::vector<Color> px = Decode(DecompressBlockETC2RGB, t);
  EXPECT_EQ(px[0], Color(255, 136, 0, 255));  // standards' texel 0: index 0
  EXPECT_EQ(px[8], Color(84, 16, 50, 255));   // texel 2 (x 0, y 2): index 1
  EXPECT_EQ(px[1], Color(68, 0, 34, 255));    // texel 4 (x 1, y 0): index 2
  EXPECT_EQ(px[9], Color(52, 0, 18, 255));    // texel 6: index 3
  EXPECT_EQ(Decode(DecompressBlockETC1, t), px);  // ETC1 data goes through the same decoder
  EXPECT_EQ(DecompressPixelETC2RGB(t.data(), 1, 2), px[9]);

  // H mode (green overflows): c1 = (6, 1, 14), c2 = (0, 1, 1), distance index
  // 4 + 0 + (c1 >= c2) = 5 -> 32; paints c1 + d, c1 - d, c2 + d, c2 - d.
  Block8 h = {0x30, 0xFB, 0x00, 0x8E, 0xF0, 0xF0, 0xCC, 0xCC};
  px = Decode(DecompressBlockETC2RGB, h);
  EXPECT_EQ(px[0], Color(134, 49, 255, 255));
  EXPECT_EQ(px[8], Color(70, 0, 206, 255));
  EXPECT_EQ(px[1], Color(32, 49, 49, 255));
  EXPECT_EQ(px[9], Color(0, 0, 0, 255));

  // Planar (blue overflows): O = (32, 32, 30) in 6/7/6 bits -> (130, 64, 121), H = V = 0.
  Block8 p = {0x40, 0x40, 0xFB, 0x02, 0, 0, 0, 0};
  px = Decode(DecompressBlockETC2RGB, p);
  EXPECT_EQ(px[0], Color(130, 64, 121, 255));
  EXPECT_EQ(px[1], Color(98, 48, 91, 255));  // (x (0 - O) + 4 O + 2) >> 2
  EXPECT_EQ(px[15], Color(0, 0, 0, 255));    // clamped

  // Individual mode, flipped: the top two rows use the first colour.
  Block8 ind = {0xF0, 0x0F, 0x80, 0x01, 0, 0, 0, 0};
  px = Decode(DecompressBlockETC2RGB, ind);
  EXPECT_EQ(px[0], Color(255, 2, 138, 255));  // (15, 0, 8) x 17, + 2
  EXPECT_EQ(px[12], Color(2, 255, 2, 255));                       // (0, 15, 0) x 17, + 2
}

TEST(EtcDecode, PunchThroughAlpha) {
  // Differential base (16, 16, 16) -> 132, table 0, opaque flag clear:
  // index 0 the base, 1 +8, 2 transparent black, 3 -8.
  Block8 b = {0x80, 0x80, 0x80, 0x00, 0x00, 0x0A, 0x00, 0x0C};
  std::vector<Color> px = Decode(DecompressBlockETC2RGBA1, b);
  EXPECT_EQ(px[0], Color(132, 132, 132, 255));
  EXPECT_EQ(px[4], Color(0, 0, 0, 0));
  EXPECT_EQ(px[8], Color(140, 140, 140, 255));
  EXPECT_EQ(px[12], Color(124, 124, 124, 255));
  // With the opaque flag: the ordinary modifiers (+2, -2, +8, -8).
  b[3] = 0x02;
  px = Decode(DecompressBlockETC2RGBA1, b);
  EXPECT_EQ(px[0], Color(134, 134, 134, 255));
  EXPECT_EQ(px[4], Color(130, 130, 130, 255));
  // T mode without the opaque flag: index 2 is transparent too.
  Block8 t = {0xFB, 0x80, 0x40, 0x25, 0xF0, 0xF0, 0xCC, 0xCC};
  px = Decode(DecompressBlockETC2RGBA1, t);
  EXPECT_EQ(px[1], Color(0, 0, 0, 0));
  EXPECT_EQ(px[0], Color(255, 136, 0, 255));
  // Planar blocks are opaque whatever the flag says.
  Block8 p = {0x40, 0x40, 0xFB, 0x00, 0, 0, 0, 0};
  for (const Color& c : Decode(DecompressBlockETC2RGBA1, p)) EXPECT_EQ(c.a, 255);
}

TEST(EtcDecode, EacValues) {
  // Every texel takes modifier index k: 48 bits of k.
  auto eac = [](int base, int mult, int table, int k) {
    Block8 b = {uint8_t(base), uint8_t(mult << 4 | table), 0, 0, 0, 0, 0, 0};
    uint64_t bits = 0;
    for (int i = 0; i < 16; i++) bits = bits << 3 | uint64_t(k);
    for (int i = 0; i < 6; i++) b[2 + i] = uint8_t(bits >> (40 - 8 * i));
    return b;
  };
  struct Case {
    const char* name;
    Block8 block;
    int value;  // the decoded byte
  } unsigned_cases[] = {
      {"2047", eac(255, 15, 0, 7), 255},
      {"1023", eac(127, 0, 6, 4), 127},  // multiplier 0: base * 8 + 4 + modifier
      {"1024", eac(127, 0, 2, 5), 128},
      {"0", eac(0, 1, 0, 3), 0},
  };
  for (const Case& c : unsigned_cases) {
    SCOPED_TRACE(c.name);
    Color t[16];
    DecompressBlockETC2R(c.block.data(), t);
    EXPECT_EQ(t[5], Color(uint8_t(c.value), 0, 0, 255));
  }
  Case signed_cases[] = {
      {"base -128 read as -127: -1016", eac(0x80, 0, 13, 4), -126},
      {"1023", eac(127, 15, 0, 7), 127},
      {"8", eac(1, 0, 13, 4), 1},
      {"-8", eac(0xFF, 0, 13, 4), -1},
  };
  for (const Case& c : signed_cases) {
    SCOPED_TRACE(c.name);
    int8_t v[16];
    DecompressBlockETC2RS(c.block.data(), v);
    EXPECT_EQ(v[7], c.value);
    EXPECT_EQ(DecompressPixelETC2RS(c.block.data(), 3, 1), c.value);
  }
  // RG11: red block, then green; the signed pair keeps g's sign above r.
  Block8 rg = eac(255, 15, 0, 7), g = eac(0, 1, 0, 3);
  rg.insert(rg.end(), g.begin(), g.end());
  Color t[16];
  DecompressBlockETC2RG(rg.data(), t);
  EXPECT_EQ(t[0], Color(255, 0, 0, 255));
  Block8 srg = eac(127, 15, 0, 7), sg = eac(0xFF, 0, 13, 4);
  srg.insert(srg.end(), sg.begin(), sg.end());
  int8_t pairs[32];
  DecompressBlockETC2RGS(srg.data(), pairs);
  EXPECT_EQ(pairs[0], 127);
  EXPECT_EQ(pairs[1], -1);
  EXPECT_EQ(DecompressPixelETC2RGS(srg.data(), 0, 0), int(uint8_t(127)) - 256);

  // ETC2_RGBA: 8-bit alpha (multiplier 0 gives the base), then the colour block.
  Block8 rgba = eac(77, 0, 3, 6);
  Block8 colour = {0x80, 0x80, 0x80, 0x02, 0, 0, 0, 0};
  rgba.insert(rgba.end(), colour.begin(), colour.end());
  DecompressBlockETC2RGBA(rgba.data(), t);
  for (const Color& c : t) EXPECT_EQ(c.a, 77);
  EXPECT_EQ(t[0].r, 134);
}
