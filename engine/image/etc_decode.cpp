// ETC1/ETC2 colour (individual, differential, T, H, planar, punch-through
// alpha) and EAC (8-bit alpha, R11, RG11, both signs) block decoding. Blocks
// are big-endian; texels come out row by row.
#include <cstring>

#include "engine/image/etc_codec.h"

namespace OV {

namespace {

// Turns one compressed block of 8 or 16 bytes into 16 texels. Colour blocks go through a mode
// choice made from their own bits, then a mode decoder builds base colours or paints, and a 2-bit
// index per texel picks among them. Alpha and the one- and two-channel formats share a separate
// decoder that hands a modifier and multiplier to a formula. The array forms do the decoding; the
// row and single-texel forms call them into a local block and copy out. The only shared state is
// constant tables.
const int Intensity[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
const int Distances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
// The first four entries of a row are negative and the last four zero or positive, so the top bit
// of a 3-bit index acts as the sign.
const int EacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

// Sums of a channel and a modifier clamped to a byte, indexed by value + 255.
struct ClampTable {
  uint8_t v[255 + 256 + 255 + 1];
  constexpr ClampTable() : v() {
    for (int i = 0; i < int(sizeof(v)); i++) v[i] = uint8_t(i < 255 ? 0 : i > 510 ? 255 : i - 255);
  }
};
constexpr ClampTable Clamp8;
// The table spans -255..510, a byte plus or minus a byte; sums beyond that are pinned to an end
// first, so no int can index outside it.
uint8_t C8(int v) { return Clamp8.v[v < -255 ? 0 : v > 510 ? 765 : v + 255]; }

int Ext4(int v) { return v * 17; }
int Ext5(int v) { return (v << 3) | (v >> 2); }
int Signed3(int v) { return v >= 4 ? v - 8 : v; }

// The standards' texel p (column-major) is our texel (p >> 2, p & 3).
int RowIndex(int p) { return (p & 3) * 4 + (p >> 2); }

// The casts come before the shifts because a byte of 128 or more shifted by 24 would overflow a
// signed int.
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The two index bits of a texel lie in separate halves of the word: the high bit at 16 + p, the
// low bit at p. Shifting by 15 + p leaves the high bit already in place as 2.
int PixelIndex(uint32_t idx, int p) { return int((idx >> (15 + p)) & 2) | int((idx >> p) & 1); }

struct Rgb {
  int r, g, b;
};
Color Paint(const Rgb& c, int d) { return Color(C8(c.r + d), C8(c.g + d), C8(c.b + d), 255); }

// Individual and differential blocks; punch_through gives the transparent
// texels of a block without the opaque flag.
void DecodeSubblocks(const uint8_t* b, Color* out, bool individual, bool punch_through) {
  Rgb base[2];
  if (individual) {
    base[0] = {Ext4(b[0] >> 4), Ext4(b[1] >> 4), Ext4(b[2] >> 4)};
    base[1] = {Ext4(b[0] & 15), Ext4(b[1] & 15), Ext4(b[2] & 15)};
  } else {
    int r = b[0] >> 3, g = b[1] >> 3, bl = b[2] >> 3;
    base[0] = {Ext5(r), Ext5(g), Ext5(bl)};
    // The sums must lie in 0..31 for Ext5. DecodeDifferential ensures this by sending overflowing
    // blocks to other modes. A delta field of 7 means -1, so base 16 gives 15, widened to 123.
    base[1] = {Ext5(r + Signed3(b[0] & 7)), Ext5(g + Signed3(b[1] & 7)), Ext5(bl + Signed3(b[2] & 7))};
  }
  int table[2] = {b[3] >> 5, (b[3] >> 2) & 7};
  bool flip = b[3] & 1;
  uint32_t idx = BE32(b + 4);
  for (int p = 0; p < 16; p++) {
    int x = p >> 2, y = p & 3;
    // With flip set the halves lie one above the other, otherwise side by side; each half has its
    // own base colour and intensity row.
    int s = flip ? y >= 2 : x >= 2;
    int i = PixelIndex(idx, p);
    const int* t = Intensity[table[s]];
    Color& c = out[RowIndex(p)];
    if (punch_through) {
      // Index 2 is given up for transparency and index 0 becomes the unmodified base, so only the
      // larger modifier of the row is used here.
      if (i == 2) c = Color(0, 0, 0, 0);
      else c = Paint(base[s], i == 0 ? 0 : i == 1 ? t[1] : -t[1]);
    } else {
      c = Paint(base[s], i == 0 ? t[0] : i == 1 ? t[1] : i == 2 ? -t[0] : -t[1]);
    }
  }
}

void DecodePaints(const uint8_t* b, const Color* paints, Color* out, bool punch_through) {
  uint32_t idx = BE32(b + 4);
  for (int p = 0; p < 16; p++) {
    int i = PixelIndex(idx, p);
    out[RowIndex(p)] = punch_through && i == 2 ? Color(0, 0, 0, 0) : paints[i];
  }
}

// The red bits of the first colour skip bit 2 and the top three bits of byte 0, which are spent on
// making the red sum overflow.
void DecodeT(const uint8_t* b, Color* out, bool punch_through) {
  Rgb c1 = {Ext4(((b[0] >> 1) & 12) | (b[0] & 3)), Ext4(b[1] >> 4), Ext4(b[1] & 15)};
  Rgb c2 = {Ext4(b[2] >> 4), Ext4(b[2] & 15), Ext4(b[3] >> 4)};
  // Bit 1 of byte 3 is skipped, since it is the flag that selects the mode or opacity.
  int d = Distances[((b[3] >> 1) & 6) | (b[3] & 1)];
  Color paints[4] = {Paint(c1, 0), Paint(c2, d), Paint(c2, 0), Paint(c2, -d)};
  DecodePaints(b, paints, out, punch_through);
}

void DecodeH(const uint8_t* b, Color* out, bool punch_through) {
  int r1 = (b[0] >> 3) & 15, g1 = ((b[0] & 7) << 1) | ((b[1] >> 4) & 1);
  int b1 = (b[1] & 8) | ((b[1] & 3) << 1) | (b[2] >> 7);
  int r2 = (b[2] >> 3) & 15, g2 = ((b[2] & 7) << 1) | (b[3] >> 7), b2 = (b[3] >> 3) & 15;
  int v1 = r1 << 8 | g1 << 4 | b1, v2 = r2 << 8 | g2 << 4 | b2;
  // The lowest bit of the distance index is not stored: the order of the two packed colours
  // carries it. Swapping unequal colours therefore changes the distance as well as the paints.
  int d = Distances[(b[3] & 4) | ((b[3] & 1) << 1) | (v1 >= v2 ? 1 : 0)];
  Rgb c1 = {Ext4(r1), Ext4(g1), Ext4(b1)}, c2 = {Ext4(r2), Ext4(g2), Ext4(b2)};
  Color paints[4] = {Paint(c1, d), Paint(c1, -d), Paint(c2, d), Paint(c2, -d)};
  DecodePaints(b, paints, out, punch_through);
}

// Has no texel indices: bytes 4 to 7 hold colour bits too. The result is opaque whatever the
// punch-through flag says.
void DecodePlanar(const uint8_t* b, Color* out) {
  int ro = (b[0] >> 1) & 63, go = ((b[0] & 1) << 6) | ((b[1] >> 1) & 63);
  int bo = ((b[1] & 1) << 5) | (b[2] & 0x18) | ((b[2] & 3) << 1) | (b[3] >> 7);
  int rh = (((b[3] >> 2) & 31) << 1) | (b[3] & 1), gh = b[4] >> 1, bh = ((b[4] & 1) << 5) | (b[5] >> 3);
  int rv = ((b[5] & 7) << 3) | (b[6] >> 5), gv = ((b[6] & 31) << 2) | (b[7] >> 6), bv = b[7] & 63;
  auto e6 = [](int v) { return (v << 2) | (v >> 4); };
  auto e7 = [](int v) { return (v << 1) | (v >> 6); };
  ro = e6(ro), rh = e6(rh), rv = e6(rv), bo = e6(bo), bh = e6(bh), bv = e6(bv);
  go = e7(go), gh = e7(gh), gv = e7(gv);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      // The colours o, h and v sit at (0, 0), (4, 0) and (0, 4), so h and v lie just outside the
      // block. The 2 rounds the division by 4: o = 0, h = 255 at x = 2, y = 0 gives 512 >> 2 =
      // 128. Far corners can extrapolate past a byte, hence the clamp.
      auto ch = [&](int o, int h, int v) { return C8((x * (h - o) + y * (v - o) + 4 * o + 2) >> 2); };
      out[y * 4 + x] = Color(ch(ro, rh, rv), ch(go, gh, gv), ch(bo, bh, bv), 255);
    }
}

// Differential-layout blocks: which mode the overflowing base picks.
void DecodeDifferential(const uint8_t* b, Color* out, bool punch_through) {
  int r = (b[0] >> 3) + Signed3(b[0] & 7), g = (b[1] >> 3) + Signed3(b[1] & 7), bl = (b[2] >> 3) + Signed3(b[2] & 7);
  // The order of the tests matters: the first channel to overflow decides, and the later channels'
  // bits are then payload of that mode. Sums range from -4 to 34.
  if (r < 0 || r > 31) DecodeT(b, out, punch_through);
  else if (g < 0 || g > 31) DecodeH(b, out, punch_through);
  else if (bl < 0 || bl > 31) DecodePlanar(b, out);
  else DecodeSubblocks(b, out, false, punch_through);
}

// The EAC block's 16 raw values (base, multiplier, modifier) by a formula.
template <typename T, typename F> void DecodeEAC(const uint8_t* b, T* out, F value) {
  int mult = b[1] >> 4;
  const int* mods = EacModifiers[b[1] & 15];
  uint64_t idx = 0;
  for (int i = 2; i < 8; i++) idx = idx << 8 | b[i];
  // The 48 index bits hold 3 per texel, first texel on top: shift 45 for p = 0, 0 for p = 15.
  for (int p = 0; p < 16; p++) out[RowIndex(p)] = T(value(mods[(idx >> (45 - 3 * p)) & 7], mult));
}

// The type of the Decode parameter selects the array overload, so the rows form of the same name
// does not call itself. Only the four texels of each row are written, leaving bytes between rows
// untouched.
template <typename T, bool (*Decode)(const uint8_t*, T*), int PerTexel>
void DecodeRows(const uint8_t* b, uint8_t* dest, int pitch) {
  T t[16 * PerTexel];
  Decode(b, t);
  for (int y = 0; y < 4; y++) std::memcpy(dest + y * pitch, t + y * 4 * PerTexel, sizeof(T) * 4 * PerTexel);
}

int TexelIndex(int x, int y) { return (y & 3) * 4 + (x & 3); }

}  // namespace

void DecodeETC2RGB(const uint8_t* b, Color* out) {
  if (b[3] & 2) DecodeDifferential(b, out, false);
  else DecodeSubblocks(b, out, true, false);
}

// There is no individual mode here: the bit that would select it says whether the block is opaque,
// and clear means punch-through.
void DecodeETC2RGBA1(const uint8_t* b, Color* out) { DecodeDifferential(b, out, !(b[3] & 2)); }

void DecodeETC2RGBA(const uint8_t* b, Color* out) {
  // The alpha block comes first and colour follows at byte 8. Colour must be decoded before the
  // alpha loop, because it writes 255 into every alpha.
  DecodeETC2RGB(b + 8, out);
  uint8_t a[16];
  int base = b[0];
  DecodeEAC(b, a, [base](int mod, int mult) { return C8(base + mod * mult); });
  for (int i = 0; i < 16; i++) out[i].a = a[i];
}

void DecodeEAC11(const uint8_t* b, uint16_t* out) {
  int base = b[0];
  DecodeEAC(b, out, [base](int mod, int mult) {
    // Works in 11 bits, with the base at the middle of its step of 8. A zero multiplier applies
    // the modifier unscaled, for fine steps: base 128 and modifier 14 give 1028 + 14 = 1042.
    int v = base * 8 + 4 + (mult ? mod * mult * 8 : mod);
    v = v < 0 ? 0 : v > 2047 ? 2047 : v;
    // Repeating the top bits at the bottom makes the ends exact: 2047 becomes 65535 and 0 stays 0.
    return (v << 5) | (v >> 6);
  });
}

void DecodeEAC11S(const uint8_t* b, int16_t* out) {
  int base = int8_t(b[0]);
  // Keeps the signed range symmetric, so -128 and -127 decode alike.
  if (base == -128) base = -127;
  DecodeEAC(b, out, [base](int mod, int mult) {
    int v = base * 8 + (mult ? mod * mult * 8 : mod);
    v = v < -1023 ? -1023 : v > 1023 ? 1023 : v;
    int m = v < 0 ? -v : v;
    // Widens the magnitude and restores the sign afterwards, so opposite values stay exact
    // opposites: 1023 becomes 32767 and -1023 becomes -32767.
    int w = (m << 5) | (m >> 5);
    return v < 0 ? -w : w;
  });
}

// The shift recovers the 11-bit value, and adding half the divisor rounds: 1024 gives 262143 /
// 2047 = 128.
uint8_t EAC11ToByte(uint16_t v) { return uint8_t(((v >> 5) * 255 + 1023) / 2047); }
int8_t EAC11SToByte(int16_t v) {
  // Rounding the magnitude avoids a bias from division truncating towards zero; results stay
  // within -127..127.
  int m = (v < 0 ? -int(v) : int(v)) >> 5;
  int byte = (m * 127 + 511) / 1023;
  return int8_t(v < 0 ? -byte : byte);
}

// ETC2 extends ETC1 through base sums that overflow, which valid ETC1 blocks do not use, so one
// decoder serves both.
bool DecompressBlockETC1(const uint8_t* b, Color* out) {
  DecodeETC2RGB(b, out);
  return true;
}
bool DecompressBlockETC2RGB(const uint8_t* b, Color* out) {
  DecodeETC2RGB(b, out);
  return true;
}
bool DecompressBlockETC2RGBA1(const uint8_t* b, Color* out) {
  DecodeETC2RGBA1(b, out);
  return true;
}
bool DecompressBlockETC2RGBA(const uint8_t* b, Color* out) {
  DecodeETC2RGBA(b, out);
  return true;
}
bool DecompressBlockETC2R(const uint8_t* b, Color* out) {
  uint16_t v[16];
  DecodeEAC11(b, v);
  for (int i = 0; i < 16; i++) out[i] = Color(EAC11ToByte(v[i]), 0, 0, 255);
  return true;
}
bool DecompressBlockETC2RS(const uint8_t* b, int8_t* out) {
  int16_t v[16];
  DecodeEAC11S(b, v);
  for (int i = 0; i < 16; i++) out[i] = EAC11SToByte(v[i]);
  return true;
}
bool DecompressBlockETC2RG(const uint8_t* b, Color* out) {
  uint16_t r[16], g[16];
  DecodeEAC11(b, r);
  DecodeEAC11(b + 8, g);
  for (int i = 0; i < 16; i++) out[i] = Color(EAC11ToByte(r[i]), EAC11ToByte(g[i]), 0, 255);
  return true;
}
bool DecompressBlockETC2RGS(const uint8_t* b, int8_t* out) {
  int16_t r[16], g[16];
  DecodeEAC11S(b, r);
  DecodeEAC11S(b + 8, g);
  for (int i = 0; i < 16; i++) out[2 * i] = EAC11SToByte(r[i]), out[2 * i + 1] = EAC11SToByte(g[i]);
  return true;
}

void DecompressBlockETC1(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockETC1, 1>(b, d, p); }
void DecompressBlockETC2RGB(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockETC2RGB, 1>(b, d, p); }
void DecompressBlockETC2RGBA1(const uint8_t* b, uint8_t* d, int p) {
  DecodeRows<Color, DecompressBlockETC2RGBA1, 1>(b, d, p);
}
void DecompressBlockETC2RGBA(const uint8_t* b, uint8_t* d, int p) {
  DecodeRows<Color, DecompressBlockETC2RGBA, 1>(b, d, p);
}
void DecompressBlockETC2R(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockETC2R, 1>(b, d, p); }
void DecompressBlockETC2RS(const uint8_t* b, uint8_t* d, int p) { DecodeRows<int8_t, DecompressBlockETC2RS, 1>(b, d, p); }
void DecompressBlockETC2RG(const uint8_t* b, uint8_t* d, int p) { DecodeRows<Color, DecompressBlockETC2RG, 1>(b, d, p); }
void DecompressBlockETC2RGS(const uint8_t* b, uint8_t* d, int p) {
  DecodeRows<int8_t, DecompressBlockETC2RGS, 2>(b, d, p);
}

namespace {
// Decodes the whole block for each call, so reading many texels is cheaper through the block
// forms. Coordinates wrap to 0..3 in TexelIndex.
template <typename T, bool (*Decode)(const uint8_t*, T*)> T Texel(const uint8_t* b, int x, int y) {
  T t[16];
  Decode(b, t);
  return t[TexelIndex(x, y)];
}
}  // namespace

Color DecompressPixelETC1(const uint8_t* b, int x, int y) { return Texel<Color, DecompressBlockETC1>(b, x, y); }
Color DecompressPixelETC2RGB(const uint8_t* b, int x, int y) { return Texel<Color, DecompressBlockETC2RGB>(b, x, y); }
Color DecompressPixelETC2RGBA1(const uint8_t* b, int x, int y) {
  return Texel<Color, DecompressBlockETC2RGBA1>(b, x, y);
}
Color DecompressPixelETC2RGBA(const uint8_t* b, int x, int y) { return Texel<Color, DecompressBlockETC2RGBA>(b, x, y); }
Color DecompressPixelETC2R(const uint8_t* b, int x, int y) { return Texel<Color, DecompressBlockETC2R>(b, x, y); }
int DecompressPixelETC2RS(const uint8_t* b, int x, int y) { return Texel<int8_t, DecompressBlockETC2RS>(b, x, y); }
Color DecompressPixelETC2RG(const uint8_t* b, int x, int y) { return Texel<Color, DecompressBlockETC2RG>(b, x, y); }
int DecompressPixelETC2RGS(const uint8_t* b, int x, int y) {
  // Two values per texel need 32 entries, which is why the 16-entry Texel helper is not used.
  int8_t t[32];
  DecompressBlockETC2RGS(b, t);
  int i = TexelIndex(x, y);
  // Red goes through uint8_t so its sign bits cannot overwrite green: r = -1, g = -2 gives 255 |
  // -512 = -257.
  return int(uint8_t(t[2 * i])) | int(t[2 * i + 1]) * 256;
}

}  // namespace OV
