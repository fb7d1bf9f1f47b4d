// Pixel access by format: the conversion rules, the decoders and encoders of
// every hardware type, the logical-type reduction, and the Image operations
// on single pixels of the locked mip and face.
//
// Map: conversion rules | block texels | decoders | encoders | stores |
//      single-pixel operations | gathers | bilinear lookups
#include "engine/image/pixel.h"

#include <mutex>
#include <cmath>
#include <cstring>

#include "engine/file/log.h"
#include "engine/image/image.h"
#include "engine/image/image_codec.h"
#include "engine/math/half.h"
#include "engine/math/srgb.h"

namespace OV {

// Logs a missing codec once per distinct text. The table stores the pointer and not a copy, so the
// text passed in must outlive the program's use of it, as a string literal does. With 8 distinct
// names stored the table is full, and a ninth name is logged on every call.
void ReportMissingCodec(const char* what) {
  static std::mutex lock;
  static const char* reported[8] = {};
  {
    // The guard covers the search and the insertion together, so two threads that report the same
    // name cannot both add it. It is released before LogLine, which keeps the logging outside the
    // lock.
    std::lock_guard<std::mutex> guard(lock);
    int i = 0;
    for (; i < 8 && reported[i]; i++)
      if (!strcmp(reported[i], what)) return;
    if (i < 8) reported[i] = what;
  }
  LogLine(Str("Image: ") + what + " is not available in this build yet");
}

// Gives the pixel layout that a 4x4 block decodes to, which sets the texel size in BlockTexel.
// Signed one- and two-channel blocks keep their signed bytes, BC6 becomes three half floats, and
// the remaining BC and ETC types become RGBA bytes, with the sRGB mark carried over. Types outside
// those families give IMAGE_NONE, which callers test as false.
ImageType DecodedBlockType(int type) {
  switch (type) {
    case IMAGE_BC6: return IMAGE_F16_3;
    case IMAGE_BC4_SIGN: case IMAGE_ETC2_R_SIGN: return IMAGE_R8_SIGN;
    case IMAGE_BC5_SIGN: case IMAGE_ETC2_RG_SIGN: return IMAGE_R8G8_SIGN;
    default: break;
  }
  if (!IsBC(type) && !IsETC(type)) return IMAGE_NONE;
  return IsSRGB(type) ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8A8;
}

// --- Conversion rules ---
namespace {

// Reciprocals of the largest value of a field: 1/255, 1/127, 1/1023, 1/3, 1/65535, 1/16777215,
// 1/31 and 1/15. Decoding multiplies by them, so a full field gives 1 to within float rounding.
constexpr float U8 = 0.003921569f, S8 = 0.007874016f, U10 = 0.0009775171f, U2 = 0.33333334f,
                U16 = 1.5259022e-05f, U24 = 5.960465e-08f, U5 = 0.032258064f, U4 = 0.06666667f;

// Load and Put go through memcpy because a pixel address need not be aligned for T, and reading
// bytes through a cast pointer would break the aliasing rules. T must be trivially copyable.
template <typename T> T Load(const uint8_t* p) { T v; memcpy(&v, p, sizeof(T)); return v; }
template <typename T> void Put(uint8_t* p, T v) { memcpy(p, &v, sizeof(T)); }

// Signed bytes have two codes for -1: both -128 and -127 give exactly -1, so the result stays
// within -1..1 and 0 stays exactly 0.
inline float Sn(int8_t s) { return s < -126 ? -1.0f : s * S8; }
// The constant is 1/4294967295 as a double, so the product is formed in double and rounded to
// float once. A float has 24 significant bits, so neighbouring large values can give the same
// result.
inline float U32f(uint32_t v) { return float(v * 2.3283064370807974e-10); }
// The lowest byte comes first. The bytes are combined one at a time because a four-byte load would
// read past a three-byte pixel, which matters at the end of the memory.
inline uint32_t Load24(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

// x converted toward zero and clamped to lo..hi; NaN gives lo.
inline int ClampTrunc(float x, int lo, int hi) {
  // The comparison is written as a negation so that NaN, which fails every ordered comparison,
  // takes this exit. Converting NaN or an out-of-range float to int is undefined, so both range
  // checks must come before the cast.
  if (!(x > float(lo))) return lo;
  if (x >= float(hi)) return hi;
  return int(x);
}

// Adding 0.5 before the truncation rounds to nearest: 0.5 gives 511.5 + 0.5 = 512. Unorm2 works
// the same way with 0..3, so 0.5 gives 1.5 + 0.5 = 2.
inline int Unorm10(float x) { return ClampTrunc(x * 1023 + 0.5f, 0, 1023); }
inline int Unorm2(float x) { return ClampTrunc(x * 3 + 0.5f, 0, 3); }
// Values of 1 and above are taken out first, and the test x > 0 turns negatives and NaN into 0, so
// the conversion to unsigned gets a value in range.
inline uint32_t Unorm16(float x) {
  if (x >= 1) return 65535;
  return uint32_t((x > 0 ? x : 0) * 65535 + 0.5f);
}
// Near the top of the 24-bit range a float can no longer hold the added 0.5 exactly, so the sum is
// rounded to a whole number. The final clamp keeps the result within three bytes whatever that
// rounding does.
inline uint32_t Unorm24(float x) {
  if (x >= 1) return 16777215;
  uint32_t v = uint32_t((x > 0 ? x : 0) * 16777215 + 0.5f);
  return v > 16777215 ? 16777215 : v;
}
inline uint32_t Unorm32(float x) {
  if (x >= 1) return 4294967295u;
  double g = double(x > 0 ? x : 0) * 4294967296.0;
  if (g >= 4294967296.0) return 4294967295u;
  return uint32_t(g + 0.5);
}
// Widens 5 or 6 bits to a byte by rounded division; the added term is half the divisor, rounded
// down. For five bits, 31 gives 255 and 16 gives (4080 + 15) / 31 = 132. For six bits, 32 gives
// (8160 + 31) / 63 = 130.
inline uint8_t Expand5(uint32_t x) { return uint8_t((x * 255 + 15) / 31); }
inline uint8_t Expand6(uint32_t x) { return uint8_t((x * 255 + 31) / 63); }
inline uint8_t Max3(uint8_t a, uint8_t b, uint8_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
inline float Max3(float a, float b, float c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// Packs through half floats: a half has 5 exponent and 10 mantissa bits, so dropping 4 low bits
// leaves the 11-bit field and dropping 5 leaves the 10-bit one. The lost mantissa bits are
// truncated, not rounded. The fields have no sign, so a channel whose sign bit is set is stored as
// 0. For example 1.0 is 0x3C00, which becomes 0x3C0 in red and green and 0x1E0 in blue.
uint32_t PackR11G11B10F(float r, float g, float b) {
  uint16_t hr = Half(r).data, hg = Half(g).data, hb = Half(b).data;
  uint32_t v = 0;
  if (!(hr & 0x8000)) v |= (hr >> 4) & 0x7FF;
  if (!(hg & 0x8000)) v |= ((hg >> 4) & 0x7FF) << 11;
  if (!(hb & 0x8000)) v |= uint32_t((hb >> 5) & 0x3FF) << 22;
  return v;
}
// Reverses the packing by shifting each field back to its place in a half: 0x3C0 << 4 and 0x1E0 <<
// 5 both give 0x3C00, which is 1.0. The format has no alpha, so w is 1.
Vec4 UnpackR11G11B10F(uint32_t w) {
  return {Half::FromBits(uint16_t((w & 0x7FF) << 4)).toFloat(),
          Half::FromBits(uint16_t(((w >> 11) & 0x7FF) << 4)).toFloat(),
          Half::FromBits(uint16_t(((w >> 22) & 0x3FF) << 5)).toFloat(), 1};
}

// H and F read the i-th half or float counted from p; i is a channel index, not a byte offset.
inline float H(const uint8_t* p, int i) { return Half::FromBits(Load<uint16_t>(p + 2 * i)).toFloat(); }
inline float F(const uint8_t* p, int i) { return Load<float>(p + 4 * i); }

}  // namespace

// Rounds to nearest and clamps: 0.5 gives 127.5 + 0.5 = 128, negatives and NaN give 0, and values
// above 1 give 255.
uint8_t Unorm8(float x) { return uint8_t(ClampTrunc(x * 255 + 0.5f, 0, 255)); }
int8_t Snorm8(float x) {
  float t = x * 127;
  t = t >= 0 ? t + 0.5f : t - 0.5f;
  if (!(t == t)) return 0;
  if (t <= -127) return -127;
  if (t >= 127) return 127;
  return int8_t(int(t));
}
// Stretches 0..127 over 0..255 and drops negatives to 0. The term s >> 6 is 1 from 64 up, which
// lets the top reach 255: 127 gives 254 + 1, 64 gives 128 + 1, and 63 gives 126. It undoes the
// halving that EncodeColor applies to signed types, to within one step.
uint8_t SignedToByte(int8_t s) { return s <= 0 ? 0 : uint8_t(2 * s + (s >> 6)); }

// --- Block texels ---
namespace {

// The texel (x, y, z) of a 4x4-block image in the decoder's output layout; false
// when no decoder is bound or the type has none.
bool BlockTexel(const Image& img, bool flat, int x, int y, int z, uint8_t* out) {
  // The block layout follows hwType, the format the memory really holds, and not the logical type.
  int type = img.hwType;
  ImageType outType = DecodedBlockType(type);
  if (!outType || !BlockCodecs.decodeBlock) return false;
  // Here pitch steps over a row of blocks, not a row of pixels. Texel (6, 9) lies in block column
  // 1, row 2. A flat call leaves z out and stays in the plane that lockData points to.
  const uint8_t* block = img.lockData + size_t(y >> 2) * img.pitch + size_t(x >> 2) * ImageTypes[type].blockBytes;
  if (!flat) block += size_t(z) * img.pitch2;
  int bpp = ImageTypes[outType].bytesPerPixel;
  // Room for 16 texels of up to 8 bytes. The largest layout DecodedBlockType gives is three
  // halves, 6 bytes. The whole block is decoded for a single texel, so reading a block image pixel
  // by pixel decodes the same block up to 16 times.
  uint8_t texels[16 * 8];
  if (!BlockCodecs.decodeBlock(type, block, texels, 4 * bpp)) return false;
  // The decoder was given a row stride of 4 texels, so the texel's index is row * 4 + column
  // within the block. For texel (6, 9) that is 1 * 4 + 2 = 6. The caller's buffer must hold bpp
  // bytes; the callers here pass 8.
  memcpy(out, texels + ((y & 3) * 4 + (x & 3)) * bpp, size_t(bpp));
  return true;
}

bool IsBlock4x4(int type) { return IsBC(type) || IsETC(type); }
bool IsSignedBlock(int type) {
  return type == IMAGE_BC4_SIGN || type == IMAGE_ETC2_R_SIGN || type == IMAGE_BC5_SIGN || type == IMAGE_ETC2_RG_SIGN;
}

// Serves the blocks that decode to four RGBA bytes. Signed and BC6 blocks are refused because
// their texels have another layout and reading them as RGBA would mix up the channels. A refusal
// and a failed decode both give transparent black.
Color BlockColor(const Image& img, bool flat, int x, int y, int z) {
  uint8_t t[8];
  if (IsSignedBlock(img.hwType) || img.hwType == IMAGE_BC6 || !BlockTexel(img, flat, x, y, z, t)) return {0, 0, 0, 0};
  return {t[0], t[1], t[2], t[3]};
}

}  // namespace

Color DecodeBlockPixel(const Image& image, int x, int y) { return BlockColor(image, true, x, y, 0); }
Color DecodeBlockPixel3D(const Image& image, int x, int y, int z) { return BlockColor(image, false, x, y, z); }

// --- Decoders ---
namespace {

// The signed and BC6 block types, which DecodeBlockPixel does not give.
bool SpecialBlockF(const Image& img, bool flat, int x, int y, int z, Vec4& out) {
  int type = img.hwType;
  if (!IsSignedBlock(type) && type != IMAGE_BC6) return false;
  uint8_t t[8];
  if (!BlockTexel(img, flat, x, y, z, t)) {
    out = Vec4Zero;
    return true;
  }
  if (type == IMAGE_BC6) out = {H(t, 0), H(t, 1), H(t, 2), 1};
  else if (type == IMAGE_BC4_SIGN || type == IMAGE_ETC2_R_SIGN) out = {Sn(int8_t(t[0])), 0, 0, 1};
  else out = {Sn(int8_t(t[0])), Sn(int8_t(t[1])), 0, 1};
  return true;
}

Vec4 PlainColorF(const uint8_t* p, int type) {
  switch (type) {
    case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: return {p[0] * U8, p[1] * U8, p[2] * U8, p[3] * U8};
    case IMAGE_R8G8B8A8_SIGN:
      return {Sn(int8_t(p[0])), Sn(int8_t(p[1])), Sn(int8_t(p[2])), Sn(int8_t(p[3]))};
    case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: return {p[0] * U8, p[1] * U8, p[2] * U8, 1};
    case IMAGE_R8G8: return {p[0] * U8, p[1] * U8, 0, 1};
    case IMAGE_R8G8_SIGN: return {Sn(int8_t(p[0])), Sn(int8_t(p[1])), 0, 1};
    case IMAGE_R8: return {p[0] * U8, 0, 0, 1};
    case IMAGE_R8_SIGN: return {Sn(int8_t(p[0])), 0, 0, 1};
    case IMAGE_R10G10B10A2: {
      uint32_t w = Load<uint32_t>(p);
      return {(w & 1023) * U10, ((w >> 10) & 1023) * U10, ((w >> 20) & 1023) * U10, (w >> 30) * U2};
    }
    case IMAGE_A8: return {0, 0, 0, p[0] * U8};
    case IMAGE_L8: case IMAGE_L8_SRGB: case IMAGE_I8: { float l = p[0] * U8; return {l, l, l, 1}; }
    case IMAGE_L8A8: case IMAGE_L8A8_SRGB: { float l = p[0] * U8; return {l, l, l, p[1] * U8}; }
    case IMAGE_I16: { float i = Load<uint16_t>(p) * U16; return {i, i, i, 1}; }
    case IMAGE_I24: { float i = Load24(p) * U24; return {i, i, i, 1}; }
    case IMAGE_I32: { float i = U32f(Load<uint32_t>(p)); return {i, i, i, 1}; }
    case IMAGE_F16: return {H(p, 0), 0, 0, 1};
    case IMAGE_F32: return {F(p, 0), 0, 0, 1};
    case IMAGE_F16_2: return {H(p, 0), H(p, 1), 0, 1};
    case IMAGE_F32_2: return {F(p, 0), F(p, 1), 0, 1};
    case IMAGE_F16_3: return {H(p, 0), H(p, 1), H(p, 2), 1};
    case IMAGE_F32_3: case IMAGE_F32_3_SRGB: return {F(p, 0), F(p, 1), F(p, 2), 1};
    case IMAGE_F16_4: return {H(p, 0), H(p, 1), H(p, 2), H(p, 3)};
    case IMAGE_F32_4: case IMAGE_F32_4_SRGB: return {F(p, 0), F(p, 1), F(p, 2), F(p, 3)};
    case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: return {p[2] * U8, p[1] * U8, p[0] * U8, p[3] * U8};
    case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB: return {p[2] * U8, p[1] * U8, p[0] * U8, 1};
    case IMAGE_R11G11B10F: return UnpackR11G11B10F(Load<uint32_t>(p));
    default: return Vec4Zero;  // packed 16-bit, depth, block types, R9G9B9E5F, None
  }
}

// Reads a single number per pixel: red for colour types, the stored byte for A8, and the depth for
// depth types. It covers the packed 16-bit and depth types that PlainColorF answers with zero.
// B8G8R8 types take byte 2, where red lies. When depth24 is false the two D24 types read 0.
float PlainValue(const uint8_t* p, int type, bool depth24) {
  switch (type) {
    case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: case IMAGE_R8G8:
    case IMAGE_R8: case IMAGE_A8: case IMAGE_L8: case IMAGE_L8_SRGB: case IMAGE_I8: case IMAGE_L8A8:
    case IMAGE_L8A8_SRGB:
      return p[0] * U8;
    case IMAGE_R8G8B8A8_SIGN: case IMAGE_R8G8_SIGN: case IMAGE_R8_SIGN: return Sn(int8_t(p[0]));
    case IMAGE_R10G10B10A2: return (Load<uint32_t>(p) & 1023) * U10;
    case IMAGE_I16: case IMAGE_D16: return Load<uint16_t>(p) * U16;
    case IMAGE_I24: return Load24(p) * U24;
    case IMAGE_I32: return U32f(Load<uint32_t>(p));
    case IMAGE_F16: case IMAGE_F16_2: case IMAGE_F16_3: case IMAGE_F16_4: return H(p, 0);
    case IMAGE_F32: case IMAGE_F32_2: case IMAGE_F32_3: case IMAGE_F32_4: case IMAGE_F32_3_SRGB:
    case IMAGE_F32_4_SRGB: case IMAGE_D32: case IMAGE_D32S8X24:
      return F(p, 0);
    case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB: return p[2] * U8;
    case IMAGE_B5G6R5: return (Load<uint16_t>(p) >> 11) * U5;
    case IMAGE_B5G5R5A1: return ((Load<uint16_t>(p) >> 10) & 31) * U5;
    case IMAGE_B4G4R4A4: return ((Load<uint16_t>(p) >> 8) & 15) * U4;
    case IMAGE_R11G11B10F: return UnpackR11G11B10F(Load<uint32_t>(p)).x;
    case IMAGE_D24X8: case IMAGE_D24S8: return depth24 ? Load24(p) * U24 : 0;
    default: return 0;
  }
}

// sRGB types whose colour channels are bytes; the linear decoders convert them.
bool SRGBBytes(int type) {
  return type == IMAGE_R8G8B8A8_SRGB || type == IMAGE_R8G8B8_SRGB || type == IMAGE_L8_SRGB ||
         type == IMAGE_L8A8_SRGB || type == IMAGE_B8G8R8A8_SRGB || type == IMAGE_B8G8R8_SRGB;
}

// Colour bytes go through the byte conversion directly from storage, while alpha is not
// gamma-encoded and keeps the plain scale from PlainColorF. Float sRGB types are converted after
// loading. Types without the sRGB mark are returned as stored.
Vec4 LinearFromStored(const uint8_t* p, int type) {
  if (SRGBBytes(type)) {
    Vec4 c = PlainColorF(p, type);
    switch (type) {
      case IMAGE_R8G8B8A8_SRGB: return {SRGBByteToLinear(p[0]), SRGBByteToLinear(p[1]), SRGBByteToLinear(p[2]), c.w};
      case IMAGE_R8G8B8_SRGB: return {SRGBByteToLinear(p[0]), SRGBByteToLinear(p[1]), SRGBByteToLinear(p[2]), 1};
      case IMAGE_B8G8R8A8_SRGB: return {SRGBByteToLinear(p[2]), SRGBByteToLinear(p[1]), SRGBByteToLinear(p[0]), c.w};
      case IMAGE_B8G8R8_SRGB: return {SRGBByteToLinear(p[2]), SRGBByteToLinear(p[1]), SRGBByteToLinear(p[0]), 1};
      default: { float l = SRGBByteToLinear(p[0]); return {l, l, l, c.w}; }  // L8_SRGB, L8A8_SRGB
    }
  }
  if (type == IMAGE_F32_3_SRGB || type == IMAGE_F32_4_SRGB) return SRGBToLinear(PlainColorF(p, type));
  return PlainColorF(p, type);
}

const uint8_t* P(const void* pixel) { return static_cast<const uint8_t*>(pixel); }

}  // namespace

// For BC and ETC types the pixel pointer is ignored and the texel is found from the image and the
// coordinates; for other types the coordinates are ignored and the pointer is read. Callers must
// therefore pass both consistently. Signed and BC6 blocks are tried first because BlockColor
// refuses them.
Vec4 DecodeColorF(const void* pixel, const Image& img, bool flat, int x, int y, int z) {
  int type = img.hwType;
  if (IsBlock4x4(type)) {
    Vec4 special;
    if (SpecialBlockF(img, flat, x, y, z, special)) return special;
    return Vec4FromColor(BlockColor(img, flat, x, y, z));
  }
  return PlainColorF(P(pixel), type);
}

// Signed and BC6 blocks are returned without gamma conversion, since none of those types is sRGB.
// The remaining blocks are converted when the type carries the sRGB mark.
Vec4 DecodeColorFLinear(const void* pixel, const Image& img, bool flat, int x, int y, int z) {
  int type = img.hwType;
  if (IsBlock4x4(type)) {
    Vec4 special;
    if (SpecialBlockF(img, flat, x, y, z, special)) return special;
    Color c = BlockColor(img, flat, x, y, z);
    return IsSRGB(type) ? SRGBColorToLinear(c) : Vec4FromColor(c);
  }
  return LinearFromStored(P(pixel), type);
}

// With no image and no coordinates there is no way to find a texel inside a block, so compressed
// types give zero. ImageTI maps an out-of-range type to the IMAGE_NONE entry instead of reading
// outside the table.
Vec4 DecodeColorFLinearPlain(const void* pixel, int hw_type) {
  if (ImageTI(hw_type).compressed) return Vec4Zero;
  return LinearFromStored(P(pixel), hw_type);
}

float DecodeValue(const void* pixel, const Image& img, bool flat, int x, int y, int z) {
  if (IsBlock4x4(img.hwType)) return DecodeColorF(pixel, img, flat, x, y, z).x;
  return PlainValue(P(pixel), img.hwType, true);
}

// The sRGB types need LinearFromStored, whose x is the converted red or luminance. The rest go to
// PlainValue, which also knows depth and packed 16-bit types that the colour decoders do not.
float DecodeValueLinear(const void* pixel, const Image& img, bool flat, int x, int y, int z) {
  int type = img.hwType;
  if (IsBlock4x4(type)) return DecodeColorFLinear(pixel, img, flat, x, y, z).x;
  if (SRGBBytes(type) || type == IMAGE_F32_3_SRGB || type == IMAGE_F32_4_SRGB) return LinearFromStored(P(pixel), type).x;
  return PlainValue(P(pixel), type, true);
}

// Works without an image, so compressed types give 0. It passes depth24 as false, so D24 pixels
// read 0 here although DecodeValueLinear returns their depth.
float DecodeValueLinearPlain(const void* pixel, int hw_type) {
  if (ImageTI(hw_type).compressed) return 0;
  if (SRGBBytes(hw_type) || hw_type == IMAGE_F32_3_SRGB || hw_type == IMAGE_F32_4_SRGB)
    return LinearFromStored(P(pixel), hw_type).x;
  return PlainValue(P(pixel), hw_type, false);
}

// Gives the pixel as bytes, mostly by moving stored bytes without gamma conversion. BC6 is the
// exception and is converted to sRGB, while the plain float types are just clamped and rounded by
// Unorm8.
Color DecodeColor(const void* pixel, const Image& img, bool flat, int x, int y, int z) {
  int type = img.hwType;
  const uint8_t* p = P(pixel);
  if (IsBlock4x4(type)) {
    if (type == IMAGE_BC6) {
      Vec4 c;
      SpecialBlockF(img, flat, x, y, z, c);
      return LinearToSRGBColor(c.xyz());
    }
    if (IsSignedBlock(type)) {
      uint8_t t[8];
      if (!BlockTexel(img, flat, x, y, z, t)) return {0, 0, 0, 0};
      // Single-channel signed blocks decode to one byte per texel, so t[1] is not written for them
      // and must not be read.
      bool two = type == IMAGE_BC5_SIGN || type == IMAGE_ETC2_RG_SIGN;
      return {SignedToByte(int8_t(t[0])), two ? SignedToByte(int8_t(t[1])) : uint8_t(0), 0, 255};
    }
    return BlockColor(img, flat, x, y, z);
  }
  switch (type) {
    case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: return {p[0], p[1], p[2], p[3]};
    case IMAGE_R8G8B8A8_SIGN:
      return {SignedToByte(int8_t(p[0])), SignedToByte(int8_t(p[1])), SignedToByte(int8_t(p[2])),
              SignedToByte(int8_t(p[3]))};
    case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: return {p[0], p[1], p[2], 255};
    case IMAGE_R8G8: return {p[0], p[1], 0, 255};
    case IMAGE_R8G8_SIGN: return {SignedToByte(int8_t(p[0])), SignedToByte(int8_t(p[1])), 0, 255};
    case IMAGE_R8: return {p[0], 0, 0, 255};
    case IMAGE_R8_SIGN: return {SignedToByte(int8_t(p[0])), 0, 0, 255};
    case IMAGE_R10G10B10A2: {
      uint32_t w = Load<uint32_t>(p);
      // Keeps the top 8 of each 10 bits, so 1023 gives 255 and 512 gives 128. The 2-bit alpha
      // times 85 spreads 0..3 evenly over 0, 85, 170 and 255.
      return {uint8_t((w >> 2) & 255), uint8_t((w >> 12) & 255), uint8_t((w >> 22) & 255), uint8_t((w >> 30) * 85)};
    }
    case IMAGE_A8: return {0, 0, 0, p[0]};
    case IMAGE_L8: case IMAGE_L8_SRGB: case IMAGE_I8: return {p[0], p[0], p[0], 255};
    case IMAGE_L8A8: case IMAGE_L8A8_SRGB: return {p[0], p[0], p[0], p[1]};
    // The integer types are stored with the low byte first, so their last byte is the most
    // significant one and serves as the 8-bit value.
    case IMAGE_I16: return {p[1], p[1], p[1], 255};
    case IMAGE_I24: return {p[2], p[2], p[2], 255};
    case IMAGE_I32: return {p[3], p[3], p[3], 255};
    case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: return {p[2], p[1], p[0], p[3]};
    case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB: return {p[2], p[1], p[0], 255};
    case IMAGE_B5G6R5: {
      uint32_t w = Load<uint16_t>(p);
      return {Expand5(w >> 11), Expand6((w >> 5) & 63), Expand5(w & 31), 255};
    }
    case IMAGE_B5G5R5A1: {
      uint32_t w = Load<uint16_t>(p);
      return {Expand5((w >> 10) & 31), Expand5((w >> 5) & 31), Expand5(w & 31), uint8_t(w & 0x8000 ? 255 : 0)};
    }
    case IMAGE_B4G4R4A4: {
      uint32_t w = Load<uint16_t>(p);
      // Multiplying a 4-bit value by 17 repeats it in both halves of the byte: 15 gives 255 and 8
      // gives 136.
      return {uint8_t(((w >> 8) & 15) * 17), uint8_t(((w >> 4) & 15) * 17), uint8_t((w & 15) * 17),
              uint8_t(((w >> 12) & 15) * 17)};
    }
    case IMAGE_F16: case IMAGE_F32: case IMAGE_F16_2: case IMAGE_F32_2: case IMAGE_F16_3: case IMAGE_F32_3:
    case IMAGE_F32_3_SRGB: case IMAGE_F16_4: case IMAGE_F32_4: case IMAGE_F32_4_SRGB: case IMAGE_R11G11B10F: {
      Vec4 c = PlainColorF(p, type);
      return {Unorm8(c.x), Unorm8(c.y), Unorm8(c.z), Unorm8(c.w)};
    }
    default: return {0, 0, 0, 0};
  }
}

// --- Encoders ---
void EncodeColorF(void* pixel, int type, const Vec4& c) {
  uint8_t* p = static_cast<uint8_t*>(pixel);
  switch (type) {
    case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB:
      p[0] = Unorm8(c.x); p[1] = Unorm8(c.y); p[2] = Unorm8(c.z); p[3] = Unorm8(c.w); break;
    case IMAGE_R8G8B8A8_SIGN:
      p[0] = uint8_t(Snorm8(c.x)); p[1] = uint8_t(Snorm8(c.y)); p[2] = uint8_t(Snorm8(c.z)); p[3] = uint8_t(Snorm8(c.w));
      break;
    case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: p[0] = Unorm8(c.x); p[1] = Unorm8(c.y); p[2] = Unorm8(c.z); break;
    case IMAGE_R8G8: p[0] = Unorm8(c.x); p[1] = Unorm8(c.y); break;
    case IMAGE_R8G8_SIGN: p[0] = uint8_t(Snorm8(c.x)); p[1] = uint8_t(Snorm8(c.y)); break;
    case IMAGE_R8: case IMAGE_I8: p[0] = Unorm8(c.x); break;
    case IMAGE_R8_SIGN: p[0] = uint8_t(Snorm8(c.x)); break;
    case IMAGE_R10G10B10A2:
      Put<uint32_t>(p, uint32_t(Unorm10(c.x)) | uint32_t(Unorm10(c.y)) << 10 | uint32_t(Unorm10(c.z)) << 20 |
                           uint32_t(Unorm2(c.w)) << 30);
      break;
    case IMAGE_A8: p[0] = Unorm8(c.w); break;
    case IMAGE_L8: case IMAGE_L8_SRGB: p[0] = Unorm8(Max3(c.x, c.y, c.z)); break;
    case IMAGE_L8A8: case IMAGE_L8A8_SRGB: p[0] = Unorm8(Max3(c.x, c.y, c.z)); p[1] = Unorm8(c.w); break;
    case IMAGE_I16: Put<uint16_t>(p, uint16_t(Unorm16(c.x))); break;
    case IMAGE_I24: { uint32_t v = Unorm24(c.x); p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); break; }
    case IMAGE_I32: Put<uint32_t>(p, Unorm32(c.x)); break;
    case IMAGE_F16: Put<uint16_t>(p, Half(c.x).data); break;
    case IMAGE_F32: Put<float>(p, c.x); break;
    case IMAGE_F16_2: Put<uint16_t>(p, Half(c.x).data); Put<uint16_t>(p + 2, Half(c.y).data); break;
    case IMAGE_F32_2: Put<float>(p, c.x); Put<float>(p + 4, c.y); break;
    case IMAGE_F16_3:
      Put<uint16_t>(p, Half(c.x).data); Put<uint16_t>(p + 2, Half(c.y).data); Put<uint16_t>(p + 4, Half(c.z).data);
      break;
    case IMAGE_F32_3: case IMAGE_F32_3_SRGB: Put<float>(p, c.x); Put<float>(p + 4, c.y); Put<float>(p + 8, c.z); break;
    case IMAGE_F16_4:
      Put<uint16_t>(p, Half(c.x).data); Put<uint16_t>(p + 2, Half(c.y).data); Put<uint16_t>(p + 4, Half(c.z).data);
      Put<uint16_t>(p + 6, Half(c.w).data);
      break;
    case IMAGE_F32_4: case IMAGE_F32_4_SRGB: memcpy(p, &c, 16); break;
    case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB:
      p[0] = Unorm8(c.z); p[1] = Unorm8(c.y); p[2] = Unorm8(c.x); p[3] = Unorm8(c.w); break;
    case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB: p[0] = Unorm8(c.z); p[1] = Unorm8(c.y); p[2] = Unorm8(c.x); break;
    case IMAGE_R11G11B10F: Put<uint32_t>(p, PackR11G11B10F(c.x, c.y, c.z)); break;
    default: break;
  }
}

// Takes linear light and encodes the colour channels for sRGB types, leaving byte alpha on the
// plain scale. Types without the sRGB mark already hold linear values and go to EncodeColorF
// unchanged.
void EncodeColorFLinear(void* pixel, int type, const Vec4& c) {
  uint8_t* p = static_cast<uint8_t*>(pixel);
  switch (type) {
    case IMAGE_R8G8B8A8_SRGB:
      p[0] = LinearToSRGBByte(c.x); p[1] = LinearToSRGBByte(c.y); p[2] = LinearToSRGBByte(c.z); p[3] = Unorm8(c.w);
      break;
    case IMAGE_R8G8B8_SRGB: p[0] = LinearToSRGBByte(c.x); p[1] = LinearToSRGBByte(c.y); p[2] = LinearToSRGBByte(c.z); break;
    case IMAGE_B8G8R8A8_SRGB:
      p[0] = LinearToSRGBByte(c.z); p[1] = LinearToSRGBByte(c.y); p[2] = LinearToSRGBByte(c.x); p[3] = Unorm8(c.w);
      break;
    case IMAGE_B8G8R8_SRGB: p[0] = LinearToSRGBByte(c.z); p[1] = LinearToSRGBByte(c.y); p[2] = LinearToSRGBByte(c.x); break;
    case IMAGE_L8_SRGB: p[0] = LinearToSRGBByte(Max3(c.x, c.y, c.z)); break;
    case IMAGE_L8A8_SRGB: p[0] = LinearToSRGBByte(Max3(c.x, c.y, c.z)); p[1] = Unorm8(c.w); break;
    case IMAGE_F32_3_SRGB: case IMAGE_F32_4_SRGB: EncodeColorF(pixel, type, LinearToSRGB(c)); break;
    default: EncodeColorF(pixel, type, c); break;
  }
}

// The counterpart for input that is sRGB-encoded: an sRGB type stores it directly and other types
// get it converted to linear. The 8-bit types convert straight to bytes and reuse EncodeColor, the
// signed types use a conversion that accepts negative input, and the default case converts in
// float before encoding.
void EncodeColorFSRGB(void* pixel, int type, const Vec4& c) {
  if (IsSRGB(type)) return EncodeColorF(pixel, type, c);
  switch (type) {
    case IMAGE_R8G8B8A8: case IMAGE_R8G8B8: case IMAGE_R8G8: case IMAGE_R8: case IMAGE_I8: case IMAGE_L8:
    case IMAGE_L8A8: case IMAGE_B8G8R8A8: case IMAGE_B8G8R8:
      return EncodeColor(pixel, type, Color(SRGBToLinearByte(c.x), SRGBToLinearByte(c.y), SRGBToLinearByte(c.z), Unorm8(c.w)));
    case IMAGE_R8G8B8A8_SIGN: case IMAGE_R8G8_SIGN: case IMAGE_R8_SIGN:
      return EncodeColorF(pixel, type,
                          Vec4(SRGBToLinearSigned(c.x), SRGBToLinearSigned(c.y), SRGBToLinearSigned(c.z), c.w));
    default: return EncodeColorF(pixel, type, SRGBToLinear(c));
  }
}

// Moves bytes into the type's layout with no gamma conversion. Unlike EncodeColorF it also writes
// the packed 16-bit types. Depth and block types leave the memory unchanged.
void EncodeColor(void* pixel, int type, const Color& c) {
  uint8_t* p = static_cast<uint8_t*>(pixel);
  switch (type) {
    case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; break;
    // Halving fits 0..255 into the non-negative half of a signed byte: 255 gives 127. SignedToByte
    // brings 127 back to 255.
    case IMAGE_R8G8B8A8_SIGN: p[0] = c.r >> 1; p[1] = c.g >> 1; p[2] = c.b >> 1; p[3] = c.a >> 1; break;
    case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: p[0] = c.r; p[1] = c.g; p[2] = c.b; break;
    case IMAGE_R8G8: p[0] = c.r; p[1] = c.g; break;
    case IMAGE_R8: case IMAGE_I8: p[0] = c.r; break;
    case IMAGE_R8G8_SIGN: p[0] = c.r >> 1; p[1] = c.g >> 1; break;
    case IMAGE_R8_SIGN: p[0] = c.r >> 1; break;
    case IMAGE_R10G10B10A2: {
      // Rounded scaling from 0..255 to 0..1023: 255 gives 1023 and 128 gives 131071 / 255 = 514.
      // Alpha keeps its top two bits, so 255 gives 3 and 127 gives 1.
      auto ten = [](uint8_t b) { return (uint32_t(b) * 1023 + 127) / 255; };
      Put<uint32_t>(p, ten(c.r) | ten(c.g) << 10 | ten(c.b) << 20 | uint32_t(c.a >> 6) << 30);
      break;
    }
    case IMAGE_A8: p[0] = c.a; break;
    case IMAGE_L8: case IMAGE_L8_SRGB: p[0] = Max3(c.r, c.g, c.b); break;
    case IMAGE_L8A8: case IMAGE_L8A8_SRGB: p[0] = Max3(c.r, c.g, c.b); p[1] = c.a; break;
    // The byte becomes the most significant one and the lower bytes stay 0, so DecodeColor reads
    // back exactly the same byte. The stored number is slightly below full scale: 255 gives 65280,
    // not 65535.
    case IMAGE_I16: Put<uint16_t>(p, uint16_t(c.r << 8)); break;
    case IMAGE_I24: p[0] = 0; p[1] = 0; p[2] = c.r; break;
    case IMAGE_I32: Put<uint32_t>(p, uint32_t(c.r) << 24); break;
    case IMAGE_F16: case IMAGE_F32: case IMAGE_F16_2: case IMAGE_F32_2: case IMAGE_F16_3: case IMAGE_F32_3:
    case IMAGE_F32_3_SRGB: case IMAGE_F16_4: case IMAGE_F32_4: case IMAGE_F32_4_SRGB: case IMAGE_R11G11B10F:
      EncodeColorF(pixel, type, Vec4FromColor(c));
      break;
    case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; break;
    case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB: p[0] = c.b; p[1] = c.g; p[2] = c.r; break;
    // The low bits are cut off, not rounded: red 255 gives 31 and red 7 gives 0. In B5G5R5A1 alpha
    // keeps its top bit, so 128 and above counts as opaque.
    case IMAGE_B5G6R5: Put<uint16_t>(p, uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3))); break;
    case IMAGE_B5G5R5A1:
      Put<uint16_t>(p, uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3) | (c.a >> 7) << 15));
      break;
    case IMAGE_B4G4R4A4:
      Put<uint16_t>(p, uint16_t((c.r >> 4) << 8 | (c.g >> 4) << 4 | (c.b >> 4) | (c.a >> 4) << 12));
      break;
    default: break;
  }
}

// Writes one value as a grey: byte colour types get it in their colour channels with full alpha,
// which is 127 for the signed type. A8 receives the value as its alpha, matching PlainValue, which
// reads that byte back. Types not listed leave the pixel unchanged.
void EncodeValue(void* pixel, int type, float v) {
  uint8_t* p = static_cast<uint8_t*>(pixel);
  switch (type) {
    case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB:
      p[0] = p[1] = p[2] = Unorm8(v); p[3] = 255; break;
    case IMAGE_R8G8B8A8_SIGN: p[0] = p[1] = p[2] = uint8_t(Snorm8(v)); p[3] = 127; break;
    case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB: p[0] = p[1] = p[2] = Unorm8(v); break;
    case IMAGE_R8G8: p[0] = p[1] = Unorm8(v); break;
    case IMAGE_R8G8_SIGN: p[0] = p[1] = uint8_t(Snorm8(v)); break;
    case IMAGE_R8: case IMAGE_A8: case IMAGE_L8: case IMAGE_L8_SRGB: case IMAGE_I8: p[0] = Unorm8(v); break;
    case IMAGE_R8_SIGN: p[0] = uint8_t(Snorm8(v)); break;
    case IMAGE_R10G10B10A2: { uint32_t x = uint32_t(Unorm10(v)); Put<uint32_t>(p, x | x << 10 | x << 20 | 3u << 30); break; }
    case IMAGE_I16: case IMAGE_I24: case IMAGE_I32: case IMAGE_F16: case IMAGE_F32: case IMAGE_F16_2: case IMAGE_F32_2:
    case IMAGE_F16_3: case IMAGE_F32_3: case IMAGE_F32_3_SRGB: case IMAGE_F16_4: case IMAGE_F32_4: case IMAGE_F32_4_SRGB:
    case IMAGE_R11G11B10F:
      EncodeColorF(pixel, type, Vec4(v));
      break;
    default: break;
  }
}

// Encodes the linear value for the listed sRGB types and hands the rest to EncodeValue, which
// stores it without conversion.
void EncodeValueLinear(void* pixel, int type, float v) {
  uint8_t* p = static_cast<uint8_t*>(pixel);
  switch (type) {
    case IMAGE_R8G8B8A8_SRGB: case IMAGE_B8G8R8A8_SRGB: p[0] = p[1] = p[2] = LinearToSRGBByte(v); p[3] = 255; break;
    case IMAGE_R8G8B8_SRGB: case IMAGE_B8G8R8_SRGB: p[0] = p[1] = p[2] = LinearToSRGBByte(v); break;
    case IMAGE_L8_SRGB: p[0] = LinearToSRGBByte(v); break;
    case IMAGE_F32_3_SRGB: { float s = LinearToSRGB(v); EncodeColorF(pixel, type, Vec4(s, s, s, 1)); break; }
    case IMAGE_F32_4_SRGB: EncodeColorF(pixel, type, Vec4(LinearToSRGB(v))); break;
    default: EncodeValue(pixel, type, v); break;
  }
}

// --- Stores: reduce to the logical type, then encode ---
namespace {

// Limits a colour to what the logical type can express, for images whose memory has a wider
// format. Without it, an L8 image kept in RGBA memory would hold channels L8 does not have: {10,
// 200, 30, 40} becomes {200, 200, 200, 255}. Here full is the opaque alpha in the channel's own
// unit, 255 for bytes and 1 for floats. Types not listed pass through unchanged.
template <typename C>
C Reduce(int type, C c, decltype(c.r) full) {
  switch (type) {
    case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: case IMAGE_F16_3: case IMAGE_F32_3: case IMAGE_F32_3_SRGB:
    case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB:
      c.a = full; return c;
    case IMAGE_R8G8: case IMAGE_F16_2: case IMAGE_F32_2: c.b = 0; c.a = full; return c;
    case IMAGE_R8: case IMAGE_I8: case IMAGE_I16: case IMAGE_I24: case IMAGE_I32: case IMAGE_F16: case IMAGE_F32:
      c.g = c.b = 0; c.a = full; return c;
    case IMAGE_A8: c.r = c.g = c.b = 0; return c;
    case IMAGE_L8: case IMAGE_L8_SRGB: c.r = c.g = c.b = Max3(c.r, c.g, c.b); c.a = full; return c;
    case IMAGE_L8A8: case IMAGE_L8A8_SRGB: c.r = c.g = c.b = Max3(c.r, c.g, c.b); return c;
    default: return c;
  }
}

struct VecRGBA {  // a Vec4 named by channel, for Reduce
  float r, g, b, a;
};
// When the logical and hardware types match, the encoder itself drops the channels the format
// lacks, so the reduction is skipped.
Vec4 ReduceF(int type, int hw_type, const Vec4& c) {
  if (type == hw_type) return c;
  VecRGBA v = Reduce<VecRGBA>(type, {c.x, c.y, c.z, c.w}, 1.0f);
  return {v.r, v.g, v.b, v.a};
}

}  // namespace

// The four Store functions share one order: reduce by the logical type, then encode in the
// hardware type. They differ in the encoder they call, which decides how the input's gamma is
// treated.
void StoreColor(void* pixel, int type, int hw_type, const Color& c) {
  EncodeColor(pixel, hw_type, type == hw_type ? c : Reduce<Color>(type, c, 255));
}
void StoreColorF(void* pixel, int type, int hw_type, const Vec4& c) { EncodeColorF(pixel, hw_type, ReduceF(type, hw_type, c)); }
void StoreColorFLinear(void* pixel, int type, int hw_type, const Vec4& c) {
  EncodeColorFLinear(pixel, hw_type, ReduceF(type, hw_type, c));
}
void StoreColorFSRGB(void* pixel, int type, int hw_type, const Vec4& c) {
  EncodeColorFSRGB(pixel, hw_type, ReduceF(type, hw_type, c));
}

// --- Single-pixel operations ---
namespace {

// Computes an address with no bounds check, so callers test the coordinates first. For block types
// the result does not point at the texel, and the BC and ETC decoders ignore it.
inline const uint8_t* PixelAt(const Image& img, int x, int y) {
  return img.lockData + size_t(x) * img.bytesPerPixel + size_t(y) * img.pitch;
}
inline const uint8_t* PixelAt3D(const Image& img, int x, int y, int z) {
  return PixelAt(img, x, y) + size_t(z) * img.pitch2;
}
// Lets the setters share the const address helpers. The setters that use it are non-const members,
// so a const image is not written through it.
inline uint8_t* Mut(const uint8_t* p) { return const_cast<uint8_t*>(p); }

}  // namespace

// Single-pixel readers return zero when the coordinates fail the lock check. The two-dimensional
// forms pass flat as true and so stay in the locked plane; the 3D forms add z * pitch2, for block
// types inside BlockTexel.
Color Image::getColor(int x, int y) const {
  if (!lockedInside(x, y)) return {0, 0, 0, 0};
  return DecodeColor(PixelAt(*this, x, y), *this, true, x, y, 0);
}
Color Image::getColor3D(int x, int y, int z) const {
  if (!lockedInside3D(x, y, z)) return {0, 0, 0, 0};
  return DecodeColor(PixelAt3D(*this, x, y, z), *this, false, x, y, z);
}
// Setters silently do nothing outside the locked area or on a compressed image, because a single
// texel cannot be replaced without encoding its whole block again.
void Image::setColor(int x, int y, const Color& c) {
  if (lockedInside(x, y) && !compressed()) StoreColor(Mut(PixelAt(*this, x, y)), type, hwType, c);
}
void Image::setColor3D(int x, int y, int z, const Color& c) {
  if (lockedInside3D(x, y, z) && !compressed()) StoreColor(Mut(PixelAt3D(*this, x, y, z)), type, hwType, c);
}
float Image::getColorF(int x, int y) const {
  if (!lockedInside(x, y)) return 0;
  return DecodeValue(PixelAt(*this, x, y), *this, true, x, y, 0);
}
float Image::getColorF3D(int x, int y, int z) const {
  if (!lockedInside3D(x, y, z)) return 0;
  return DecodeValue(PixelAt3D(*this, x, y, z), *this, false, x, y, z);
}
// Value setters encode for hwType directly and skip the reduction that setColor and setColorVec
// apply through the logical type.
void Image::setColorF(int x, int y, float v) {
  if (lockedInside(x, y) && !compressed()) EncodeValue(Mut(PixelAt(*this, x, y)), hwType, v);
}
void Image::setColorF3D(int x, int y, int z, float v) {
  if (lockedInside3D(x, y, z) && !compressed()) EncodeValue(Mut(PixelAt3D(*this, x, y, z)), hwType, v);
}
void Image::setColorFLinear(int x, int y, float v) {
  if (lockedInside(x, y) && !compressed()) EncodeValueLinear(Mut(PixelAt(*this, x, y)), hwType, v);
}
Vec4 Image::colorF(int x, int y) const {
  if (!lockedInside(x, y)) return Vec4Zero;
  return DecodeColorF(PixelAt(*this, x, y), *this, true, x, y, 0);
}
Vec4 Image::colorF3D(int x, int y, int z) const {
  if (!lockedInside3D(x, y, z)) return Vec4Zero;
  return DecodeColorF(PixelAt3D(*this, x, y, z), *this, false, x, y, z);
}
Vec4 Image::colorFLinear(int x, int y) const {
  if (!lockedInside(x, y)) return Vec4Zero;
  return DecodeColorFLinear(PixelAt(*this, x, y), *this, true, x, y, 0);
}
void Image::setColorVec(int x, int y, const Vec4& c) {
  if (lockedInside(x, y) && !compressed()) StoreColorF(Mut(PixelAt(*this, x, y)), type, hwType, c);
}
void Image::setColorVec3D(int x, int y, int z, const Vec4& c) {
  if (lockedInside3D(x, y, z) && !compressed()) StoreColorF(Mut(PixelAt3D(*this, x, y, z)), type, hwType, c);
}
void Image::setColorVecLinear(int x, int y, const Vec4& c) {
  if (lockedInside(x, y) && !compressed()) StoreColorFLinear(Mut(PixelAt(*this, x, y)), type, hwType, c);
}

// Returns the raw stored bytes, unconverted. Starting from 0 matters for pixels shorter than four
// bytes, whose remaining bytes of v are not written by the copy. Pixels wider than 4 bytes do not
// fit and give 0, and the setter refuses the same cases, so bits read here can be written back
// unchanged.
uint32_t Image::getPixelBits3D(int x, int y, int z) const {
  if (!lockedInside3D(x, y, z) || compressed() || bytesPerPixel < 1 || bytesPerPixel > 4) return 0;
  uint32_t v = 0;
  memcpy(&v, PixelAt3D(*this, x, y, z), bytesPerPixel);
  return v;
}
void Image::setPixelBits3D(int x, int y, int z, uint32_t bits) {
  if (!lockedInside3D(x, y, z) || compressed() || bytesPerPixel < 1 || bytesPerPixel > 4) return;
  memcpy(Mut(PixelAt3D(*this, x, y, z)), &bits, bytesPerPixel);
}

// --- Gathers ---
// The direct loops read without per-pixel checks, so every list is first checked
// against the locked size; a list with a coordinate outside takes the general
// loop, which writes zero there.
namespace {

// The cast to unsigned turns a negative coordinate into a huge number, so one comparison checks
// both ends. A size of 0 rejects every coordinate.
bool Inside(const int* v, int n, int size) {
  for (int i = 0; i < n; i++)
    if (unsigned(v[i]) >= unsigned(size)) return false;
  return true;
}

// Fills out with x running fastest, then y, then z, so entry (j, i, k) lands at (k * ny + i) * nx
// + j and out must hold nx * ny * nz entries. The direct callback decodes a whole row and returns
// false for formats it does not know, which sends that row to the general callback. A null zs
// means the flat plane and requires nz to be 1, since a single zero stands in for the list.
template <typename T, typename Direct, typename General>
void Gather(const Image& img, T* out, const int* xs, int nx, const int* ys, int ny, const int* zs, int nz,
            Direct direct, General general) {
  if (nx <= 0 || ny <= 0 || nz <= 0) return;
  bool flat = zs == nullptr;
  static const int zero = 0;
  if (flat) zs = &zero;
  // Checked once for the whole request, because the direct loops index memory with these
  // coordinates unchecked. One bad coordinate sends the whole request through the general
  // callback, which gives the same values more slowly.
  bool inside = Inside(xs, nx, img.lockSize.x) && Inside(ys, ny, img.lockSize.y) &&
                (flat || Inside(zs, nz, img.lockSize.z));
  for (int k = 0; k < nz; k++) {
    for (int i = 0; i < ny; i++) {
      T* row = out + (size_t(k) * ny + i) * nx;
      if (inside) {
        const uint8_t* line = img.lockData + size_t(ys[i]) * img.pitch + size_t(zs[k]) * img.pitch2;
        if (direct(line, xs, nx, row)) continue;
      }
      for (int j = 0; j < nx; j++) row[j] = general(xs[j], ys[i], zs[k], flat);
    }
  }
}

}  // namespace

void Image::gatherValue(float* out, const int* xs, int nx, const int* ys, int ny) const {
  gatherValue3D(out, xs, nx, ys, ny, nullptr, 1);
}

void Image::gatherValue3D(float* out, const int* xs, int nx, const int* ys, int ny, const int* zs, int nz) const {
  // hwType and the pixel size are copied into locals so that the lambda captures plain values and
  // does not go through the image for each pixel.
  int t = hwType, bpp = bytesPerPixel;
  auto direct = [t, bpp](const uint8_t* line, const int* x, int n, float* o) {
    switch (t) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: case IMAGE_R8:
      case IMAGE_A8: case IMAGE_L8: case IMAGE_L8_SRGB: case IMAGE_I8:
        // These formats keep the wanted value in byte 0, so one loop serves them with bpp as the
        // step. The result must match PlainValue, since the same request may take either path.
        for (int j = 0; j < n; j++) o[j] = line[size_t(x[j]) * bpp] * U8;
        return true;
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB:
        for (int j = 0; j < n; j++) o[j] = line[size_t(x[j]) * 4 + 2] * U8;
        return true;
      case IMAGE_I16: for (int j = 0; j < n; j++) o[j] = Load<uint16_t>(line + size_t(x[j]) * 2) * U16; return true;
      case IMAGE_I32: for (int j = 0; j < n; j++) o[j] = U32f(Load<uint32_t>(line + size_t(x[j]) * 4)); return true;
      case IMAGE_F32: for (int j = 0; j < n; j++) o[j] = Load<float>(line + size_t(x[j]) * 4); return true;
      default: return false;
    }
  };
  auto general = [this](int x, int y, int z, bool flat) { return flat ? getColorF(x, y) : getColorF3D(x, y, z); };
  Gather(*this, out, xs, nx, ys, ny, zs, nz, direct, general);
}

void Image::gatherValueLinear(float* out, const int* xs, int nx, const int* ys, int ny) const {
  int t = hwType, bpp = bytesPerPixel;
  auto direct = [t, bpp](const uint8_t* line, const int* x, int n, float* o) {
    switch (t) {
      // Just the byte sRGB formats have a direct loop here; the others, including plain linear
      // ones, go through DecodeValueLinear pixel by pixel.
      case IMAGE_R8G8B8A8_SRGB: case IMAGE_R8G8B8_SRGB: case IMAGE_L8_SRGB:
        for (int j = 0; j < n; j++) o[j] = SRGBByteToLinear(line[size_t(x[j]) * bpp]);
        return true;
      case IMAGE_B8G8R8A8_SRGB:
        for (int j = 0; j < n; j++) o[j] = SRGBByteToLinear(line[size_t(x[j]) * 4 + 2]);
        return true;
      default: return false;
    }
  };
  auto general = [this](int x, int y, int, bool) {
    if (!lockedInside(x, y)) return 0.0f;
    return DecodeValueLinear(PixelAt(*this, x, y), *this, true, x, y, 0);
  };
  Gather(*this, out, xs, nx, ys, ny, nullptr, 1, direct, general);
}

void Image::gatherColorF(Vec4* out, const int* xs, int nx, const int* ys, int ny) const {
  gatherColorF3D(out, xs, nx, ys, ny, nullptr, 1);
}

namespace {

// Row decoder shared by the plain and the linear gathers. Its results must agree with DecodeColorF
// when linear is false and with DecodeColorFLinear when it is true, because a coordinate outside
// the image switches the request to those.
bool DirectColorF(int t, bool linear, const uint8_t* line, const int* x, int n, Vec4* o) {
  switch (t) {
    case IMAGE_R8G8B8A8:
      for (int j = 0; j < n; j++) { const uint8_t* p = line + size_t(x[j]) * 4; o[j] = {p[0] * U8, p[1] * U8, p[2] * U8, p[3] * U8}; }
      return true;
    case IMAGE_R8G8B8A8_SRGB:
      // Without gamma conversion the sRGB layout is the same as the plain one, so the call goes
      // back in under the plain type and reuses its loop. The recursion is one level deep.
      if (!linear) return DirectColorF(IMAGE_R8G8B8A8, false, line, x, n, o);
      for (int j = 0; j < n; j++) {
        const uint8_t* p = line + size_t(x[j]) * 4;
        o[j] = {SRGBByteToLinear(p[0]), SRGBByteToLinear(p[1]), SRGBByteToLinear(p[2]), p[3] * U8};
      }
      return true;
    case IMAGE_B8G8R8A8:
      for (int j = 0; j < n; j++) { const uint8_t* p = line + size_t(x[j]) * 4; o[j] = {p[2] * U8, p[1] * U8, p[0] * U8, p[3] * U8}; }
      return true;
    case IMAGE_B8G8R8A8_SRGB:
      if (!linear) return DirectColorF(IMAGE_B8G8R8A8, false, line, x, n, o);
      for (int j = 0; j < n; j++) {
        const uint8_t* p = line + size_t(x[j]) * 4;
        o[j] = {SRGBByteToLinear(p[2]), SRGBByteToLinear(p[1]), SRGBByteToLinear(p[0]), p[3] * U8};
      }
      return true;
    case IMAGE_R8G8B8:
      for (int j = 0; j < n; j++) { const uint8_t* p = line + size_t(x[j]) * 3; o[j] = {p[0] * U8, p[1] * U8, p[2] * U8, 1}; }
      return true;
    case IMAGE_R8G8B8_SRGB:
      if (!linear) return DirectColorF(IMAGE_R8G8B8, false, line, x, n, o);
      for (int j = 0; j < n; j++) {
        const uint8_t* p = line + size_t(x[j]) * 3;
        o[j] = {SRGBByteToLinear(p[0]), SRGBByteToLinear(p[1]), SRGBByteToLinear(p[2]), 1};
      }
      return true;
    case IMAGE_F32_4:
      for (int j = 0; j < n; j++) memcpy(&o[j], line + size_t(x[j]) * 16, 16);
      return true;
    case IMAGE_F32_4_SRGB:
      for (int j = 0; j < n; j++) {
        memcpy(&o[j], line + size_t(x[j]) * 16, 16);
        if (linear) o[j] = SRGBToLinear(o[j]);
      }
      return true;
    case IMAGE_F32_3: case IMAGE_F32_3_SRGB:
      for (int j = 0; j < n; j++) {
        // Twelve bytes fill x, y and z. The stored pixel has no fourth float, so w is set
        // separately, and copying 16 bytes would read into the next pixel.
        memcpy(&o[j], line + size_t(x[j]) * 12, 12);
        o[j].w = 1;
        if (linear && t == IMAGE_F32_3_SRGB) o[j] = SRGBToLinear(o[j]);
      }
      return true;
    default: return false;
  }
}

}  // namespace

void Image::gatherColorF3D(Vec4* out, const int* xs, int nx, const int* ys, int ny, const int* zs, int nz) const {
  int t = hwType;
  auto direct = [t](const uint8_t* line, const int* x, int n, Vec4* o) { return DirectColorF(t, false, line, x, n, o); };
  auto general = [this](int x, int y, int z, bool flat) { return flat ? colorF(x, y) : colorF3D(x, y, z); };
  Gather(*this, out, xs, nx, ys, ny, zs, nz, direct, general);
}

// There is no 3D form of the linear gather: it passes a null zs and reads the locked plane.
void Image::gatherColorFLinear(Vec4* out, const int* xs, int nx, const int* ys, int ny) const {
  int t = hwType;
  auto direct = [t](const uint8_t* line, const int* x, int n, Vec4* o) { return DirectColorF(t, true, line, x, n, o); };
  auto general = [this](int x, int y, int, bool) { return colorFLinear(x, y); };
  Gather(*this, out, xs, nx, ys, ny, nullptr, 1, direct, general);
}

void Image::gatherColor(Color* out, const int* xs, int nx, const int* ys, int ny) const {
  gatherColor3D(out, xs, nx, ys, ny, nullptr, 1);
}

void Image::gatherColor3D(Color* out, const int* xs, int nx, const int* ys, int ny, const int* zs, int nz) const {
  int t = hwType;
  auto direct = [t](const uint8_t* line, const int* x, int n, Color* o) {
    switch (t) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB:
        // Copies the pixel whole, which relies on Color being four bytes in the order r, g, b, a.
        for (int j = 0; j < n; j++) memcpy(&o[j], line + size_t(x[j]) * 4, 4);
        return true;
      case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB:
        for (int j = 0; j < n; j++) { const uint8_t* p = line + size_t(x[j]) * 3; o[j] = {p[0], p[1], p[2], 255}; }
        return true;
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB:
        for (int j = 0; j < n; j++) { const uint8_t* p = line + size_t(x[j]) * 4; o[j] = {p[2], p[1], p[0], p[3]}; }
        return true;
      default: return false;
    }
  };
  auto general = [this](int x, int y, int z, bool flat) { return flat ? getColor(x, y) : getColor3D(x, y, z); };
  Gather(*this, out, xs, nx, ys, ny, zs, nz, direct, general);
}

// --- Bilinear lookups ---
namespace {

// The two columns and two rows around a position, with the fractions that weight the second of
// each.
struct Taps {
  int x[2], y[2];
  float fx, fy;
};

// Splits a position into two neighbouring indices and the fraction between them. Whole numbers
// fall exactly on a texel, with no half-texel shift: 1.25 gives texels 1 and 2 with f = 0.25. The
// size n must be above 0, which the callers check first. NaN is treated as position 0.
void Axis(float v, int n, bool clamp, int* i, float& f) {
  if (!(v == v)) v = 0;
  float fl = std::floor(v);
  f = v - fl;
  // Far-off positions stay far off without overflowing the conversion.
  if (fl < -2.0f) fl = -2.0f;
  // The limits -2 and n + 1 lie beyond the cases tested below, so a limited position still takes
  // the same clamping branch as the original one.
  if (fl > float(n) + 1) fl = float(n) + 1;
  int i0 = int(fl);
  if (clamp) {
    int i1 = i0 + 1;
    // Outside the image both indices become the same edge texel, so the fraction no longer
    // matters. With n = 4, -0.25 has floor -1 and gives 0 and 0, while 3.5 gives 3 and 4, and the
    // 4 is pulled back to 3.
    if (i0 < -1) i0 = i1 = 0;
    else if (i0 >= n) i0 = i1 = n - 1;
    else if (i0 == -1) i0 = i1 = 0;
    if (i1 >= n) i1 = n - 1;
    i[0] = i0;
    i[1] = i1;
    return;
  }
  // Wrapping starts again from the unlimited floor, since the limited one would give the wrong
  // remainder for far positions. The remainder keeps the sign of its operand, so negatives get n
  // added: with n = 4, -0.25 has floor -1 and gives 3, followed by 0; 9.5 gives 1 and 2.
  int64_t w = int64_t(std::fmod(double(std::floor(v)), double(n)));
  if (w < 0) w += n;
  i[0] = int(w);
  i[1] = int((w + 1) % n);
}

}  // namespace

// Blends four texels in linear light: sRGB values are converted before the blend, not after it.
// The size check comes first because Axis divides by the size.
float Image::valueLinearLight(bool clamp, float x, float y) const {
  if (lockSize.x <= 0 || lockSize.y <= 0) return 0;
  Taps t;
  Axis(x, lockSize.x, clamp, t.x, t.fx);
  Axis(y, lockSize.y, clamp, t.y, t.fy);
  float v[4];
  gatherValueLinear(v, t.x, 2, t.y, 2);
  // The gather returns row by row, so v[0] and v[1] are the upper pair and v[2] and v[3] the
  // lower. Each pair is blended along x, then the two results along y.
  float top = v[0] * (1 - t.fx) + v[1] * t.fx, bottom = v[2] * (1 - t.fx) + v[3] * t.fx;
  return top + t.fy * (bottom - top);
}

// Blends four texels with colour weighted by alpha, so transparent texels do not tint the result.
// Halfway between opaque red and fully transparent green, a is 0.5 and the weighted sum is red *
// 0.5, which divides back to pure red at alpha 0.5. The colours are blended as stored, since
// gatherColorF does no gamma conversion.
Vec4 Image::colorLinearFloat4(bool clamp, float x, float y) const {
  if (lockSize.x <= 0 || lockSize.y <= 0) return Vec4Zero;
  Taps t;
  Axis(x, lockSize.x, clamp, t.x, t.fx);
  Axis(y, lockSize.y, clamp, t.y, t.fy);
  Vec4 c[4];
  gatherColorF(c, t.x, 2, t.y, 2);
  float w[4] = {(1 - t.fx) * (1 - t.fy), t.fx * (1 - t.fy), (1 - t.fx) * t.fy, t.fx * t.fy};
  // When no texel has positive alpha there is nothing to weight by, and the result is zero with
  // the colour dropped as well.
  if (c[0].w <= 0 && c[1].w <= 0 && c[2].w <= 0 && c[3].w <= 0) return Vec4Zero;
  float a = 0;
  Vec weighted(0, 0, 0), plain(0, 0, 0);
  for (int i = 0; i < 4; i++) {
    a += c[i].w * w[i];
    weighted += c[i].xyz() * (c[i].w * w[i]);
    plain += c[i].xyz() * w[i];
  }
  // Dividing by the blended alpha undoes the weighting, so the returned colour is not
  // premultiplied. The test avoids a division by zero.
  if (a > 0) weighted /= a;
  constexpr float MinNormal = 1.17549435e-38f;
  if (a < MinNormal) {
    // Reached when the texels with positive alpha have zero weight. At fx = 0 and fy = 0 with a
    // transparent c[0] and an opaque c[1], a is 0 and the result is c[0]'s colour with alpha 0.
    if (a <= 0) return {plain, 0};
    // Below the smallest normal float the sums lose precision and the quotient becomes unreliable,
    // so the colour fades towards the unweighted blend. Scaling by 2^126 maps this range to 0..1
    // and squaring sets the share: an alpha of 2^-127 gives s = 0.5 and k = 0.25. At the upper end
    // k reaches 1, so the result joins the normal case without a jump.
    float s = a * 8.5070592e+37f;  // 2^126
    float k = s * s;
    return {weighted * k + plain * (1 - k), a};
  }
  return {weighted, a};
}

}  // namespace OV
