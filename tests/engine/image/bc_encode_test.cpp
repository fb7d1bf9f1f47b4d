// BC1-BC5 encoding: the endpoint and index choices of small hand-made blocks,
// the dithered BC2 alpha, edge repetition, and a real picture whose blocks
// decode alike in ours, libsquish and the Vulkan device, its PSNR reported
// beside libsquish's range and cluster fits.
#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/image/bc_codec.h"
#include "engine/image/image.h"
#include "picture_tools.h"
#include "temp_folder.h"
#include "vk_block_oracle.h"

using namespace OV;
using namespace ov_test;

namespace {

// A 4 x 4 F32_4 image of the given texels (row order), compressed into `type`.
std::vector<uint8_t> Encode(const std::vector<Vec4>& texels, int type, int w = 4, int h = 4) {
  Image src, dst;
  EXPECT_TRUE(src.create(w, h, 1, IMAGE_F32_4, IMAGE_SOFT, 1));
  src.lock(LOCK_WRITE);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) src.setColorVec(x, y, texels[size_t(y * w + x) % texels.size()]);
  src.unlock();
  EXPECT_TRUE(dst.create(w, h, 1, type, IMAGE_SOFT, 1, false));
  EXPECT_TRUE(CompressBC(src, dst));
  dst.lockRead();
  std::vector<uint8_t> out(dst.lockData, dst.lockData + dst.pitch2);
  dst.unlock();
  return out;
}

std::vector<Vec4> Solid(const Vec4& c) { return {c}; }
int U16(const std::vector<uint8_t>& b, int at) { return b[at] | b[at + 1] << 8; }
int Index2(const std::vector<uint8_t>& b, int at, int i) { return (U16(b, at + 4 + i / 8 * 2) >> (2 * (i % 8))) & 3; }
int Index3(const std::vector<uint8_t>& b, int at, int i) {
  uint64_t bits = 0;
  for (int k = 0; k < 6; k++) bits |= uint64_t(b[at + 2 + k]) << (8 * k);
  return int((bits >> (3 * i)) & 7);
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double se = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i += 4, n += 3)
    for (int c = 0; c < 3; c++) se += (double(a[i + c]) - b[i + c]) * (double(a[i + c]) - b[i + c]);
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255 * double(n) / se);
}

}  // namespace

TEST(BcEncode, ColourEndpointsAndIndices) {
  // On the 5:6:5 grid: one colour, indices 0.
  std::vector<uint8_t> red = Encode(Solid({1, 0, 0, 1}), IMAGE_BC1);
  EXPECT_EQ(U16(red, 0), 0xF800);
  EXPECT_EQ(U16(red, 2), 0xF800);
  EXPECT_EQ(U16(red, 4) | U16(red, 6), 0);
  // Off the grid: grey 0.5 dithered between the two grid greys around it.
  std::vector<uint8_t> grey = Encode(Solid({0.5f, 0.5f, 0.5f, 1}), IMAGE_BC1);
  EXPECT_EQ(U16(grey, 0), 0x8410);
  EXPECT_EQ(U16(grey, 2), 0x7BEF);
  for (int i = 0; i < 16; i++) EXPECT_GE(Index2(grey, 0, i), 2) << i;
  // Red and blue texels: the two endpoints, indices 0 and 1 only.
  std::vector<uint8_t> rb = Encode({{1, 0, 0, 1}, {0, 0, 1, 1}}, IMAGE_BC1);
  EXPECT_EQ(U16(rb, 0), 0xF800);
  EXPECT_EQ(U16(rb, 2), 0x001F);
  for (int i = 0; i < 16; i++) EXPECT_EQ(Index2(rb, 0, i), i % 2 ? 1 : 0) << i;
  // BC5_SIGN goes through the signed encoder for both channels.
  std::vector<uint8_t> s = Encode(Solid({-1, -1, 0, 1}), IMAGE_BC5_SIGN);
  for (int at : {0, 8}) {
    EXPECT_EQ(int8_t(s[at]), 127);
    EXPECT_EQ(int8_t(s[at + 1]), -127);
    for (int i = 0; i < 16; i++) EXPECT_EQ(Index3(s, at, i), 1);
  }
}

TEST(BcEncode, ChannelBlocks) {
  struct Case {
    const char* name;
    int type;
    std::vector<Vec4> texels;
    int a0, a1;
    std::vector<int> indices;  // of texels 0, 1, ... (repeating)
  } cases[] = {
      {"alpha all 1", IMAGE_BC3, Solid({0, 0, 0, 1}), 255, 255, {0}},
      {"alpha all 0", IMAGE_BC3, Solid({0, 0, 0, 0}), 255, 0, {1}},
      {"alpha mask", IMAGE_BC3, {{0, 0, 0, 0}, {0, 0, 0, 1}}, 255, 0, {1, 0}},
      {"BC4_SIGN all -1", IMAGE_BC4_SIGN, Solid({-1, 0, 0, 1}), 127, -127, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = Encode(c.texels, c.type);
    int a0 = c.type == IMAGE_BC4_SIGN ? int8_t(b[0]) : b[0], a1 = c.type == IMAGE_BC4_SIGN ? int8_t(b[1]) : b[1];
    EXPECT_EQ(a0, c.a0);
    EXPECT_EQ(a1, c.a1);
    for (int i = 0; i < 16; i++) EXPECT_EQ(Index3(b, 0, i), c.indices[size_t(i) % c.indices.size()]) << i;
  }
  // Exact extremes among values in between: six steps, indices 6 and 7 for 0 and 1.
  std::vector<uint8_t> mixed = Encode({{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0.4f}, {0, 0, 0, 0.6f}}, IMAGE_BC3);
  EXPECT_LT(mixed[0], mixed[1]);  // a0 <= a1: the six-value mode
  EXPECT_EQ(Index3(mixed, 0, 0), 6);
  EXPECT_EQ(Index3(mixed, 0, 1), 7);
  Color t[16];
  DecompressBlockBC3(mixed.data(), t);
  EXPECT_NEAR(t[2].a, 102, 2);
  EXPECT_NEAR(t[3].a, 153, 2);
}

TEST(BcEncode, DitheredBc2AlphaAndEdges) {
  std::vector<uint8_t> half = Encode(Solid({0, 0, 0, 0.5f}), IMAGE_BC2);
  const int levels[16] = {8, 7, 8, 7, 7, 8, 7, 8, 8, 7, 8, 7, 7, 8, 7, 8};
  for (int i = 0; i < 16; i++) EXPECT_EQ((half[i / 2] >> (4 * (i % 2))) & 15, levels[i]) << i;
  std::vector<uint8_t> over = Encode(Solid({0, 0, 0, 1.5f}), IMAGE_BC2);
  for (int i = 0; i < 8; i++) EXPECT_EQ(over[i], 0xFF);

  // 6 x 6 into two blocks each way: columns and rows 6 and 7 repeat 5.
  std::vector<Vec4> px(36, Vec4(0, 0, 0, 1));
  for (int k = 0; k < 6; k++) px[size_t(k * 6 + 5)] = px[size_t(30 + k)] = Vec4(1, 0, 0, 1);
  std::vector<uint8_t> edge = Encode(px, IMAGE_BC4, 6, 6);
  ASSERT_EQ(edge.size(), size_t(4 * 8));
  Color t[16];
  DecompressBlockBC4(edge.data() + 8, t);  // block (1, 0): columns 4..7
  for (int y = 0; y < 4; y++) {
    EXPECT_EQ(t[y * 4 + 0].r, 0);
    for (int x = 1; x < 4; x++) EXPECT_EQ(t[y * 4 + x].r, 255) << x << "," << y;
  }
  DecompressBlockBC4(edge.data() + 16, t);  // block (0, 1): rows 4..7
  for (int x = 0; x < 4; x++)
    for (int y = 1; y < 4; y++) EXPECT_EQ(t[y * 4 + x].r, 255);

  // No encoder for BC6 and BC7.
  Image src, dst;
  ASSERT_TRUE(src.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1));
  EXPECT_FALSE(src.copy(dst, -1, -1, -1, IMAGE_BC7));
  EXPECT_FALSE(src.copy(dst, -1, -1, -1, IMAGE_BC6));
  ASSERT_TRUE(dst.create(4, 4, 1, IMAGE_BC7, IMAGE_SOFT, 1));
  EXPECT_FALSE(CompressBC(src, dst));
}

TEST(BcEncode, PictureDecodesAlikeEverywhere) {
  TempFolder tmp;
  std::string png = tmp / "p.png";
  constexpr int W = 128, H = 96;
  ASSERT_TRUE(Shell("convert -size " + std::to_string(W) + "x" + std::to_string(H) +
                    " -seed 3 plasma:fractal -blur 0x1 -alpha set -channel A -fx 'i/w' -depth 8 PNG32:'" + png + "'"));
  Image pic;
  ASSERT_TRUE(pic.importPNG(S(png)));
  ASSERT_EQ(pic.type, IMAGE_R8G8B8A8_SRGB);
  std::vector<uint8_t> rgba = Pixels(pic);
  VkBlockOracle vk;
  struct Case {
    int type, squish_flags;
    VkFormat vk_format;
  } cases[] = {{IMAGE_BC1, squish::kDxt1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
               {IMAGE_BC2, squish::kDxt3, VK_FORMAT_BC2_UNORM_BLOCK},
               {IMAGE_BC3, squish::kDxt5, VK_FORMAT_BC3_UNORM_BLOCK},
               {IMAGE_BC3_SRGB, squish::kDxt5, VK_FORMAT_BC3_UNORM_BLOCK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ImageTI(c.type).name);
    Image bc;
    ASSERT_TRUE(pic.copy(bc, -1, -1, -1, c.type, IMAGE_SOFT, 1, FILTER_BEST, IC_IGNORE_GAMMA));
    ASSERT_EQ(bc.hwType, c.type);
    bc.lockRead();
    std::vector<uint8_t> blocks(bc.lockData, bc.lockData + bc.pitch2);
    bc.unlock();
    Image back;
    ASSERT_TRUE(bc.copy(back, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_SOFT, 1, FILTER_BEST, IC_IGNORE_GAMMA));
    std::vector<uint8_t> ours = Pixels(back), theirs(ours.size());
    squish::DecompressImage(theirs.data(), W, H, blocks.data(), c.squish_flags);
    EXPECT_LE(MaxDiff(ours, theirs), 2);
    if (vk.decodes(c.vk_format)) {
      EXPECT_LE(MaxDiff(ours, vk.decode(c.vk_format, blocks, W, H, VK_FORMAT_R8G8B8A8_UNORM, 4)), 2);
    }
    // Quality beside libsquish's fits (reported, not judged). BC1 gets opaque
    // texels there, since libsquish makes the transparent ones black.
    double psnr[3] = {Psnr(rgba, ours), 0, 0};
    int fits[2] = {squish::kColourRangeFit, squish::kColourClusterFit};
    std::vector<uint8_t> input = rgba;
    if (c.type == IMAGE_BC1)
      for (size_t i = 3; i < input.size(); i += 4) input[i] = 255;
    for (int k = 0; k < 2; k++) {
      std::vector<uint8_t> sq(blocks.size()), dec(ours.size());
      squish::CompressImage(input.data(), W, H, sq.data(), c.squish_flags | fits[k]);
      squish::DecompressImage(dec.data(), W, H, sq.data(), c.squish_flags);
      psnr[k + 1] = Psnr(rgba, dec);
    }
    std::printf("%s PSNR: ours %.2f dB, libsquish range fit %.2f dB, cluster fit %.2f dB\n", ImageTI(c.type).name,
                psnr[0], psnr[1], psnr[2]);
    EXPECT_GT(psnr[0], 25);
  }
}

// A texel the block cannot hold (NaN, an infinity, a value whose square
// overflows) is encoded as the nearest value it can: NaN as 0, the rest
// clamped to the type's range.
TEST(BcEncode, ValuesOutsideTheRangeAreClamped) {
  const float inf = INFINITY, nan = NAN;
  struct Case {
    const char* name;
    float bad, as;  // the value and what it is encoded as
  } values[] = {
      {"NaN", nan, 0}, {"+Inf", inf, 1}, {"-Inf", -inf, 0}, {"huge", 1e38f, 1}, {"huge negative", -1e38f, 0},
  };
  const int types[] = {IMAGE_BC1,      IMAGE_BC1_SRGB, IMAGE_BC2, IMAGE_BC3,     IMAGE_BC3_SRGB,
                       IMAGE_BC4,      IMAGE_BC4_SIGN, IMAGE_BC5, IMAGE_BC5_SIGN};
  for (const Case& v : values) {
    for (int type : types) {
      SCOPED_TRACE(std::string(v.name) + " into " + ImageTI(type).name);
      bool is_signed = type == IMAGE_BC4_SIGN || type == IMAGE_BC5_SIGN;
      float as = is_signed && v.bad < 0 && !std::isnan(v.bad) ? -1 : v.as;
      std::vector<Vec4> texels(16, Vec4(0.3f, 0.6f, 0.2f, 0.7f)), expected = texels;
      for (int i : {0, 5, 10}) {
        texels[size_t(i)] = Vec4(v.bad, 0.5f, v.bad, v.bad);
        expected[size_t(i)] = Vec4(as, 0.5f, as, as);
      }
      texels[15].y = v.bad, expected[15].y = as;
      EXPECT_EQ(Encode(texels, type), Encode(expected, type));
    }
  }
}

// A float DDS with a NaN texel, imported as BC1.
TEST(BcEncode, FloatDdsWithNanImportsAsBc1) {
  Bytes dds = ReadAll(OV_TEST_FIXTURES "/repro/dds_f32_nan_to_bc1.dds");
  ASSERT_FALSE(dds.empty());
  File f(dds.data(), int(dds.size()));
  Image img;
  ASSERT_TRUE(img.import(f, IMAGE_BC1, IMAGE_SOFT, 1));
  EXPECT_EQ(img.hwType, IMAGE_BC1);
  EXPECT_EQ(img.size, VecI(4, 4, 1));
}
