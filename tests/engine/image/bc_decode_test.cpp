// BC1-BC7 decoding: the engine's rounding cases by hand, then random blocks of
// every type against the Vulkan device's decoder (bit-exact for BC6H and
// BC7), libsquish (BC1-BC3) and nvdecompress (BC4, BC5).
#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/image/bc_codec.h"
#include "engine/image/image.h"
#include "engine/math/half.h"
#include "picture_tools.h"
#include "temp_folder.h"
#include "vk_block_oracle.h"

using namespace OV;
using namespace ov_test;

namespace {

struct Block {
  uint8_t b[16] = {};
  Block& u16(int at, int v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); return *this; }
  Block& u32(int at, uint32_t v) { return u16(at, int(v & 0xFFFF)).u16(at + 2, int(v >> 16)); }
  Block& byte(int at, int v) { b[at] = uint8_t(v); return *this; }
  // Texel i of a BC4-layout block at `at` takes palette index k.
  Block& channelIndex(int at, int i, int k) {
    uint64_t bits = 0;
    for (int j = 0; j < 6; j++) bits |= uint64_t(b[at + 2 + j]) << (8 * j);
    bits = (bits & ~(uint64_t(7) << (3 * i))) | uint64_t(k) << (3 * i);
    for (int j = 0; j < 6; j++) b[at + 2 + j] = uint8_t(bits >> (8 * j));
    return *this;
  }
};

std::vector<uint8_t> RandomBlocks(std::mt19937& rng, int count, int bytes) {
  std::vector<uint8_t> out(size_t(count) * bytes);
  for (uint8_t& v : out) v = uint8_t(rng());
  return out;
}

// Our decode of blocks laid out as a w x h image, rows of texels packed.
template <typename Decode> std::vector<uint8_t> Ours(const std::vector<uint8_t>& blocks, int w, int h, int block_bytes,
                                                    int texel_bytes, Decode decode) {
  std::vector<uint8_t> out(size_t(w) * h * texel_bytes);
  int across = w / 4;
  for (int by = 0; by < h / 4; by++)
    for (int bx = 0; bx < across; bx++)
      decode(blocks.data() + (size_t(by) * across + bx) * block_bytes,
             out.data() + (size_t(by) * 4 * w + bx * 4) * texel_bytes, w * texel_bytes);
  return out;
}

int MaxSignedDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (size_t i = 0; i < a.size(); i++) d = std::max(d, std::abs(int(int8_t(a[i])) - int(int8_t(b[i]))));
  return d;
}

}  // namespace

TEST(BcDecode, RoundingAndModes) {
  Color t[16];
  // Pure red against black: thirds 170 and 85.
  DecompressBlockBC1(Block().u16(0, 0xF800).u16(2, 0).u32(4, 0xE4).b, t);  // texels 0..3 take indices 0..3
  EXPECT_EQ(t[0], Color(255, 0, 0, 255));
  EXPECT_EQ(t[1], Color(0, 0, 0, 255));
  EXPECT_EQ(t[2], Color(170, 0, 0, 255));
  EXPECT_EQ(t[3], Color(85, 0, 0, 255));
  // Equal endpoints: three colours and transparent black; 5-bit 3 -> 25, 6-bit 12 -> 49.
  int c = 3 << 11 | 12 << 5 | 24;
  DecompressBlockBC1(Block().u16(0, c).u16(2, c).u32(4, 0xE4).b, t);
  EXPECT_EQ(t[2], Color(25, 49, 197, 255));
  EXPECT_EQ(t[3], Color(0, 0, 0, 0));
  EXPECT_EQ(DecompressPixelBC1(Block().u16(0, 24 << 11 | 48 << 5).u16(2, 0).b, 0, 0), Color(197, 194, 0, 255));
  // BC2/BC3 colour blocks always have four colours.
  Block bc2 = Block().u32(0, 0x1F).u16(8, c).u16(10, c).u32(12, 0xFF);
  DecompressBlockBC2(bc2.b, t);
  EXPECT_EQ(t[0].a, 255);
  EXPECT_EQ(t[1].a, 17);
  EXPECT_EQ(t[3], Color(25, 49, 197, 0));
  EXPECT_EQ(DecompressPixelBC2(bc2.b, 1, 0), t[1]);

  // Six-value mode when a0 = a1: indices 6 and 7 are 0 and 255.
  Block a = Block().byte(0, 90).byte(1, 90).channelIndex(0, 0, 6).channelIndex(0, 1, 7).channelIndex(0, 2, 3);
  DecompressBlockBC4(a.b, t);
  EXPECT_EQ(t[0], Color(0, 0, 0, 255));
  EXPECT_EQ(t[1], Color(255, 0, 0, 255));
  EXPECT_EQ(t[2], Color(90, 0, 0, 255));
  EXPECT_EQ(DecompressPixelBC4(a.b, 1, 0), t[1]);
  Block bc3 = a;
  std::memcpy(bc3.b + 8, bc2.b + 8, 8);
  DecompressBlockBC3(bc3.b, t);
  EXPECT_EQ(t[0].a, 0);
  EXPECT_EQ(t[1].a, 255);
  EXPECT_EQ(DecompressPixelBC3(bc3.b, 2, 0), t[2]);

  // Signed: -128 kept; a sum truncated toward zero (-587 / 7 = -83).
  int8_t s[16];
  Block neg = Block().byte(0, 0x80).byte(1, 0x80);
  for (int i = 0; i < 8; i++) neg.channelIndex(0, i, i);
  DecompressBlockBC4S(neg.b, s);
  const int expect[8] = {-128, -128, -127, -127, -127, -127, -127, 127};
  for (int i = 0; i < 8; i++) EXPECT_EQ(s[i], expect[i]) << i;
  Block eight = Block().byte(0, 10).byte(1, uint8_t(-100)).channelIndex(0, 5, 7);
  EXPECT_EQ(DecompressPixelBC4S(eight.b, 1, 1), -83);
  // BC5: red and green, blue 0, alpha 255; signed pairs.
  Block bc5 = a;
  std::memcpy(bc5.b + 8, a.b, 8);
  bc5.b[8] = bc5.b[9] = 40;
  DecompressBlockBC5(bc5.b, t);
  EXPECT_EQ(t[2], Color(90, 40, 0, 255));
  int8_t pairs[32];
  DecompressBlockBC5S(bc5.b, pairs);
  EXPECT_EQ(pairs[4], 90);
  EXPECT_EQ(pairs[5], 40);
  EXPECT_EQ(DecompressPixelBC5S(bc5.b, 2, 0), 90 | 40 << 8);

  // Reserved modes: zero texels and false.
  uint16_t halves[48];
  std::memset(t, 0xAB, sizeof(t));
  EXPECT_FALSE(DecodeBC7(Block().b, t));
  for (const Color& x : t) EXPECT_EQ(x, Color(0, 0, 0, 0));
  for (int code : {0x13, 0x17, 0x1B, 0x1F}) {
    std::memset(halves, 0xAB, sizeof(halves));
    EXPECT_FALSE(DecodeBC6H(Block().byte(0, code).byte(5, 0x77).b, halves, false)) << code;
    for (uint16_t h : halves) EXPECT_EQ(h, 0) << code;
  }
}

TEST(BcDecode, RandomBlocksMatchTheVulkanDevice) {
  VkBlockOracle vk;
  if (!vk.decodes(VK_FORMAT_BC7_UNORM_BLOCK)) GTEST_SKIP() << "no Vulkan device that decodes BC";
  std::mt19937 rng(31);
  constexpr int W = 64, H = 32, N = W * H / 16;
  auto rows = [](void (*f)(const uint8_t*, uint8_t*, int)) {
    return [f](const uint8_t* b, uint8_t* d, int p) { f(b, d, p); };
  };

  // BC7: every mode (its bit the lowest one set), the zero block among them.
  std::vector<uint8_t> bc7 = RandomBlocks(rng, N, 16);
  for (int i = 0; i < N; i++) {
    int mode = i % 9;
    bc7[i * 16] = mode == 8 ? 0 : uint8_t((bc7[i * 16] << (mode + 1)) | (1 << mode));
  }
  EXPECT_EQ(Ours(bc7, W, H, 16, 4, rows(DecompressBlockBC7)),
            vk.decode(VK_FORMAT_BC7_UNORM_BLOCK, bc7, W, H, VK_FORMAT_R8G8B8A8_UNORM, 4));

  // BC6H: every mode code, reserved ones included; the halves of r, g, b.
  const int codes[] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31};
  std::vector<uint8_t> bc6 = RandomBlocks(rng, N, 16);
  for (int i = 0; i < N; i++) {
    int code = codes[i % 18];
    int bits = code < 2 ? 2 : 5;
    bc6[i * 16] = uint8_t((bc6[i * 16] & ~((1 << bits) - 1)) | code);
  }
  std::vector<uint8_t> ours6 = Ours(bc6, W, H, 16, 6, rows(DecompressBlockBC6H));
  std::vector<uint8_t> theirs = vk.decode(VK_FORMAT_BC6H_UFLOAT_BLOCK, bc6, W, H, VK_FORMAT_R16G16B16A16_SFLOAT, 8);
  ASSERT_EQ(theirs.size(), size_t(W) * H * 8);
  int mismatches = 0;
  for (int p = 0; p < W * H; p++)
    if (std::memcmp(ours6.data() + p * 6, theirs.data() + p * 8, 6) && mismatches++ < 5)
      ADD_FAILURE() << "BC6H texel " << p << " of block mode " << codes[(p / W / 4 * (W / 4) + p % W / 4) % 18];
  EXPECT_EQ(mismatches, 0);

  // BC1-BC5: equal but for the device's rounding, which expands endpoints by
  // bit replication and truncates its steps: up to 2 apart.
  struct Case {
    const char* name;
    VkFormat format, out;
    int block_bytes, texel_bytes;
    void (*decode)(const uint8_t*, uint8_t*, int);
    bool is_signed;
    int tolerance;
  } cases[] = {
      {"BC1", VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_R8G8B8A8_UNORM, 8, 4, DecompressBlockBC1, false, 2},
      {"BC2", VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_R8G8B8A8_UNORM, 16, 4, DecompressBlockBC2, false, 2},
      {"BC3", VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_R8G8B8A8_UNORM, 16, 4, DecompressBlockBC3, false, 2},
      {"BC4", VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_R8_UNORM, 8, 1, nullptr, false, 2},
      {"BC4_SIGN", VK_FORMAT_BC4_SNORM_BLOCK, VK_FORMAT_R8_SNORM, 8, 1, DecompressBlockBC4S, true, 2},
      {"BC5_SIGN", VK_FORMAT_BC5_SNORM_BLOCK, VK_FORMAT_R8G8_SNORM, 16, 2, DecompressBlockBC5S, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> blocks = RandomBlocks(rng, N, c.block_bytes);
    std::vector<uint8_t> mine;
    if (!c.decode) {
      // The unsigned channel is the red of BC4's colour output.
      std::vector<uint8_t> rgba = Ours(blocks, W, H, 8, 4, rows(DecompressBlockBC4));
      for (size_t i = 0; i < rgba.size(); i += 4) mine.push_back(rgba[i]);
    } else {
      mine = Ours(blocks, W, H, c.block_bytes, c.texel_bytes, rows(c.decode));
    }
    std::vector<uint8_t> ref = vk.decode(c.format, blocks, W, H, c.out, c.texel_bytes);
    ASSERT_EQ(ref.size(), mine.size());
    EXPECT_LE(c.is_signed ? MaxSignedDiff(mine, ref) : MaxDiff(mine, ref), c.tolerance);
  }
}

TEST(BcDecode, RandomBlocksMatchLibsquishAndNvdecompress) {
  std::mt19937 rng(32);
  // libsquish: BC1-BC3, one block at a time; it widens endpoints by bit
  // replication and truncates its steps: up to 2 apart.
  struct Case {
    const char* name;
    int flags, bytes;
    void (*decode)(const uint8_t*, Color*);
  } cases[] = {{"BC1", squish::kDxt1, 8, DecompressBlockBC1},
               {"BC2", squish::kDxt3, 16, DecompressBlockBC2},
               {"BC3", squish::kDxt5, 16, DecompressBlockBC3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> blocks = RandomBlocks(rng, 512, c.bytes);
    std::vector<uint8_t> mine(512 * 64), theirs(512 * 64);
    for (int i = 0; i < 512; i++) {
      c.decode(blocks.data() + i * c.bytes, reinterpret_cast<Color*>(mine.data() + i * 64));
      squish::Decompress(theirs.data() + i * 64, blocks.data() + i * c.bytes, c.flags);
    }
    EXPECT_LE(MaxDiff(mine, theirs), 2);
  }

  // nvdecompress: BC4 and BC5 in DDS files (ATI1, ATI2), decoded to TGA; its
  // steps truncate, ours round: 1 apart at most.
  TempFolder tmp;
  constexpr int W = 32, H = 16;
  for (bool bc5 : {false, true}) {
    SCOPED_TRACE(bc5 ? "BC5" : "BC4");
    int bytes = bc5 ? 16 : 8;
    std::vector<uint8_t> blocks = RandomBlocks(rng, W * H / 16, bytes);
    Le f;
    f.raw("DDS ", 4).u32(124).u32(0x81007).u32(H).u32(W).u32(uint32_t(blocks.size())).u32(0).u32(1).zeros(44);
    f.u32(32).u32(4).raw(bc5 ? "ATI2" : "ATI1", 4).zeros(20).u32(0x1000).zeros(16);
    f.b.insert(f.b.end(), blocks.begin(), blocks.end());
    std::string dds = tmp / "f.dds";
    WriteAll(dds, f.b);
    ASSERT_TRUE(Shell("cd '" + tmp.path() + "' && nvdecompress f.dds"));
    Bytes ref = Pillow(tmp / "f.tga");
    ASSERT_EQ(ref.size(), size_t(W) * H * 4);
    std::vector<uint8_t> mine = Ours(blocks, W, H, bytes, 4, [bc5](const uint8_t* b, uint8_t* d, int p) {
      bc5 ? DecompressBlockBC5(b, d, p) : DecompressBlockBC4(b, d, p);
    });
    int worst = 0;
    for (size_t i = 0; i < mine.size(); i += 4)
      for (int ch = 0; ch < (bc5 ? 2 : 1); ch++) worst = std::max(worst, std::abs(int(mine[i + ch]) - int(ref[i + ch])));
    EXPECT_LE(worst, 1);
  }
}
