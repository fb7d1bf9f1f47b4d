// Pixel access: decoders and encoders by format with the conversion rules'
// numbers, the logical-type reduction, bounds, gathers and bilinear lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/image/image.h"
#include "engine/image/image_codec.h"
#include "engine/image/pixel.h"
#include "engine/math/half.h"
#include "engine/math/srgb.h"

using namespace OV;

namespace {

// A soft one-mip image locked for writing.
struct Locked {
  Image img;
  // The lock is held for the object's whole life, so tests can use lockData and the pixel methods
  // directly.
  Locked(int w, int h, int type, int d = 1) {
    EXPECT_TRUE(img.create(w, h, d, type, IMAGE_SOFT, 1, false));
    EXPECT_TRUE(img.lock(LOCK_READ_WRITE));
  }
  // The destructor body runs before img is destroyed, so the unlock still has its image.
  ~Locked() { img.unlock(); }
};

// Reads the first n bytes of a pixel as a little-endian number, with the bytes above them zero:
// 0x34, 0x12 gives 0x1234. n must be at most 4, the size of v.
uint32_t Bits(const uint8_t* p, int n) {
  uint32_t v = 0;
  memcpy(&v, p, size_t(n));
  return v;
}

}  // namespace

// Floats are clamped to the format's range, scaled by its largest value and rounded. For the 2-bit
// alpha, 0.5 * 3 = 1.5 is stored as 2; for 10 bits, 0.5 * 1023 = 511.5 gives 512. In signed bytes
// -1 is 0x81, which is -127, and -2 clamps to the same. The packed floats are a half with its low
// mantissa bits dropped, 4 for the 11-bit channels and 5 for the 10-bit one, and they have no
// sign, so -1 becomes 0.
TEST(PixelEncode, StoredValuesByFormat) {
  struct Case { int type; Vec4 c; uint32_t bits; };
  const Case cases[] = {
      {IMAGE_I24, {1, 0, 0, 0}, 0xFFFFFF},
      {IMAGE_I16, {1, 0, 0, 0}, 0xFFFF},
      {IMAGE_I32, {1, 0, 0, 0}, 0xFFFFFFFF},
      {IMAGE_I32, {0.5f, 0, 0, 0}, 2147483648u},
      {IMAGE_I16, {-2, 0, 0, 0}, 0},
      {IMAGE_R10G10B10A2, {0, 0, 0, 0.5f}, 2u << 30},
      {IMAGE_R10G10B10A2, {1, 0.5f, 0, 1}, 1023u | 512u << 10 | 3u << 30},
      {IMAGE_R8G8B8A8_SIGN, {1, -1, -2, 0.5f}, 0x7F | 0x81 << 8 | 0x81 << 16 | 64u << 24},
      {IMAGE_R8G8B8A8, {0.25f, 2, -1, 1}, 64 | 255 << 8 | 0 << 16 | 255u << 24},
      {IMAGE_B8G8R8A8, {1, 0.5f, 0, 0}, 0 | 128 << 8 | 255 << 16},
      {IMAGE_L8A8, {0.1f, 0.8f, 0.2f, 0.4f}, 204 | 102 << 8},  // luminance is the largest channel
      {IMAGE_A8, {1, 1, 1, 0.2f}, 51},
      {IMAGE_F16, {1, 0, 0, 0}, 0x3C00},
      {IMAGE_R11G11B10F, {1, 1, 1, 1}, (0x3C00 >> 4) | (0x3C00 >> 4) << 11 | uint32_t(0x3C00 >> 5) << 22},
      {IMAGE_R11G11B10F, {-1, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    uint8_t px[16] = {};
    EncodeColorF(px, c.type, c.c);
    EXPECT_EQ(Bits(px, ImageTypes[c.type].bytesPerPixel), c.bits) << ImageTypes[c.type].name;
  }
}

// Bytes are converted by their bits rather than by rounding. The 2-bit alpha is the top two bits,
// so 191 gives 2 and 192 gives 3, although 192 * 3 / 255 is nearer to 2. Ten bits repeat the top
// bits at the bottom: 128 becomes 512 + 2 = 514. I16 and I24 put the byte at the top and leave
// zeros below it.
TEST(PixelEncode, FromColorAndSignedBytes) {
  struct Case { int type; Color c; uint32_t bits; };
  const Case cases[] = {
      {IMAGE_R10G10B10A2, {0, 0, 0, 191}, 2u << 30},
      {IMAGE_R10G10B10A2, {0, 0, 0, 192}, 3u << 30},
      {IMAGE_R10G10B10A2, {255, 128, 1, 0}, 1023u | 514u << 10 | 4u << 20},
      {IMAGE_R8G8B8A8_SIGN, {255, 255, 255, 255}, 0x7F7F7F7F},
      {IMAGE_I24, {200, 0, 0, 0}, 200u << 16},
      {IMAGE_I16, {200, 0, 0, 0}, 200u << 8},
      {IMAGE_B5G6R5, {255, 255, 255, 0}, 0xFFFF},
      {IMAGE_B5G5R5A1, {255, 0, 255, 128}, 0xFC1F},
      {IMAGE_B4G4R4A4, {0x10, 0x20, 0x30, 0x40}, 0x4123},
      {IMAGE_L8, {10, 200, 30, 40}, 200},
  };
  for (const Case& c : cases) {
    uint8_t px[16] = {};
    EncodeColor(px, c.type, c.c);
    EXPECT_EQ(Bits(px, ImageTypes[c.type].bytesPerPixel), c.bits) << ImageTypes[c.type].name;
  }
}

TEST(PixelDecode, RulesAndOddFormats) {
  Image dummy;
  // The image is never created; it only carries the hwType by which the decoder reads px.
  auto color = [&](int type, std::initializer_list<uint8_t> bytes) {
    uint8_t px[16] = {};
    std::copy(bytes.begin(), bytes.end(), px);
    dummy.hwType = uint8_t(type);
    return DecodeColor(px, dummy, true, 0, 0, 0);
  };
  auto colorF = [&](int type, std::initializer_list<uint8_t> bytes) {
    uint8_t px[16] = {};
    std::copy(bytes.begin(), bytes.end(), px);
    dummy.hwType = uint8_t(type);
    return DecodeColorF(px, dummy, true, 0, 0, 0);
  };
  // A signed 127 stands for 1.0 and so becomes 255.
  EXPECT_EQ(color(IMAGE_R8G8B8A8_SIGN, {127, 127, 127, 127}), Color(255, 255, 255, 255));
  // Both 0x80 (-128) and 0x81 (-127) give -1, and 64 is scaled by 1/127.
  EXPECT_EQ(colorF(IMAGE_R8G8B8A8_SIGN, {127, 0x80, 0x81, 64}), Vec4(1, -1, -1, 64 * 0.007874016f));
  // 64 * 255 / 127 = 128.5, rounded to 129. Channels the format lacks read as 0, and alpha as 255.
  EXPECT_EQ(color(IMAGE_R8_SIGN, {64, 0, 0, 0}), Color(129, 0, 0, 255));
  EXPECT_EQ(color(IMAGE_B5G6R5, {0xFF, 0xFF}), Color(255, 255, 255, 255));
  // The alpha bit is the top bit of the 16, clear in 0x7FFF.
  EXPECT_EQ(color(IMAGE_B5G5R5A1, {0xFF, 0x7F}), Color(255, 255, 255, 0));
  EXPECT_EQ(colorF(IMAGE_B5G6R5, {0xFF, 0xFF}), Vec4Zero);  // packed 16-bit: no float form
  EXPECT_EQ(color(IMAGE_R10G10B10A2, {0xFF, 0xFF, 0xFF, 0xFF}), Color(255, 255, 255, 255));
  // The bytes form 0x1234, and an 8-bit colour keeps the high byte.
  EXPECT_EQ(color(IMAGE_I16, {0x34, 0x12}), Color(0x12, 0x12, 0x12, 255));
  EXPECT_EQ(color(IMAGE_I32, {0, 0, 0, 0x80}), Color(0x80, 0x80, 0x80, 255));
  EXPECT_FLOAT_EQ(colorF(IMAGE_I32, {0xFF, 0xFF, 0xFF, 0xFF}).x, 1.0f);
  EXPECT_EQ(color(IMAGE_D24S8, {1, 2, 3, 4}), Color(0, 0, 0, 0));
  EXPECT_EQ(color(IMAGE_R9G9B9E5F, {1, 2, 3, 4}), Color(0, 0, 0, 0));
  EXPECT_EQ(colorF(IMAGE_R9G9B9E5F, {1, 2, 3, 4}), Vec4Zero);
  uint16_t h[3] = {Half(0.5f).data, Half(2.0f).data, Half(-1.0f).data};
  uint8_t px[6];
  memcpy(px, h, 6);
  dummy.hwType = IMAGE_F16_3;
  // 0.5 * 255 = 127.5 rounds to 128, 2.0 clamps to 255 and -1.0 to 0.
  EXPECT_EQ(DecodeColor(px, dummy, true, 0, 0, 0), Color(128, 255, 0, 255));  // Unorm8, no sRGB encoding
  dummy.hwType = IMAGE_D24X8;
  uint8_t depth[4] = {0xFF, 0xFF, 0xFF, 0};
  // The three low bytes are the depth, 0xFFFFFF, which is 1.0. The linear plain decoder below has
  // no depth form and gives 0.
  EXPECT_FLOAT_EQ(DecodeValue(depth, dummy, true, 0, 0, 0), 1.0f);
  EXPECT_EQ(DecodeValueLinearPlain(depth, IMAGE_D24X8), 0.0f);
}

TEST(PixelDecode, LinearLightForSRGBTypes) {
  Image dummy;
  uint8_t px[16] = {128, 64, 255, 51};
  dummy.hwType = IMAGE_R8G8B8A8_SRGB;
  // The colour goes through the sRGB curve while alpha is only divided, 51 / 255 = 0.2.
  Vec4 c = DecodeColorFLinear(px, dummy, true, 0, 0, 0);
  EXPECT_FLOAT_EQ(c.x, SRGBByteToLinear(128));
  EXPECT_FLOAT_EQ(c.w, 0.2f);  // alpha stays linear
  dummy.hwType = IMAGE_R8G8B8A8;
  EXPECT_FLOAT_EQ(DecodeColorFLinear(px, dummy, true, 0, 0, 0).x, 128 * 0.003921569f);
  dummy.hwType = IMAGE_B8G8R8A8_SRGB;
  EXPECT_FLOAT_EQ(DecodeValueLinear(px, dummy, true, 0, 0, 0), 1.0f);  // b2 is red
  float f[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_FLOAT_EQ(DecodeColorFLinearPlain(f, IMAGE_F32_4_SRGB).x, SRGBToLinear(0.5f));
  EXPECT_FLOAT_EQ(DecodeColorFLinearPlain(f, IMAGE_F32_4_SRGB).w, 0.5f);
}

TEST(PixelEncode, LinearAndSRGBInputs) {
  uint8_t px[16] = {};
  // The input is linear light. An sRGB type stores 0.5 as about 0.735 * 255, or 188; the plain
  // type below stores it as 128.
  EncodeColorFLinear(px, IMAGE_R8G8B8A8_SRGB, Vec4(0.5f, 0, 1, 0.5f));
  EXPECT_EQ(Color(px[0], px[1], px[2], px[3]), Color(188, 0, 255, 128));
  EncodeColorFLinear(px, IMAGE_R8G8B8A8, Vec4(0.5f, 0, 1, 0.5f));
  EXPECT_EQ(px[0], 128);
  // Here the input is already sRGB encoded. A plain type needs it made linear, 0.5 to about 0.214,
  // stored as 55; the sRGB type below keeps 128. Alpha is 128 in both.
  EncodeColorFSRGB(px, IMAGE_R8G8B8A8, Vec4(0.5f, 1, 0, 0.5f));
  EXPECT_EQ(Color(px[0], px[1], px[2], px[3]), Color(55, 255, 0, 128));
  EncodeColorFSRGB(px, IMAGE_R8G8B8A8_SRGB, Vec4(0.5f, 1, 0, 0.5f));
  EXPECT_EQ(px[0], 128);
  float f[4];
  EncodeColorFSRGB(f, IMAGE_F32_4, Vec4(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_FLOAT_EQ(f[0], SRGBToLinear(0.5f));
  EXPECT_FLOAT_EQ(f[3], 0.5f);
  EncodeValueLinear(px, IMAGE_L8_SRGB, 0.5f);
  EXPECT_EQ(px[0], 188);
}

TEST(PixelEncode, EveryPlainTypeRoundTrips) {
  // Stored values survive an encode and a decode within the format's precision.
  const Vec4 c(0.75f, 0.5f, 0.25f, 1.0f);
  for (int t = 1; t < IMAGE_TYPE_NUM; t++) {
    const ImageTypeDesc& d = ImageTypes[t];
    // Skips table entries without a name and the types this float round trip cannot cover: the
    // packed 16-bit types and the shared-exponent type decode to zero as floats.
    if (!d.name || d.compressed || d.depth || t == IMAGE_R9G9B9E5F || t == IMAGE_B5G6R5 || t == IMAGE_B5G5R5A1 ||
        t == IMAGE_B4G4R4A4)
      continue;
    Locked l(1, 1, t);
    l.img.setColorVec(0, 0, c);
    Vec4 back = l.img.colorF(0, 0);
    // An 8-bit step is 1/255, about 0.004, so rounding is off by at most 0.002, well within 5e-3.
    float tol = d.precision == 1 ? 2e-3f : 5e-3f;
    SCOPED_TRACE(d.name);
    if (d.a) {
      // Wide enough for one step of a 2-bit alpha, 1/3.
      EXPECT_NEAR(back.w, c.w, 0.34f);
    }
    // A8 keeps no colour, so only its alpha can be compared.
    if (t == IMAGE_A8) continue;
    bool lum = t == IMAGE_L8 || t == IMAGE_L8_SRGB || t == IMAGE_L8A8 || t == IMAGE_L8A8_SRGB;
    // Luminance is the largest channel, here red's 0.75, so both cases expect the same number.
    EXPECT_NEAR(back.x, lum ? 0.75f : c.x, tol);
    if (d.channels >= 2 && !lum) {
      EXPECT_NEAR(back.y, c.y, tol);
    }
    if (d.channels >= 3 && !lum) {
      EXPECT_NEAR(back.z, c.z, tol);
    }
    // And a Color round trip for the 8-bit unsigned types.
    if (d.precision == 0 && !d.highPrecision && d.channels == 4 && d.r == 8) {
      l.img.setColor(0, 0, Color(10, 20, 30, 40));
      EXPECT_EQ(l.img.getColor(0, 0), Color(10, 20, 30, 40));
    }
  }
}

TEST(PixelAccess, LogicalTypeReduction) {
  Locked la(2, 1, IMAGE_L8A8);
  la.img.setColor(0, 0, Color(10, 200, 30, 40));
  // The largest of 10, 200 and 30 is stored, with alpha in the next byte.
  EXPECT_EQ(la.img.lockData[0], 200);
  EXPECT_EQ(la.img.lockData[1], 40);
  la.img.setColorF(1, 0, 0.25f);  // EncodeValue leaves L8A8 untouched
  // Pixel 1 starts at byte 2, as L8A8 has two bytes per pixel.
  EXPECT_EQ(la.img.lockData[2], 0);

  Locked rgb(1, 1, IMAGE_R8G8B8A8);
  rgb.img.setType(IMAGE_R8G8B8);  // R8G8B8 stored as R8G8B8A8
  rgb.img.setColor(0, 0, Color(10, 200, 30, 40));
  // The stored pixel has room for alpha, but the logical type has none, so it reads as 255.
  EXPECT_EQ(rgb.img.getColor(0, 0), Color(10, 200, 30, 255));
  rgb.img.setType(IMAGE_A8);
  rgb.img.setColorVec(0, 0, Vec4(1, 1, 1, 0.5f));
  // As A8 the colour reads as 0 although white was written.
  EXPECT_EQ(rgb.img.getColor(0, 0), Color(0, 0, 0, 128));

  Locked f(1, 1, IMAGE_F32_4);
  f.img.setColorF(0, 0, 0.25f);
  // A single value fills all four floats, while on the 8-bit type below alpha is 255.
  EXPECT_EQ(f.img.colorF(0, 0), Vec4(0.25f));
  Locked b(1, 1, IMAGE_R8G8B8A8);
  b.img.setColorF(0, 0, 0.25f);
  EXPECT_EQ(b.img.getColor(0, 0), Color(64, 64, 64, 255));
}

TEST(PixelAccess, OutsideReadsZeroAndWritesNothing) {
  Locked l(4, 3, IMAGE_R8G8B8A8);
  // The fill of 7 differs from the zero that outside reads give and from the 1 and 0 written
  // below, so any stray access shows.
  memset(l.img.lockData, 7, l.img.pitch * 3);
  // One step past each side, then the lowest int, where careless index arithmetic would overflow.
  for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, 3}, {0, -1}, {INT32_MIN, 0}}) {
    EXPECT_EQ(l.img.getColor(x, y), Color(0, 0, 0, 0));
    EXPECT_EQ(l.img.colorF(x, y), Vec4Zero);
    EXPECT_EQ(l.img.getColorF(x, y), 0.0f);
    EXPECT_EQ(l.img.getPixelBits(x, y), 0u);
    l.img.setColor(x, y, Color(1, 1, 1, 1));
    l.img.setPixelBits(x, y, 0);
  }
  for (uint32_t i = 0; i < l.img.pitch * 3; i++) ASSERT_EQ(l.img.lockData[i], 7);
  // The image has depth 1, so z = 1 is already outside.
  EXPECT_EQ(l.img.getColor3D(0, 0, 1), Color(0, 0, 0, 0));
  // The general gather writes zero outside; the direct loops are never given such lists.
  int xs[3] = {0, 4, -1}, ys[1] = {0};
  Color out[3];
  l.img.gatherColor(out, xs, 3, ys, 1);
  EXPECT_EQ(out[0], Color(7, 7, 7, 7));
  EXPECT_EQ(out[1], Color(0, 0, 0, 0));
  EXPECT_EQ(out[2], Color(0, 0, 0, 0));
  float v[3];
  l.img.gatherValue(v, xs, 3, ys, 1);
  EXPECT_EQ(v[1], 0.0f);
}

TEST(PixelAccess, RawBitsRefuseBlocksAndWidePixels) {
  Locked f(1, 1, IMAGE_F32_2);
  // A pixel of two 32-bit floats does not fit the 32-bit raw value, so the write is dropped and
  // the read gives 0.
  f.img.setPixelBits(0, 0, 0xFFFFFFFF);
  EXPECT_EQ(f.img.getPixelBits(0, 0), 0u);
  Locked bc(4, 4, IMAGE_BC1);
  bc.img.setPixelBits(0, 0, 0xFFFFFFFF);
  bc.img.setColor(0, 0, Color(255, 255, 255, 255));
  // A BC1 block is 8 bytes; neither the raw write nor the colour write may change it.
  for (int i = 0; i < 8; i++) EXPECT_EQ(bc.img.lockData[i], 0);
  Locked r(2, 1, IMAGE_R8G8B8);
  r.img.setPixelBits(1, 0, 0x00ABCDEF);
  // The lowest byte of the value is the first in memory, here red 0xEF.
  EXPECT_EQ(r.img.getColor(1, 0), Color(0xEF, 0xCD, 0xAB, 255));
}

namespace {

// A stand-in block decoder: texel (i, j) of a block is (block byte 0, i, j, 255).
bool FakeDecode(int type, const uint8_t* block, uint8_t* out, int pitch) {
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      // The output layout follows DecodedBlockType: one byte per texel for R8_SIGN, four
      // otherwise. Rows are pitch bytes apart.
      uint8_t* t = out + j * pitch + i * (DecodedBlockType(type) == IMAGE_R8_SIGN ? 1 : 4);
      if (DecodedBlockType(type) == IMAGE_R8_SIGN) {
        t[0] = block[0];
        continue;
      }
      t[0] = block[0]; t[1] = uint8_t(i); t[2] = uint8_t(j); t[3] = 255;
    }
  return true;
}

}  // namespace

TEST(PixelAccess, BlockPixelsThroughTheDecoder) {
  Locked bc(8, 8, IMAGE_BC1);
  // BC1 takes 8 bytes for 4 x 4 pixels, so byte 8 starts the second block, and pitch is the size
  // of a row of blocks.
  bc.img.lockData[8] = 77;                 // block (1, 0)
  bc.img.lockData[bc.img.pitch] = 99;      // block (0, 1)
  // The codec table is shared by the whole program. It is saved here and put back at the end, or
  // later tests would run on the fake decoder.
  const ImageBlockCodecs saved = BlockCodecs;
  BlockCodecs.decodeBlock = nullptr;
  EXPECT_EQ(bc.img.getColor(5, 2), Color(0, 0, 0, 0));  // no decoder bound
  BlockCodecs.decodeBlock = FakeDecode;
  // Pixel (5, 2) is texel (1, 2) of block (1, 0).
  EXPECT_EQ(bc.img.getColor(5, 2), Color(77, 1, 2, 255));
  // Pixel (3, 6) is texel (3, 2) of block (0, 1).
  EXPECT_EQ(bc.img.getColor(3, 6), Color(99, 3, 2, 255));
  Locked s(4, 4, IMAGE_BC4_SIGN);
  s.img.lockData[0] = 0x80;  // -128
  EXPECT_EQ(s.img.colorF(0, 0), Vec4(-1, 0, 0, 1));
  // A Color cannot hold a negative value, so -1 becomes 0.
  EXPECT_EQ(s.img.getColor(0, 0), Color(0, 0, 0, 255));
  Locked p(8, 8, IMAGE_PVRTC1_4);
  // PVRTC pixels read as zero even with a decoder bound.
  EXPECT_EQ(p.img.getColor(0, 0), Color(0, 0, 0, 0));
  BlockCodecs = saved;
}

TEST(PixelLookup, BilinearLinearLight) {
  Locked l(4, 1, IMAGE_R8);
  // The pixels are 0, 80, 160 and 240. The flag in the lookups below chooses clamping at the edges
  // over wrapping.
  for (int x = 0; x < 4; x++) l.img.lockData[x] = uint8_t(x * 80);
  EXPECT_FLOAT_EQ(l.img.valueLinearLight(true, -0.5f, 0), 0);            // pixel 0 twice
  EXPECT_FLOAT_EQ(l.img.valueLinearLight(true, 3.7f, 0), 240 / 255.0f);   // clamped to the last
  EXPECT_NEAR(l.img.valueLinearLight(false, 3.5f, 0), 120 / 255.0f, 1e-6f);  // pixels 3 and 0
  // A quarter of the way from 80 to 160 is 100.
  EXPECT_NEAR(l.img.valueLinearLight(true, 1.25f, 0), 100 / 255.0f, 1e-6f);
  Locked s(2, 1, IMAGE_R8G8B8A8_SRGB);
  s.img.setColor(1, 0, Color(255, 255, 255, 255));
  // Averaging the stored bytes of black and white instead would give about 0.21 in linear light.
  EXPECT_FLOAT_EQ(s.img.valueLinearLight(true, 0.5f, 0), 0.5f);  // averaged in linear light
}

TEST(PixelLookup, AlphaWeightedFloat4) {
  Locked l(2, 2, IMAGE_F32_4);
  l.img.setColorVec(0, 0, Vec4(1, 0, 0, 0));
  l.img.setColorVec(1, 0, Vec4(0, 1, 0, 0));
  // With all alphas zero there is no weight to divide by, and the result is zero.
  EXPECT_EQ(l.img.colorLinearFloat4(true, 0.5f, 0.5f), Vec4Zero);
  l.img.setColorVec(1, 1, Vec4(0, 0, 1, 1));
  // Each pixel has weight 0.25. Alpha sums to 0.25, and blue is 0.25 / 0.25 = 1, so transparent
  // red and green add nothing.
  Vec4 c = l.img.colorLinearFloat4(true, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(c.w, 0.25f);
  EXPECT_FLOAT_EQ(c.z, 1.0f);  // only the opaque pixel's colour
  EXPECT_FLOAT_EQ(c.x, 0.0f);
}

TEST(PixelAccess, BC6GivesLinearFloatsAndSRGBBytes) {
  const ImageBlockCodecs saved = BlockCodecs;
  // Writes BC6 texels as three halves, 6 bytes each, and refuses other types.
  BlockCodecs.decodeBlock = [](int type, const uint8_t*, uint8_t* out, int pitch) {
    if (type != IMAGE_BC6) return false;
    uint16_t h[3] = {Half(0.5f).data, Half(0.0f).data, Half(2.0f).data};
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++) memcpy(out + j * pitch + i * 6, h, 6);
    return true;
  };
  Locked bc6(4, 4, IMAGE_BC6);
  EXPECT_EQ(bc6.img.colorF(2, 3), Vec4(0.5f, 0, 2, 1));
  // 0.5 goes through the sRGB curve to 188, and 2.0 clamps to 255.
  EXPECT_EQ(bc6.img.getColor(2, 3), Color(188, 0, 255, 255));  // sRGB bytes of the linear values
  EXPECT_FLOAT_EQ(bc6.img.getColorF(2, 3), 0.5f);
  BlockCodecs = saved;
}
