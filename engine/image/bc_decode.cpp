// BC1-BC7 block decoding with the engine's rounding: 5:6:5 endpoints rounded
// to nearest, palettes by thirds, sevenths and fifths with integer division,
// signed palettes truncated toward zero, and the standards' BC6H (unsigned)
// and BC7 decodes, whose reserved modes give zero texels.
//
// Map: BC1-BC5 | BC7 | BC6H | rows and single texels
#include <cstring>

#include "engine/image/bc_codec.h"

namespace OV {

// --- BC1-BC5 ---
namespace {

// Built from single bytes, so the result is little-endian on any host and p needs no alignment.
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }
// Reads exactly six bytes: the sixteen 3-bit indices that follow the two endpoint bytes of a
// channel block.
uint64_t U48(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U16(p + 4)) << 32; }

// Adding half the divisor before dividing rounds to nearest: red 16 gives (4080 + 15) / 31 = 132,
// and 31 gives 255. Red is not masked, so c must fit in 16 bits.
Color Expand565(uint32_t c) {
  uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  return Color(uint8_t((r * 255 + 15) / 31), uint8_t((g * 255 + 31) / 63), uint8_t((b * 255 + 15) / 31), 255);
}

// The colour palette of a BC1-layout block; three-colour mode only when allowed.
void ColorPalette(const uint8_t* b, Color* pal, bool allow_three) {
  // The raw 16-bit values are kept because their order, not that of the expanded colours, selects
  // the palette mode below.
  uint32_t c0 = U16(b), c1 = U16(b + 2);
  Color p0 = Expand565(c0), p1 = Expand565(c1);
  pal[0] = p0, pal[1] = p1;
  // Weights the first argument double. For 255 and 0 it gives 511 / 3 = 170, and with the
  // arguments swapped 256 / 3 = 85, so the two calls per channel fill both inner steps.
  auto third = [](int a, int b) { return uint8_t((2 * a + b + 1) / 3); };
  // Equal endpoints fall into the three-colour case when it is allowed. BC2 and BC3 pass false,
  // since they carry their own alpha and use four colours whatever the endpoint order.
  if (c0 > c1 || !allow_three) {
    pal[2] = Color(third(p0.r, p1.r), third(p0.g, p1.g), third(p0.b, p1.b), 255);
    pal[3] = Color(third(p1.r, p0.r), third(p1.g, p0.g), third(p1.b, p0.b), 255);
  } else {
    pal[2] = Color(uint8_t((p0.r + p1.r + 1) >> 1), uint8_t((p0.g + p1.g + 1) >> 1), uint8_t((p0.b + p1.b + 1) >> 1), 255);
    // Index 3 means transparent black here, which is how BC1 stores its one-bit alpha.
    pal[3] = Color(0, 0, 0, 0);
  }
}

// Writes whole texels, alpha included, so callers with a separate alpha block must fill in alpha
// afterwards.
void ColorBlock(const uint8_t* b, Color* out, bool allow_three) {
  Color pal[4];
  ColorPalette(b, pal, allow_three);
  uint32_t idx = U32(b + 4);
  for (int i = 0; i < 16; i++) out[i] = pal[(idx >> (2 * i)) & 3];
}

// The endpoint order picks the mode. With 255 and 0, six steps lie between them, the first being
// (6 * 255 + 3) / 7 = 219. With a0 <= a1 there are four steps, and the last two entries are the
// fixed extremes 0 and 255.
void ChannelPalette(int a0, int a1, uint8_t* pal) {
  pal[0] = uint8_t(a0), pal[1] = uint8_t(a1);
  if (a0 > a1) {
    for (int k = 1; k <= 6; k++) pal[k + 1] = uint8_t(((7 - k) * a0 + k * a1 + 3) / 7);
  } else {
    for (int k = 1; k <= 4; k++) pal[k + 1] = uint8_t(((5 - k) * a0 + k * a1 + 2) / 5);
    pal[6] = 0, pal[7] = 255;
  }
}

// Same layout as the unsigned palette, but integer division truncates toward zero, so the added 3
// or 2 acts differently on negative sums: endpoints 0 and -127 give -124 / 7 = -17 for the first
// step.
void SignedChannelPalette(int a0, int a1, int8_t* pal) {
  pal[0] = int8_t(a0), pal[1] = int8_t(a1);
  if (a0 > a1) {
    for (int k = 1; k <= 6; k++) pal[k + 1] = int8_t(((7 - k) * a0 + k * a1 + 3) / 7);
  } else {
    for (int k = 1; k <= 4; k++) pal[k + 1] = int8_t(((5 - k) * a0 + k * a1 + 2) / 5);
    pal[6] = -127, pal[7] = 127;
  }
}

// The stride counts output elements between texels, so one routine can fill a plain array or one
// channel of interleaved texels.
void ChannelBlock(const uint8_t* b, uint8_t* out, int stride) {
  uint8_t pal[8];
  ChannelPalette(b[0], b[1], pal);
  uint64_t idx = U48(b + 2);
  // Texel 0 sits in the lowest three bits; the last shift is 45, which is why the indices need a
  // 64-bit word.
  for (int i = 0; i < 16; i++) out[i * stride] = pal[(idx >> (3 * i)) & 7];
}

void SignedChannelBlock(const uint8_t* b, int8_t* out, int stride) {
  int8_t pal[8];
  SignedChannelPalette(int8_t(b[0]), int8_t(b[1]), pal);
  uint64_t idx = U48(b + 2);
  for (int i = 0; i < 16; i++) out[i * stride] = pal[(idx >> (3 * i)) & 7];
}

// Only the low two bits of each coordinate count, so image coordinates work too: x = 5, y = 2
// gives 2 * 4 + 1 = 9.
int TexelIndex(int x, int y) { return (y & 3) * 4 + (x & 3); }

}  // namespace

void DecompressBlockBC1(const uint8_t* b, Color* out) { ColorBlock(b, out, true); }

void DecompressBlockBC2(const uint8_t* b, Color* out) {
  // The colour half is the second eight bytes. It has to be decoded first, because it sets every
  // alpha to 255 and would overwrite the real values.
  ColorBlock(b + 8, out, false);
  uint64_t alpha = uint64_t(U32(b)) | uint64_t(U32(b + 4)) << 32;
  // Multiplying by 17 repeats the four bits in both halves of the byte, so 8 becomes 136 and 15
  // becomes 255.
  for (int i = 0; i < 16; i++) out[i].a = uint8_t(((alpha >> (4 * i)) & 15) * 17);
}

void DecompressBlockBC3(const uint8_t* b, Color* out) {
  ColorBlock(b + 8, out, false);
  // Writes straight into the alpha members, after the colours for the same reason as in BC2. The
  // stride of 4 relies on Color being four bytes.
  ChannelBlock(b, &out[0].a, 4);
}

void DecompressBlockBC4(const uint8_t* b, Color* out) {
  uint8_t v[16];
  ChannelBlock(b, v, 1);
  for (int i = 0; i < 16; i++) out[i] = Color(v[i], 0, 0, 255);
}

void DecompressBlockBC4S(const uint8_t* b, int8_t* out) { SignedChannelBlock(b, out, 1); }

void DecompressBlockBC5(const uint8_t* b, Color* out) {
  uint8_t r[16], g[16];
  ChannelBlock(b, r, 1);
  ChannelBlock(b + 8, g, 1);
  for (int i = 0; i < 16; i++) out[i] = Color(r[i], g[i], 0, 255);
}

// Each 8-byte half fills one channel with stride 2, so the two passes interleave into 32 output
// bytes.
void DecompressBlockBC5S(const uint8_t* b, int8_t* out) {
  SignedChannelBlock(b, out, 2);
  SignedChannelBlock(b + 8, out + 1, 2);
}

// Builds the same palette as the block form but looks up a single index, so both forms agree on
// every texel. The palette is rebuilt on each call, which makes the block form cheaper for several
// texels.
Color DecompressPixelBC1(const uint8_t* b, int x, int y) {
  Color pal[4];
  ColorPalette(b, pal, true);
  return pal[(U32(b + 4) >> (2 * TexelIndex(x, y))) & 3];
}

Color DecompressPixelBC2(const uint8_t* b, int x, int y) {
  Color pal[4];
  // Palette endpoints start at byte 8, so the colour indices are at byte 12; bytes 0 to 7 hold the
  // alpha.
  ColorPalette(b + 8, pal, false);
  int i = TexelIndex(x, y);
  Color c = pal[(U32(b + 12) >> (2 * i)) & 3];
  uint64_t alpha = uint64_t(U32(b)) | uint64_t(U32(b + 4)) << 32;
  c.a = uint8_t(((alpha >> (4 * i)) & 15) * 17);
  return c;
}

namespace {
// Single-texel counterpart of ChannelBlock; i must be 0..15, as TexelIndex guarantees.
uint8_t ChannelTexel(const uint8_t* b, int i) {
  uint8_t pal[8];
  ChannelPalette(b[0], b[1], pal);
  return pal[(U48(b + 2) >> (3 * i)) & 7];
}
int8_t SignedChannelTexel(const uint8_t* b, int i) {
  int8_t pal[8];
  SignedChannelPalette(int8_t(b[0]), int8_t(b[1]), pal);
  return pal[(U48(b + 2) >> (3 * i)) & 7];
}
}  // namespace

Color DecompressPixelBC3(const uint8_t* b, int x, int y) {
  Color pal[4];
  ColorPalette(b + 8, pal, false);
  int i = TexelIndex(x, y);
  Color c = pal[(U32(b + 12) >> (2 * i)) & 3];
  c.a = ChannelTexel(b, i);
  return c;
}

Color DecompressPixelBC4(const uint8_t* b, int x, int y) { return Color(ChannelTexel(b, TexelIndex(x, y)), 0, 0, 255); }
// The int8_t result widens to int with its sign, so negative texels come back as negative numbers.
int DecompressPixelBC4S(const uint8_t* b, int x, int y) { return SignedChannelTexel(b, TexelIndex(x, y)); }
Color DecompressPixelBC5(const uint8_t* b, int x, int y) {
  int i = TexelIndex(x, y);
  return Color(ChannelTexel(b, i), ChannelTexel(b + 8, i), 0, 255);
}
int DecompressPixelBC5S(const uint8_t* b, int x, int y) {
  int i = TexelIndex(x, y);
  // Red goes through uint8_t so that its sign bits do not spill over green. Green is multiplied by
  // 256 rather than shifted, which keeps its sign: r = -1, g = -2 gives 255 | -512 = -257.
  return int(uint8_t(SignedChannelTexel(b, i))) | int(SignedChannelTexel(b + 8, i)) * 256;
}

// --- Shared by BC6H and BC7: partitions, anchors, weights, the bit reader ---
namespace {

// Two subsets: bit i set when texel i is in subset 1.
const uint16_t Partitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three subsets: two bits per texel, texel i at bits 2i..2i+1.
constexpr uint32_t P3(const char (&s)[17]) {
  // The parameter type demands sixteen digits plus the terminator, so a row of the wrong length
  // does not compile. The first digit is texel 0 and lands in the lowest two bits.
  uint32_t v = 0;
  for (int i = 0; i < 16; i++) v |= uint32_t(s[i] - '0') << (2 * i);
  return v;
}
// Indexed by the partition number read from the block. BC7 mode 0 has four partition bits and so
// reaches just the first 16 rows.
const uint32_t Partitions3[64] = {
    P3("0011001102212222"), P3("0001001122112221"), P3("0000200122112211"), P3("0222002200110111"),
    P3("0000000011221122"), P3("0011001100220022"), P3("0022002211111111"), P3("0011001122112211"),
    P3("0000000011112222"), P3("0000111111112222"), P3("0000111122222222"), P3("0012001200120012"),
    P3("0112011201120112"), P3("0122012201220122"), P3("0011011211221222"), P3("0011200122002220"),
    P3("0001001101121122"), P3("0111001120012200"), P3("0000112211221122"), P3("0022002200221111"),
    P3("0111011102220222"), P3("0001000122212221"), P3("0000001101220122"), P3("0000110022102210"),
    P3("0122012200110000"), P3("0012001211222222"), P3("0110122112210110"), P3("0000011012211221"),
    P3("0022110211020022"), P3("0110011020022222"), P3("0011012201220011"), P3("0000200022112221"),
    P3("0000000211221222"), P3("0222002200120011"), P3("0011001200220222"), P3("0120012001200120"),
    P3("0000111122220000"), P3("0120120120120120"), P3("0120201212010120"), P3("0011220011220011"),
    P3("0011112222000011"), P3("0101010122222222"), P3("0000000021212121"), P3("0022112200221122"),
    P3("0022001100220011"), P3("0220122102201221"), P3("0101222222220101"), P3("0000212121212121"),
    P3("0101010101012222"), P3("0222011102220111"), P3("0002111200021112"), P3("0000211221122112"),
    P3("0222011101110222"), P3("0002111211120002"), P3("0110011001102222"), P3("0000000021122112"),
    P3("0110011022222222"), P3("0022001100110022"), P3("0022112211220022"), P3("0000000000002112"),
    P3("0002000100020001"), P3("0222122202221222"), P3("0101222222222222"), P3("0111201122012220"),
};

// The texel of subset 1 whose index is stored one bit short, row for row with Partitions2.
// Partition 17 is 0x008E, with texels 1, 2, 3 and 7 in subset 1, and its anchor is texel 2. A
// wrong entry would shift the indices read after it.
const uint8_t Anchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8, 8,  15, 2, 8,  2,  2,
    8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6, 6, 2,  6,  8, 15, 15, 2, 2,
    15, 15, 15, 15, 15, 2,  2,  15,
};
// With three subsets there are two anchors besides texel 0, one in this table and one in the next;
// both follow the row order of Partitions3.
const uint8_t Anchor3a[64] = {
    3, 3, 15, 15, 8, 3,  15, 15, 8,  8, 6,  6,  6,  5,  3,  3,  3, 3,  8,  15, 3,  3,
    6, 10, 5, 8,  8, 6,  8,  5,  15, 15, 8, 15, 3,  5,  6,  10, 8, 15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5,  5,  5,  8, 5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};
const uint8_t Anchor3b[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// Weights are in 64ths and mirror each other (21 + 43 = 64). Swapping a subset's endpoints and
// inverting its indices therefore gives the same texels, which lets an encoder keep every anchor's
// top bit zero and leave it out.
const int Weights2[4] = {0, 21, 43, 64};
const int Weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const int Weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const int* WeightsFor(int bits) { return bits == 2 ? Weights2 : bits == 3 ? Weights3 : Weights4; }

// Weight 0 returns e0 and weight 64 returns e1 exactly; between 0 and 255, weight 21 gives (5355 +
// 32) >> 6 = 84. BC6H also passes signed endpoints, so the shift must be arithmetic.
int Interpolate(int e0, int e1, int w) { return ((64 - w) * e0 + w * e1 + 32) >> 6; }

// With a single subset the partition is ignored and every texel belongs to subset 0.
int SubsetOf(int subsets, int partition, int i) {
  if (subsets == 2) return (Partitions2[partition] >> i) & 1;
  if (subsets == 3) return (Partitions3[partition] >> (2 * i)) & 3;
  return 0;
}

// Texel 0 is the anchor of subset 0 in every layout, so the tables hold the other subsets' anchors
// alone.
bool IsAnchor(int subsets, int partition, int i) {
  if (i == 0) return true;
  if (subsets == 2) return i == Anchor2[partition];
  if (subsets == 3) return i == Anchor3a[partition] || i == Anchor3b[partition];
  return false;
}

// Reads a 16-byte block from its lowest bit upward. The words are copied in host byte order, which
// matches the stream on little-endian machines. Reads advance pos, so callers must take the fields
// in exact stream order.
struct Bits {
  uint64_t lo, hi;
  int pos = 0;
  explicit Bits(const uint8_t* b) {
    std::memcpy(&lo, b, 8);
    std::memcpy(&hi, b + 8, 8);
  }
  uint32_t get(int n) {
    // Fields a mode lacks have width 0; they yield 0 and leave the position alone.
    if (n == 0) return 0;
    uint32_t v;
    // Three cases: wholly in the high word, wholly in the low word, or across both. At pos 62 with
    // n = 5, the low word gives two bits and the high word, shifted left by 2, the other three.
    // The split case has pos in 1..63, so no shift reaches 64.
    if (pos >= 64) v = uint32_t(hi >> (pos - 64));
    else if (pos + n <= 64) v = uint32_t(lo >> pos);
    else v = uint32_t(lo >> pos | hi << (64 - pos));
    pos += n;
    return v & ((1u << n) - 1);
  }
};

}  // namespace

// --- BC7 ---
namespace {

// Widths in bits, apart from the subset count, and 0 for a field the mode lacks. They must add up
// to 128 with the mode prefix: mode 6 uses 7 + 56 endpoint bits + 2 p-bits + 63 index bits, its
// one anchor saving a bit.
struct Bc7Mode {
  int subsets, partitionBits, rotationBits, selectorBits, colorBits, alphaBits, endpointPBits, sharedPBits;
  int indexBits, index2Bits;
};
const Bc7Mode Bc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// An n-bit value widened to 8 bits by repeating its top bits.
int Widen(int v, int n) { return n >= 8 ? v : (v << (8 - n)) | (v >> (2 * n - 8)); }

}  // namespace

bool DecodeBC7(const uint8_t* b, Color* out) {
  // The mode is the position of the lowest set bit in the first byte: 0x10 is mode 4. A zero byte
  // leaves 8, the reserved case.
  int mode = 0;
  while (mode < 8 && !(b[0] & (1 << mode))) mode++;
  if (mode == 8) {
    std::memset(out, 0, 16 * sizeof(Color));
    return false;
  }
  const Bc7Mode& m = Bc7Modes[mode];
  Bits bits(b);
  // Skips the prefix, which is mode zero bits and the one that ends them.
  bits.get(mode + 1);
  int partition = int(bits.get(m.partitionBits));
  int rotation = int(bits.get(m.rotationBits));
  int selector = int(bits.get(m.selectorBits));

  int ep[3][2][4] = {};  // subset, endpoint, channel
  // The stream is grouped by channel: all reds over subsets and endpoints, then greens, then
  // blues, and after them the alphas. The loop nesting is that order and cannot be rearranged.
  for (int c = 0; c < 3; c++)
    for (int s = 0; s < m.subsets; s++)
      for (int e = 0; e < 2; e++) ep[s][e][c] = int(bits.get(m.colorBits));
  // Without stored alpha both endpoints are 255, which interpolates to 255 for every texel; later
  // steps skip it so that it is not widened again.
  for (int s = 0; s < m.subsets; s++)
    for (int e = 0; e < 2; e++) ep[s][e][3] = m.alphaBits ? int(bits.get(m.alphaBits)) : 255;
  int color_bits = m.colorBits, alpha_bits = m.alphaBits;
  // P-bits follow all endpoint values and become the new lowest bit of every stored channel. Mode
  // 1 has one bit per subset for both endpoints; the other modes with p-bits have one per
  // endpoint.
  if (m.endpointPBits || m.sharedPBits) {
    for (int s = 0; s < m.subsets; s++) {
      int shared = m.sharedPBits ? int(bits.get(1)) : 0;
      for (int e = 0; e < 2; e++) {
        int p = m.sharedPBits ? shared : int(bits.get(1));
        for (int c = 0; c < 3; c++) ep[s][e][c] = ep[s][e][c] << 1 | p;
        if (m.alphaBits) ep[s][e][3] = ep[s][e][3] << 1 | p;
      }
    }
    // Counts the added bit so that widening uses the true width. In mode 0, colour 10 with p-bit 1
    // becomes 21 in five bits, and then 168 | 5 = 173.
    color_bits++;
    if (m.alphaBits) alpha_bits++;
  }
  for (int s = 0; s < m.subsets; s++)
    for (int e = 0; e < 2; e++) {
      for (int c = 0; c < 3; c++) ep[s][e][c] = Widen(ep[s][e][c], color_bits);
      if (m.alphaBits) ep[s][e][3] = Widen(ep[s][e][3], alpha_bits);
    }

  int index[16], index2[16] = {};
  // An anchor is read one bit short, its top bit being zero. The full first index set precedes the
  // second one.
  for (int i = 0; i < 16; i++) index[i] = int(bits.get(m.indexBits - (IsAnchor(m.subsets, partition, i) ? 1 : 0)));
  // The modes with a second set have a single subset, so texel 0 is the sole anchor.
  if (m.index2Bits)
    for (int i = 0; i < 16; i++) index2[i] = int(bits.get(m.index2Bits - (i == 0 ? 1 : 0)));

  // Mode 4's selector swaps which index set the colour and the alpha use.
  int color_index_bits = m.indexBits, alpha_index_bits = m.index2Bits ? m.index2Bits : m.indexBits;
  // The weight tables must swap together with the indices chosen per texel below: a 3-bit index
  // reaches 7, past the end of the four-entry table.
  if (selector) color_index_bits = m.index2Bits, alpha_index_bits = m.indexBits;
  const int* wc = WeightsFor(color_index_bits);
  const int* wa = WeightsFor(alpha_index_bits);
  for (int i = 0; i < 16; i++) {
    int s = SubsetOf(m.subsets, partition, i);
    int ci = index[i], ai = m.index2Bits ? index2[i] : index[i];
    if (selector) ci = index2[i], ai = index[i];
    int px[4];
    for (int c = 0; c < 3; c++) px[c] = Interpolate(ep[s][0][c], ep[s][1][c], wc[ci]);
    px[3] = Interpolate(ep[s][0][3], ep[s][1][3], wa[ai]);
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It comes after interpolation
    // because the channel stored in alpha's place has its own precision and indices.
    if (rotation) {
      int t = px[3];
      px[3] = px[rotation - 1];
      px[rotation - 1] = t;
    }
    out[i] = Color(uint8_t(px[0]), uint8_t(px[1]), uint8_t(px[2]), uint8_t(px[3]));
  }
  return true;
}

// The false for a reserved mode is dropped; the caller still gets the zero texels.
void DecompressBlockBC7(const uint8_t* b, Color* out) { DecodeBC7(b, out); }

// Decodes all sixteen texels for one, since the position of an index depends on every field before
// it.
Color DecompressPixelBC7(const uint8_t* b, int x, int y) {
  Color t[16];
  DecodeBC7(b, t);
  return t[TexelIndex(x, y)];
}

// --- BC6H ---
namespace {

// Header fields of a mode: the endpoints w, x, y, z of each channel.
enum { RW, GW, BW, RX, GX, BX, RY, GY, BY, RZ, GZ, BZ };

// The layouts of the fourteen modes, as runs of (field, first bit, last bit) in stream order.
struct Run {
  uint8_t field;
  int8_t from, to;  // bits from..to (to < from: descending in the field, stored low first)
};

// The runs cover the header between the mode code and the partition. Here they take 75 bits, which
// with 2 code bits, 5 partition bits and 46 index bits fill the 128.
const Run L1[] = {{GY, 4, 4}, {BY, 4, 4}, {BZ, 4, 4}, {RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 4}, {GZ, 4, 4},
                  {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4},
                  {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}};
const Run L2[] = {{GY, 5, 5}, {GZ, 4, 4}, {GZ, 5, 5}, {RW, 0, 6}, {BZ, 0, 0}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 6},
                  {BY, 5, 5}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 6}, {BZ, 3, 3}, {BZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 5},
                  {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}};
// The base values have eleven bits, split into ten at the front and bit 10 after that channel's x
// field. This layout and the next two differ in which channel gets the 5-bit deltas.
const Run L3[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 4}, {RW, 10, 10}, {GY, 0, 3}, {GX, 0, 3},
                  {GW, 10, 10}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 3}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 0, 3},
                  {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}};
const Run L4[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 10, 10}, {GZ, 4, 4}, {GY, 0, 3},
                  {GX, 0, 4}, {GW, 10, 10}, {GZ, 0, 3}, {BX, 0, 3}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 0, 3},
                  {RY, 0, 3}, {BZ, 0, 0}, {BZ, 2, 2}, {RZ, 0, 3}, {GY, 4, 4}, {BZ, 3, 3}};
const Run L5[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 10, 10}, {BY, 4, 4}, {GY, 0, 3},
                  {GX, 0, 3}, {GW, 10, 10}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BW, 10, 10}, {BY, 0, 3},
                  {RY, 0, 3}, {BZ, 1, 1}, {BZ, 2, 2}, {RZ, 0, 3}, {BZ, 4, 4}, {BZ, 3, 3}};
const Run L6[] = {{RW, 0, 8}, {BY, 4, 4}, {GW, 0, 8}, {GY, 4, 4}, {BW, 0, 8}, {BZ, 4, 4}, {RX, 0, 4},
                  {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1},
                  {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}};
const Run L7[] = {{RW, 0, 7}, {GZ, 4, 4}, {BY, 4, 4}, {GW, 0, 7}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 7},
                  {BZ, 3, 3}, {BZ, 4, 4}, {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3},
                  {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}};
const Run L8[] = {{RW, 0, 7}, {BZ, 0, 0}, {BY, 4, 4}, {GW, 0, 7}, {GY, 5, 5}, {GY, 4, 4}, {BW, 0, 7},
                  {GZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3},
                  {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}};
const Run L9[] = {{RW, 0, 7}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 7}, {BY, 5, 5}, {GY, 4, 4}, {BW, 0, 7},
                  {BZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0},
                  {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}};
const Run L10[] = {{RW, 0, 5}, {GZ, 4, 4}, {BZ, 0, 0}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 5}, {GY, 5, 5},
                   {BY, 5, 5}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 5}, {GZ, 5, 5}, {BZ, 3, 3}, {BZ, 5, 5},
                   {BZ, 4, 4}, {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3},
                   {RY, 0, 5}, {RZ, 0, 5}};
// One-region layouts fill just w and x; the y and z fields stay zero.
const Run L11[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 9}, {GX, 0, 9}, {BX, 0, 9}};
const Run L12[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 8}, {RW, 10, 10},
                   {GX, 0, 8}, {GW, 10, 10}, {BX, 0, 8}, {BW, 10, 10}};
// The high endpoint bits of the last two modes are stored highest first.
const Run L13[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 7}, {RW, 11, 10},
                   {GX, 0, 7}, {GW, 11, 10}, {BX, 0, 7}, {BW, 11, 10}};
// In a descending run the first stream bit goes to the highest field bit, here 15, and the last to
// bit 10.
const Run L14[] = {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 15, 10},
                   {GX, 0, 3}, {GW, 15, 10}, {BX, 0, 3}, {BW, 15, 10}};

// precision is the width of w, and delta the width of x, y and z per channel. When transformed is
// set, those three are signed offsets from w; otherwise they are full values of the same width as
// w.
struct Bc6ModeInfo {
  uint8_t code, codeBits, regions, precision, delta[3];
  bool transformed;
  const Run* runs;
  int runCount;
};
// Takes the length from the array type, so a row's run count cannot drift from its layout.
template <size_t N> constexpr int Count(const Run (&)[N]) { return int(N); }
const Bc6ModeInfo Bc6Modes[14] = {
    {0x00, 2, 2, 10, {5, 5, 5}, true, L1, Count(L1)},    {0x01, 2, 2, 7, {6, 6, 6}, true, L2, Count(L2)},
    {0x02, 5, 2, 11, {5, 4, 4}, true, L3, Count(L3)},    {0x06, 5, 2, 11, {4, 5, 4}, true, L4, Count(L4)},
    {0x0A, 5, 2, 11, {4, 4, 5}, true, L5, Count(L5)},    {0x0E, 5, 2, 9, {5, 5, 5}, true, L6, Count(L6)},
    {0x12, 5, 2, 8, {6, 5, 5}, true, L7, Count(L7)},     {0x16, 5, 2, 8, {5, 6, 5}, true, L8, Count(L8)},
    {0x1A, 5, 2, 8, {5, 5, 6}, true, L9, Count(L9)},     {0x1E, 5, 2, 6, {6, 6, 6}, false, L10, Count(L10)},
    {0x03, 5, 1, 10, {10, 10, 10}, false, L11, Count(L11)}, {0x07, 5, 1, 11, {9, 9, 9}, true, L12, Count(L12)},
    {0x0B, 5, 1, 12, {8, 8, 8}, true, L13, Count(L13)},  {0x0F, 5, 1, 16, {4, 4, 4}, true, L14, Count(L14)},
};

// Reads v as two's complement of the given width: 31 in 5 bits becomes -1, and 15 stays 15. Bits
// above that width must be clear.
int SignExtend(int v, int bits) { return (v & (1 << (bits - 1))) ? v - (1 << bits) : v; }

int Unquantize(int v, int bits, bool is_signed) {
  if (!is_signed) {
    // Zero returns early because the rounding term below would otherwise make it nonzero.
    if (bits >= 15 || v == 0) return v;
    // The largest code maps to the full 0xFFFF. Other values land mid-step: 512 in 10 bits gives
    // ((512 << 16) + 0x8000) >> 10 = 32800.
    if (v == (1 << bits) - 1) return 0xFFFF;
    return ((v << 16) + 0x8000) >> bits;
  }
  if (bits >= 16) return v;
  // Works on the magnitude and restores the sign at the end, so v and -v map symmetrically: -256
  // in 10 bits gives -16416.
  bool negative = v < 0;
  if (negative) v = -v;
  int u;
  if (v == 0) u = 0;
  else if (v >= (1 << (bits - 1)) - 1) u = 0x7FFF;
  else u = ((v << 15) + 0x4000) >> (bits - 1);
  return negative ? -u : u;
}

// Scales the 16-bit range so that the top value becomes 0x7BFF, the largest finite half: 65535 *
// 31 >> 6 = 31743. Signed values scale by 31/32 instead and are stored as sign and magnitude, as a
// half requires; a result of zero carries no sign bit.
uint16_t FinishHalf(int v, bool is_signed) {
  if (!is_signed) return uint16_t((v * 31) >> 6);
  int s = v < 0 ? -((-v * 31) >> 5) : (v * 31) >> 5;
  return s < 0 ? uint16_t(0x8000 | -s) : uint16_t(s);
}

}  // namespace

bool DecodeBC6H(const uint8_t* b, uint16_t* out, bool is_signed) {
  // Low bits 0 and 1 are complete two-bit codes; 2 and 3 mean that the code is five bits long.
  int code = b[0] & 3;
  if (code >= 2) code = b[0] & 31;
  const Bc6ModeInfo* m = nullptr;
  for (const Bc6ModeInfo& info : Bc6Modes)
    if (info.code == code && (info.codeBits == 2) == (code < 2)) m = &info;
  // Four five-bit codes match no row: 0x13, 0x17, 0x1B and 0x1F.
  if (!m) {
    std::memset(out, 0, 16 * 3 * sizeof(uint16_t));
    return false;
  }
  Bits bits(b);
  bits.get(m->codeBits);
  // Must start at zero, since the runs OR single bits into the fields and some fields get no bits
  // at all.
  int f[12] = {};
  for (int r = 0; r < m->runCount; r++) {
    const Run& run = m->runs[r];
    int step = run.to >= run.from ? 1 : -1;
    // The end test sits after the read, so both ends are included in either direction and a
    // one-bit run executes once.
    for (int bit = run.from;; bit += step) {
      f[run.field] |= int(bits.get(1)) << bit;
      if (bit == run.to) break;
    }
  }
  // Five bits, so BC6H uses the first 32 rows of the two-subset tables.
  int partition = m->regions == 2 ? int(bits.get(5)) : 0;

  // Endpoints: region r's pair is fields (w, x) or (y, z), per channel.
  int prec = m->precision, mask = (1 << prec) - 1;
  int e[2][2][3];
  for (int c = 0; c < 3; c++) {
    int w = f[RW + c];
    // Adding c works because the enum lists red, green and blue side by side for each endpoint.
    int others[3] = {f[RX + c], f[RY + c], f[RZ + c]};
    for (int k = 0; k < 3; k++) {
      int v = others[k];
      if (m->transformed) {
        // Offsets are signed even in unsigned blocks, and the sum wraps within the precision: with
        // 10 bits, 1000 and a 5-bit offset of 31 (-1) give 999, while 1020 + 10 wraps to 6.
        v = (w + SignExtend(v, m->delta[c])) & mask;
        if (is_signed) v = SignExtend(v, prec);
      } else if (is_signed) {
        v = SignExtend(v, prec);
      }
      others[k] = v;
    }
    if (is_signed) w = SignExtend(w, prec);
    e[0][0][c] = Unquantize(w, prec, is_signed);
    e[0][1][c] = Unquantize(others[0], prec, is_signed);
    // With one region this second pair holds no stored data, but it goes unread because SubsetOf
    // returns 0.
    e[1][0][c] = Unquantize(others[1], prec, is_signed);
    e[1][1][c] = Unquantize(others[2], prec, is_signed);
  }

  int index_bits = m->regions == 2 ? 3 : 4;
  const int* weights = WeightsFor(index_bits);
  for (int i = 0; i < 16; i++) {
    int idx = int(bits.get(index_bits - (IsAnchor(m->regions, partition, i) ? 1 : 0)));
    int s = SubsetOf(m->regions, partition, i);
    // Interpolation runs on the unquantized 16-bit endpoints, and the scaling to half bits comes
    // last; doing it earlier would round differently.
    for (int c = 0; c < 3; c++) out[i * 3 + c] = FinishHalf(Interpolate(e[s][0][c], e[s][1][c], weights[idx]), is_signed);
  }
  return true;
}

void DecompressBlockBC6H(const uint8_t* b, uint16_t* out) { DecodeBC6H(b, out, false); }

// The top 16 bits of the result stay zero. The block is decoded as unsigned, as in the block form.
uint64_t DecompressPixelBC6H(const uint8_t* b, int x, int y) {
  uint16_t t[48];
  DecodeBC6H(b, t, false);
  const uint16_t* p = t + 3 * TexelIndex(x, y);
  return uint64_t(p[0]) | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 32;
}

// --- Rows forms ---
namespace {
// pitch is in bytes between row starts. Each row writes just its four texels, so neighbouring
// blocks in the same image are left alone.
void Rows(const void* texels, int texel_bytes, uint8_t* dest, int pitch) {
  for (int y = 0; y < 4; y++)
    std::memcpy(dest + y * pitch, static_cast<const uint8_t*>(texels) + y * 4 * texel_bytes, size_t(4 * texel_bytes));
}
// The type of the Decode parameter selects the array overload, so the rows forms below can pass
// their own name without calling themselves.
template <typename T, void (*Decode)(const uint8_t*, T*), int PerTexel>
void DecodeRows(const uint8_t* b, uint8_t* dest, int pitch) {
  T t[16 * PerTexel];
  Decode(b, t);
  Rows(t, int(sizeof(T)) * PerTexel, dest, pitch);
}
}  // namespace

void DecompressBlockBC1(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockBC1, 1>(b, d, p); }
void DecompressBlockBC2(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockBC2, 1>(b, d, p); }
void DecompressBlockBC3(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockBC3, 1>(b, d, p); }
void DecompressBlockBC4(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockBC4, 1>(b, d, p); }
void DecompressBlockBC4S(const uint8_t* b, uint8_t* d, int p) { DecodeRows<int8_t, DecompressBlockBC4S, 1>(b, d, p); }
void DecompressBlockBC5(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockBC5, 1>(b, d, p); }
// Two int8_t per texel, so a row is 8 bytes.
void DecompressBlockBC5S(const uint8_t* b, uint8_t* d, int p) { DecodeRows<int8_t, DecompressBlockBC5S, 2>(b, d, p); }
// Three 16-bit halves make 6 bytes a texel and 24 a row, with no fourth channel, so dest needs a
// three-channel layout.
void DecompressBlockBC6H(const uint8_t* b, uint8_t* d, int p) { DecodeRows<uint16_t, DecompressBlockBC6H, 3>(b, d, p); }
void DecompressBlockBC7(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockBC7, 1>(b, d, p); }

}  // namespace OV
