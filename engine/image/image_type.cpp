/*
 * Describes the pixel formats in one table indexed by type number and derives from it which types
 * are sRGB twins, what a type decodes to, what to try when the device lacks it, and how many bytes
 * a mip or an image takes. FillImageUsage writes what the device can do into the table's usage
 * column; until it has run, ImageTypeForMode passes the wished type through without looking for a
 * substitute. The byte sizes rest on one block count, Blocks, so pitch, mip offsets and totals
 * agree with each other.
 */
#include "engine/image/image_type.h"

#include "engine/image/image.h"
#include "engine/misc/integer.h"

namespace OV {

// --- The type table ---
// name, compressed, highPrecision, bytesPerPixel, bitsPerPixel, r, g, b, a, depth,
// stencil, channels, blockWidth, blockHeight, blockBytes, precision, usage, Vulkan format
ImageTypeDesc ImageTypes[IMAGE_TYPE_NUM] = {
    {"None", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 0
    {"R8G8B8A8", 0, 0, 4, 32, 8, 8, 8, 8, 0, 0, 4, 1, 1, 4, 0, 0, 37},  // 1
    {"R8G8B8A8_SRGB", 0, 0, 4, 32, 8, 8, 8, 8, 0, 0, 4, 1, 1, 4, 0, 0, 43},  // 2
    {"R8G8B8A8_SIGN", 0, 1, 4, 32, 8, 8, 8, 8, 0, 0, 4, 1, 1, 4, 0, 0, 38},  // 3
    {"R8G8B8", 0, 0, 3, 24, 8, 8, 8, 0, 0, 0, 3, 1, 1, 3, 0, 0, 23},  // 4
    {"R8G8B8_SRGB", 0, 0, 3, 24, 8, 8, 8, 0, 0, 0, 3, 1, 1, 3, 0, 0, 29},  // 5
    {"R8G8", 0, 0, 2, 16, 8, 8, 0, 0, 0, 0, 2, 1, 1, 2, 0, 0, 16},  // 6
    {"R8G8_SIGN", 0, 1, 2, 16, 8, 8, 0, 0, 0, 0, 2, 1, 1, 2, 0, 0, 17},  // 7
    {"R8", 0, 0, 1, 8, 8, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 9},  // 8
    {"R8_SIGN", 0, 1, 1, 8, 8, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 10},  // 9
    {"R10G10B10A2", 0, 1, 4, 32, 10, 10, 10, 2, 0, 0, 4, 1, 1, 4, 1, 0, 64},  // 10
    {"A8", 0, 0, 1, 8, 0, 0, 0, 8, 0, 0, 1, 1, 1, 1, 0, 0, 9},  // 11
    {"L8", 0, 0, 1, 8, 8, 8, 8, 0, 0, 0, 1, 1, 1, 1, 0, 0, 9},  // 12
    {"L8_SRGB", 0, 0, 1, 8, 8, 8, 8, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0},  // 13
    {"L8A8", 0, 0, 2, 16, 8, 8, 8, 8, 0, 0, 2, 1, 1, 2, 0, 0, 16},  // 14
    {"L8A8_SRGB", 0, 0, 2, 16, 8, 8, 8, 8, 0, 0, 2, 1, 1, 2, 0, 0, 0},  // 15
    {"I8", 0, 0, 1, 8, 8, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0},  // 16
    {"I16", 0, 1, 2, 16, 16, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 0, 0},  // 17
    {"I24", 0, 1, 3, 24, 24, 0, 0, 0, 0, 0, 1, 1, 1, 3, 3, 0, 0},  // 18
    {"I32", 0, 1, 4, 32, 32, 0, 0, 0, 0, 0, 1, 1, 1, 4, 4, 0, 98},  // 19
    {"F16", 0, 1, 2, 16, 16, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 0, 76},  // 20
    {"F32", 0, 1, 4, 32, 32, 0, 0, 0, 0, 0, 1, 1, 1, 4, 4, 0, 100},  // 21
    {"F16_2", 0, 1, 4, 32, 16, 16, 0, 0, 0, 0, 2, 1, 1, 4, 2, 0, 83},  // 22
    {"F32_2", 0, 1, 8, 64, 32, 32, 0, 0, 0, 0, 2, 1, 1, 8, 4, 0, 103},  // 23
    {"F16_3", 0, 1, 6, 48, 16, 16, 16, 0, 0, 0, 3, 1, 1, 6, 2, 0, 90},  // 24
    {"F32_3", 0, 1, 12, 96, 32, 32, 32, 0, 0, 0, 3, 1, 1, 12, 4, 0, 106},  // 25
    {"F16_4", 0, 1, 8, 64, 16, 16, 16, 16, 0, 0, 4, 1, 1, 8, 2, 0, 97},  // 26
    {"F32_4", 0, 1, 16, 128, 32, 32, 32, 32, 0, 0, 4, 1, 1, 16, 4, 0, 109},  // 27
    {"F32_3_SRGB", 0, 1, 12, 96, 32, 32, 32, 0, 0, 0, 3, 1, 1, 12, 4, 0, 0},  // 28
    {"F32_4_SRGB", 0, 1, 16, 128, 32, 32, 32, 32, 0, 0, 4, 1, 1, 16, 4, 0, 0},  // 29
    {"BC1", 1, 0, 0, 4, 5, 6, 5, 0, 0, 0, 4, 4, 4, 8, 0, 0, 133},  // 30
    {"BC1_SRGB", 1, 0, 0, 4, 5, 6, 5, 0, 0, 0, 4, 4, 4, 8, 0, 0, 134},  // 31
    {"BC2", 1, 0, 1, 8, 5, 6, 5, 4, 0, 0, 4, 4, 4, 16, 0, 0, 135},  // 32
    {"BC2_SRGB", 1, 0, 1, 8, 5, 6, 5, 4, 0, 0, 4, 4, 4, 16, 0, 0, 136},  // 33
    {"BC3", 1, 0, 1, 8, 5, 6, 5, 8, 0, 0, 4, 4, 4, 16, 0, 0, 137},  // 34
    {"BC3_SRGB", 1, 0, 1, 8, 5, 6, 5, 8, 0, 0, 4, 4, 4, 16, 0, 0, 138},  // 35
    {"BC4", 1, 0, 0, 4, 8, 0, 0, 0, 0, 0, 1, 4, 4, 8, 0, 0, 139},  // 36
    {"BC4_SIGN", 1, 1, 0, 4, 8, 0, 0, 0, 0, 0, 1, 4, 4, 8, 0, 0, 140},  // 37
    {"BC5", 1, 0, 1, 8, 8, 8, 0, 0, 0, 0, 2, 4, 4, 16, 0, 0, 141},  // 38
    {"BC5_SIGN", 1, 1, 1, 8, 8, 8, 0, 0, 0, 0, 2, 4, 4, 16, 0, 0, 142},  // 39
    {"BC6", 1, 1, 1, 8, 16, 16, 16, 0, 0, 0, 3, 4, 4, 16, 2, 0, 143},  // 40
    {"BC7", 1, 0, 1, 8, 7, 7, 7, 8, 0, 0, 4, 4, 4, 16, 0, 0, 145},  // 41
    {"BC7_SRGB", 1, 0, 1, 8, 7, 7, 7, 8, 0, 0, 4, 4, 4, 16, 0, 0, 146},  // 42
    {"ETC2_R", 1, 0, 0, 4, 8, 0, 0, 0, 0, 0, 1, 4, 4, 8, 0, 0, 153},  // 43
    {"ETC2_R_SIGN", 1, 1, 0, 4, 8, 0, 0, 0, 0, 0, 1, 4, 4, 8, 0, 0, 154},  // 44
    {"ETC2_RG", 1, 0, 1, 8, 8, 8, 0, 0, 0, 0, 2, 4, 4, 16, 0, 0, 155},  // 45
    {"ETC2_RG_SIGN", 1, 1, 1, 8, 8, 8, 0, 0, 0, 0, 2, 4, 4, 16, 0, 0, 156},  // 46
    {"ETC2_RGB", 1, 0, 0, 4, 8, 8, 8, 0, 0, 0, 3, 4, 4, 8, 0, 0, 147},  // 47
    {"ETC2_RGB_SRGB", 1, 0, 0, 4, 8, 8, 8, 0, 0, 0, 3, 4, 4, 8, 0, 0, 148},  // 48
    {"ETC2_RGBA1", 1, 0, 0, 4, 8, 8, 8, 1, 0, 0, 4, 4, 4, 8, 0, 0, 149},  // 49
    {"ETC2_RGBA1_SRGB", 1, 0, 0, 4, 8, 8, 8, 1, 0, 0, 4, 4, 4, 8, 0, 0, 150},  // 50
    {"ETC2_RGBA", 1, 0, 1, 8, 8, 8, 8, 8, 0, 0, 4, 4, 4, 16, 0, 0, 151},  // 51
    {"ETC2_RGBA_SRGB", 1, 0, 1, 8, 8, 8, 8, 8, 0, 0, 4, 4, 4, 16, 0, 0, 152},  // 52
    {"PVRTC1_2", 1, 0, 0, 2, 8, 8, 8, 8, 0, 0, 4, 8, 4, 8, 0, 0, 1000054000},  // 53
    {"PVRTC1_2_SRGB", 1, 0, 0, 2, 8, 8, 8, 8, 0, 0, 4, 8, 4, 8, 0, 0, 1000054004},  // 54
    {"PVRTC1_4", 1, 0, 0, 4, 8, 8, 8, 8, 0, 0, 4, 4, 4, 8, 0, 0, 1000054001},  // 55
    {"PVRTC1_4_SRGB", 1, 0, 0, 4, 8, 8, 8, 8, 0, 0, 4, 4, 4, 8, 0, 0, 1000054005},  // 56
    {"ASTC_4x4", 1, 1, 1, 8, 16, 16, 16, 16, 0, 0, 4, 4, 4, 16, 2, 0, 157},  // 57
    {"ASTC_4x4_SRGB", 1, 1, 1, 8, 16, 16, 16, 16, 0, 0, 4, 4, 4, 16, 2, 0, 158},  // 58
    {"ASTC_5x4", 1, 1, 0, 6, 16, 16, 16, 16, 0, 0, 4, 5, 4, 16, 2, 0, 159},  // 59
    {"ASTC_5x4_SRGB", 1, 1, 0, 6, 16, 16, 16, 16, 0, 0, 4, 5, 4, 16, 2, 0, 160},  // 60
    {"ASTC_5x5", 1, 1, 0, 5, 16, 16, 16, 16, 0, 0, 4, 5, 5, 16, 2, 0, 161},  // 61
    {"ASTC_5x5_SRGB", 1, 1, 0, 5, 16, 16, 16, 16, 0, 0, 4, 5, 5, 16, 2, 0, 162},  // 62
    {"ASTC_6x5", 1, 1, 0, 4, 16, 16, 16, 16, 0, 0, 4, 6, 5, 16, 2, 0, 163},  // 63
    {"ASTC_6x5_SRGB", 1, 1, 0, 4, 16, 16, 16, 16, 0, 0, 4, 6, 5, 16, 2, 0, 164},  // 64
    {"ASTC_6x6", 1, 1, 0, 3, 16, 16, 16, 16, 0, 0, 4, 6, 6, 16, 2, 0, 165},  // 65
    {"ASTC_6x6_SRGB", 1, 1, 0, 3, 16, 16, 16, 16, 0, 0, 4, 6, 6, 16, 2, 0, 166},  // 66
    {"ASTC_8x5", 1, 1, 0, 3, 16, 16, 16, 16, 0, 0, 4, 8, 5, 16, 2, 0, 167},  // 67
    {"ASTC_8x5_SRGB", 1, 1, 0, 3, 16, 16, 16, 16, 0, 0, 4, 8, 5, 16, 2, 0, 168},  // 68
    {"ASTC_8x6", 1, 1, 0, 2, 16, 16, 16, 16, 0, 0, 4, 8, 6, 16, 2, 0, 169},  // 69
    {"ASTC_8x6_SRGB", 1, 1, 0, 2, 16, 16, 16, 16, 0, 0, 4, 8, 6, 16, 2, 0, 170},  // 70
    {"ASTC_8x8", 1, 1, 0, 2, 16, 16, 16, 16, 0, 0, 4, 8, 8, 16, 2, 0, 171},  // 71
    {"ASTC_8x8_SRGB", 1, 1, 0, 2, 16, 16, 16, 16, 0, 0, 4, 8, 8, 16, 2, 0, 172},  // 72
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 73
    {"B8G8R8A8", 0, 0, 4, 32, 8, 8, 8, 8, 0, 0, 4, 1, 1, 4, 0, 0, 44},  // 74
    {"B8G8R8A8_SRGB", 0, 0, 4, 32, 8, 8, 8, 8, 0, 0, 4, 1, 1, 4, 0, 0, 50},  // 75
    {"B8G8R8", 0, 0, 3, 24, 8, 8, 8, 0, 0, 0, 3, 1, 1, 3, 0, 0, 30},  // 76
    {"B8G8R8_SRGB", 0, 0, 3, 24, 8, 8, 8, 0, 0, 0, 3, 1, 1, 3, 0, 0, 36},  // 77
    {"B5G6R5", 0, 0, 2, 16, 5, 6, 5, 0, 0, 0, 3, 1, 1, 2, 0, 0, 5},  // 78
    {"B5G5R5A1", 0, 0, 2, 16, 5, 5, 5, 1, 0, 0, 4, 1, 1, 2, 0, 0, 7},  // 79
    {"B4G4R4A4", 0, 0, 2, 16, 4, 4, 4, 4, 0, 0, 4, 1, 1, 2, 0, 0, 3},  // 80
    {"D16", 0, 1, 2, 16, 0, 0, 0, 0, 16, 0, 1, 1, 1, 2, 2, 0, 124},  // 81
    {"D24X8", 0, 1, 4, 32, 0, 0, 0, 0, 24, 0, 1, 1, 1, 4, 3, 0, 125},  // 82
    {"D24S8", 0, 1, 4, 32, 0, 0, 0, 0, 24, 8, 2, 1, 1, 4, 3, 0, 129},  // 83
    {"D32", 0, 1, 4, 32, 0, 0, 0, 0, 32, 0, 1, 1, 1, 4, 4, 0, 126},  // 84
    {"D32S8X24", 0, 1, 8, 64, 0, 0, 0, 0, 32, 8, 2, 1, 1, 8, 4, 0, 130},  // 85
    {"ETC1", 1, 0, 0, 4, 8, 8, 8, 0, 0, 0, 3, 4, 4, 8, 0, 0, 147},  // 86
    {"R11G11B10F", 0, 1, 4, 32, 11, 11, 10, 0, 0, 0, 3, 1, 1, 4, 1, 0, 122},  // 87
    {"R9G9B9E5F", 0, 1, 4, 32, 14, 14, 14, 0, 0, 0, 3, 1, 1, 4, 1, 0, 123},  // 88
};

// Tells a usage column that was filled from one that is still zero; without it an unfilled table
// would look like a device that supports nothing.
bool ImageUsageKnown = false;

// Encoders plugged in from outside, one per family of formats. Null means that the family cannot
// be encoded, which CompressionAvailable reports.
ImageEncodeHook CompressASTCHook = nullptr;
ImageEncodeHook CompressETCHook = nullptr;
ImageEncodeHook CompressPVRTCHook = nullptr;
ImageEncodeHook CompressBC67Hook = nullptr;

// Overwrites the usage column of the global table. Without a callback a type counts as supported
// when it has a Vulkan format number, so L8_SRGB, whose number is 0, gets no usage and is later
// replaced.
void FillImageUsage(bool (*has_format)(ImageType type)) {
  for (int t = 0; t < IMAGE_TYPE_NUM; t++) {
    ImageTypeDesc& d = ImageTypes[t];
    bool format = has_format ? has_format(ImageType(t)) : d.vulkanFormat != 0;
    // The order decides: block formats first, as 2D and cube but not as render targets, then depth
    // formats, then the rest with 3D and render target use. BC7 gets 2D | CUBE, D16 gets 2D | DS.
    if (!format || t == IMAGE_NONE) d.usage = 0;
    else if (d.blockWidth > 1 || d.blockHeight > 1) d.usage = IMAGE_USAGE_2D | IMAGE_USAGE_CUBE;
    else if (d.depth) d.usage = IMAGE_USAGE_2D | IMAGE_USAGE_DS;
    else d.usage = IMAGE_USAGE_2D | IMAGE_USAGE_3D | IMAGE_USAGE_CUBE | IMAGE_USAGE_RT;
  }
  ImageUsageKnown = true;
}

// Back to the state before FillImageUsage, so types pass through unchanged again until the next
// fill.
void ResetImageUsage() {
  for (ImageTypeDesc& d : ImageTypes) d.usage = 0;
  ImageUsageKnown = false;
}

// --- Relations between types ---
namespace {

struct Twin {
  ImageType srgb, linear;
};
// The one place that says which types are sRGB. A type listed in neither column, such as BC4 or
// ETC1, counts as linear and has nothing to toggle to, so a new sRGB type needs its pair here.
constexpr Twin SRGBTwins[] = {
    {IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8A8},   {IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8},
    {IMAGE_L8_SRGB, IMAGE_L8},               {IMAGE_L8A8_SRGB, IMAGE_L8A8},
    {IMAGE_F32_3_SRGB, IMAGE_F32_3},         {IMAGE_F32_4_SRGB, IMAGE_F32_4},
    {IMAGE_BC1_SRGB, IMAGE_BC1},             {IMAGE_BC2_SRGB, IMAGE_BC2},
    {IMAGE_BC3_SRGB, IMAGE_BC3},             {IMAGE_BC7_SRGB, IMAGE_BC7},
    {IMAGE_ETC2_RGB_SRGB, IMAGE_ETC2_RGB},   {IMAGE_ETC2_RGBA1_SRGB, IMAGE_ETC2_RGBA1},
    {IMAGE_ETC2_RGBA_SRGB, IMAGE_ETC2_RGBA}, {IMAGE_PVRTC1_2_SRGB, IMAGE_PVRTC1_2},
    {IMAGE_PVRTC1_4_SRGB, IMAGE_PVRTC1_4},   {IMAGE_ASTC_4X4_SRGB, IMAGE_ASTC_4X4},
    {IMAGE_ASTC_5X4_SRGB, IMAGE_ASTC_5X4},   {IMAGE_ASTC_5X5_SRGB, IMAGE_ASTC_5X5},
    {IMAGE_ASTC_6X5_SRGB, IMAGE_ASTC_6X5},   {IMAGE_ASTC_6X6_SRGB, IMAGE_ASTC_6X6},
    {IMAGE_ASTC_8X5_SRGB, IMAGE_ASTC_8X5},   {IMAGE_ASTC_8X6_SRGB, IMAGE_ASTC_8X6},
    {IMAGE_ASTC_8X8_SRGB, IMAGE_ASTC_8X8},   {IMAGE_B8G8R8A8_SRGB, IMAGE_B8G8R8A8},
    {IMAGE_B8G8R8_SRGB, IMAGE_B8G8R8},
};

// Matches either column, so the callers must compare with `srgb` to learn which side they hold.
// The pointer goes into the constant table and stays valid; null means no twin.
const Twin* FindTwin(int type) {
  for (const Twin& t : SRGBTwins)
    if (t.srgb == type || t.linear == type) return &t;
  return nullptr;
}

}  // namespace

bool IsSRGB(int type) {
  const Twin* t = FindTwin(type);
  return t && t->srgb == type;
}

// Linear types and types without a twin come back unchanged, so it can be applied twice without
// harm.
ImageType ImageTypeExcludeSRGB(int type) {
  const Twin* t = FindTwin(type);
  return t ? t->linear : ImageType(type);
}

// Its own inverse: R8G8B8A8_SRGB gives R8G8B8A8, and a second call gives the first type again.
ImageType ImageTypeToggleSRGB(int type) {
  const Twin* t = FindTwin(type);
  if (!t) return ImageType(type);
  return t->srgb == type ? t->linear : t->srgb;
}

// The type a block format is decoded to, keeping channels and sign. ASTC becomes half floats for
// the sRGB types too, so there the result is linear, unlike BC7_SRGB, which gives R8G8B8A8_SRGB.
// Types that are not compressed come back as they are.
ImageType ImageTypeUncompressed(int type) {
  if (IsASTC(type)) return IMAGE_F16_4;
  switch (type) {
    case IMAGE_BC1: case IMAGE_ETC2_RGB: case IMAGE_ETC1: return IMAGE_R8G8B8;
    case IMAGE_BC1_SRGB: case IMAGE_ETC2_RGB_SRGB: return IMAGE_R8G8B8_SRGB;
    case IMAGE_BC2: case IMAGE_BC3: case IMAGE_BC7: case IMAGE_ETC2_RGBA1: case IMAGE_ETC2_RGBA:
    case IMAGE_PVRTC1_2: case IMAGE_PVRTC1_4:
      return IMAGE_R8G8B8A8;
    case IMAGE_BC2_SRGB: case IMAGE_BC3_SRGB: case IMAGE_BC7_SRGB: case IMAGE_ETC2_RGBA1_SRGB:
    case IMAGE_ETC2_RGBA_SRGB: case IMAGE_PVRTC1_2_SRGB: case IMAGE_PVRTC1_4_SRGB:
      return IMAGE_R8G8B8A8_SRGB;
    case IMAGE_BC4: case IMAGE_ETC2_R: return IMAGE_R8;
    case IMAGE_BC4_SIGN: case IMAGE_ETC2_R_SIGN: return IMAGE_R8_SIGN;
    case IMAGE_BC5: case IMAGE_ETC2_RG: return IMAGE_R8G8;
    case IMAGE_BC5_SIGN: case IMAGE_ETC2_RG_SIGN: return IMAGE_R8G8_SIGN;
    case IMAGE_BC6: return IMAGE_F16_3;
    default: return ImageType(type);
  }
}

// One step down a chain of substitutes that must end in IMAGE_NONE, because ImageTypeForMode
// follows it until then: a cycle would hang it. R11G11B10F goes to F16_3, F16_4, R8G8B8A8, then
// NONE; BC1_SRGB goes to R8G8B8_SRGB, R8G8B8A8_SRGB, then NONE.
ImageType ImageTypeOnFail(int type) {
  switch (type) {
    case IMAGE_NONE: case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: return IMAGE_NONE;
    case IMAGE_R8G8B8_SRGB: case IMAGE_L8_SRGB: case IMAGE_L8A8_SRGB: case IMAGE_B8G8R8A8_SRGB:
    case IMAGE_B8G8R8_SRGB:
      return IMAGE_R8G8B8A8_SRGB;
    case IMAGE_F16_3: return IMAGE_F16_4;
    case IMAGE_F32_3_SRGB: return IMAGE_F32_3;
    case IMAGE_F32_4_SRGB: return IMAGE_F32_4;
    case IMAGE_R11G11B10F: return IMAGE_F16_3;
    default: break;
  }
  // The range test comes first, so that numbers past the table are not used as an index; they fall
  // to R8G8B8A8.
  if (type < IMAGE_TYPE_NUM && ImageTypes[type].compressed) return ImageTypeUncompressed(type);
  return IMAGE_R8G8B8A8;
}

// The bits a type must have for a mode. Modes not listed need 0, which any type meets.
uint8_t ImageModeUsage(int mode) {
  switch (mode) {
    case IMAGE_2D: return IMAGE_USAGE_2D;
    case IMAGE_3D: return IMAGE_USAGE_3D;
    case IMAGE_CUBE: return IMAGE_USAGE_CUBE;
    case IMAGE_RT: return IMAGE_USAGE_2D | IMAGE_USAGE_RT;
    case IMAGE_RT_CUBE: return IMAGE_USAGE_CUBE | IMAGE_USAGE_RT;
    case IMAGE_DS: case IMAGE_SHADOW_MAP: return IMAGE_USAGE_2D | IMAGE_USAGE_DS;
    default: return 0;
  }
}

// Software images, modes from IMAGE_NO_GPU on and an unfilled usage column take the type as it is,
// with out-of-range numbers replaced. Otherwise the first type of the fallback chain with the full
// set of needed bits wins; IMAGE_NONE means that none fits.
ImageType ImageTypeForMode(int type, int mode) {
  if (IsSoft(mode) || mode >= IMAGE_NO_GPU || !ImageUsageKnown)
    return type < IMAGE_TYPE_NUM ? ImageType(type) : ImageTypeOnFail(type);
  uint8_t need = ImageModeUsage(mode);
  int t = type < IMAGE_TYPE_NUM ? type : ImageTypeOnFail(type);
  // Compared with `need` as a whole: a render target wants both the 2D and the RT bit, and one of
  // them is not enough.
  for (; t != IMAGE_NONE; t = ImageTypeOnFail(t))
    if ((ImageTypes[t].usage & need) == need) return ImageType(t);
  return IMAGE_NONE;
}

// Whether a lock already held covers a further request. A read lock admits no writing and a write
// or append lock admits no reading; the other modes accept whatever comes.
bool LockModeCompatible(int current, int next) {
  switch (current) {
    case LOCK_READ: return next == LOCK_READ;
    case LOCK_WRITE: case LOCK_APPEND: return next == LOCK_WRITE || next == LOCK_APPEND;
    default: return true;
  }
}

// True when values are copied without gamma conversion. Equal sRGB state needs none, and a single
// flag settles the rest. With both flags or neither, precision decides: R8G8B8A8_SRGB to R8G8B8A8
// (0 and 0) keeps its bytes, while R8G8B8A8_SRGB to F32_4 (0 and 4) is converted.
bool IgnoreGamma(uint32_t flags, int src_type, int dest_type) {
  if (IsSRGB(src_type) == IsSRGB(dest_type)) return true;
  bool ignore = flags & IC_IGNORE_GAMMA, convert = flags & IC_CONVERT_GAMMA;
  if (ignore != convert) return ignore;
  return ImageTI(src_type).precision == 0 && ImageTI(dest_type).precision == 0;
}

bool ImageTypesEqual(int a, int b, bool ignore_srgb) {
  return ignore_srgb ? ImageTypeExcludeSRGB(a) == ImageTypeExcludeSRGB(b) : a == b;
}

bool CanDoRawCopy(const Image& src, const Image& dest, bool ignore_srgb) {
  int st = src.type, sh = src.hwType, dt = dest.type, dh = dest.hwType;
  if (ignore_srgb) {
    st = ImageTypeExcludeSRGB(st);
    sh = ImageTypeExcludeSRGB(sh);
    dt = ImageTypeExcludeSRGB(dt);
    dh = ImageTypeExcludeSRGB(dh);
  }
  // Equal hardware types are not enough. With both held as R8G8B8A8, a source of logical type
  // R8G8B8A8 and a target of logical R8G8B8 are refused: raw bytes would carry an alpha that the
  // target's type does not have.
  return sh == dh && (dt == sh || dt == st);
}

// One channel suffices only between equal one-channel types. L8 to L8 gives false; L8 to R8 gives
// true, as the same byte means different channels.
bool NeedMultiChannel(int src_type, int dest_type) {
  return src_type != dest_type || ImageTI(src_type).channels > 1;
}

// BC1 to BC5 depend on no hook, so they reach the last line along with the uncompressed types.
bool CompressionAvailable(int type) {
  if (IsASTC(type)) return CompressASTCHook != nullptr;
  if (IsETC(type)) return CompressETCHook != nullptr;
  if (IsPVRTC(type)) return CompressPVRTCHook != nullptr;
  if (type == IMAGE_BC6 || type == IMAGE_BC7 || type == IMAGE_BC7_SRGB) return CompressBC67Hook != nullptr;
  return true;
}

// --- Sizes ---
namespace {

// x >> m, at least 1; shifts past the width of int give 1.
int MipDim(int x, int m) {
  // Shifting an int by 32 or more is undefined, and 31 already leaves nothing of a positive size.
  if (m >= 31) return 1;
  x >>= m;
  return x < 1 ? 1 : x;
}

struct MipBlocks {
  int x, y;  // blocks per row, rows of blocks
};

// The basis of the size functions. Counts are rounded up: a BC1 image 100 wide has 100 >> 3 = 12
// pixels at mip 3, so (12 - 1) / 4 + 1 = 3 blocks. For uncompressed types a block is one pixel.
MipBlocks Blocks(int w, int h, int m, int type) {
  const ImageTypeDesc& d = ImageTI(type);
  // IMAGE_NONE and the empty table slot have no block size; they give no blocks and therefore 0
  // bytes, and the divisions below are not reached.
  if (!d.blockWidth || !d.blockHeight) return {0, 0};
  if (IsPVRTC(type)) {
    // PVRTC is laid out as a square with a power-of-two side taken from the larger dimension: 100
    // x 60 becomes 128 x 128, for PVRTC1_2 16 x 32 blocks. Small mips keep at least 2 x 2 blocks.
    uint32_t n = CeilPow2(uint32_t(w > h ? (w > 1 ? w : 1) : (h > 1 ? h : 1)));
    // The shift is guarded as in MipDim, and the limit of 2^30 keeps the unsigned side within int.
    int x = m >= 32 ? 1 : int((n >> m) > (1u << 30) ? (1u << 30) : (n >> m));
    if (x < 1) x = 1;
    int bx = (x - 1) / d.blockWidth + 1, by = (x - 1) / d.blockHeight + 1;
    return {bx < 2 ? 2 : bx, by < 2 ? 2 : by};
  }
  int x = MipDim(w, m), y = MipDim(h, m);
  return {d.blockWidth >= 2 ? (x - 1) / d.blockWidth + 1 : x, d.blockHeight >= 2 ? (y - 1) / d.blockHeight + 1 : y};
}

}  // namespace

// The width the stored blocks cover, which may exceed the mip's own: BC1 at width 10 takes 3
// blocks, so 12 pixels. The height is needed as well, since PVRTC's square depends on both sides.
int PaddedWidth(int w, int h, int m, int type) {
  const ImageTypeDesc& d = ImageTI(type);
  if (d.blockWidth >= 2 || IsPVRTC(type)) return Blocks(w, h, m, type).x * d.blockWidth;
  return MipDim(w, m);
}

int PaddedHeight(int w, int h, int m, int type) {
  const ImageTypeDesc& d = ImageTI(type);
  if (d.blockHeight >= 2 || IsPVRTC(type)) return Blocks(w, h, m, type).y * d.blockHeight;
  return MipDim(h, m);
}

// Bytes of one row of blocks, not of pixels: BC1 at width 10 gives 3 * 8 = 24 for four pixel rows.
// No padding for alignment is added.
int ImagePitch(int w, int h, int m, int type) {
  return int(uint32_t(Blocks(w, h, m, type).x) * ImageTI(type).blockBytes);
}
int ImageBlocksY(int w, int h, int m, int type) { return Blocks(w, h, m, type).y; }

namespace {
// Two counts near 2^31 times 16 bytes already pass 64 bits, so the product is formed in 128.
unsigned __int128 MipSize128(int w, int h, int d, int m, int type) {
  MipBlocks b = Blocks(w, h, m, type);
  return (unsigned __int128)(uint32_t(b.x)) * ImageTI(type).blockBytes * uint32_t(b.y) * uint32_t(MipDim(d, m));
}
uint64_t MipSize64(int w, int h, int d, int m, int type) { return uint64_t(MipSize128(w, h, d, m, type)); }
}  // namespace

// The 32-bit forms wrap silently; callers that must see overflow use ImageSize64.
int ImageMipSize(int w, int h, int d, int m, int type) { return int(uint32_t(MipSize64(w, h, d, m, type))); }

// Mips are stored smallest first, and the faces of the smaller ones all come before mip m. For one
// face of 4 x 4 R8G8B8A8 with 3 mips of 64, 16 and 4 bytes, mip 2 starts at 0, mip 1 at 4 and mip
// 0 at 20.
int ImageMipOffset(int w, int h, int d, int type, int mode, int mips, int m) {
  uint64_t sum = 0;
  for (int i = m + 1; i < mips; i++) sum += MipSize64(w, h, d, i, type);
  return int(uint32_t(ImageFaces(mode) * sum));
}

uint32_t ImageSize(int w, int h, int d, int type, int mode, int mips, int samples) {
  unsigned __int128 sum = 0;
  for (int i = 0; i < mips; i++) sum += MipSize128(w, h, d, i, type);
  // A negative sample count gives size 0, as it does in ImageSize64.
  return uint32_t(sum * unsigned(ImageFaces(mode)) * unsigned(samples < 0 ? 0 : samples));
}

// Saturates at the largest value, so that no size wraps under a limit.
uint64_t ImageSize64(int w, int h, int d, int type, int mode, int mips, int samples) {
  unsigned __int128 sum = 0;
  for (int i = 0; i < mips; i++) sum += MipSize128(w, h, d, i, type);
  sum *= unsigned(ImageFaces(mode)) * unsigned(samples < 0 ? 0 : samples);
  // The comparison is made while the sum is still 128 bits wide; after narrowing, an oversized
  // image could look small.
  return sum > ~uint64_t(0) ? ~uint64_t(0) : uint64_t(sum);
}

// Halves the largest side until it is gone: 100 x 60 counts 100, 50, 25, 12, 6, 3 and 1, so 7
// levels. Sizes of 0 or less give 0.
int TotalMipMaps(int w, int h, int d) {
  int s = w > h ? w : h;
  if (d > s) s = d;
  int n = 0;
  for (; s > 0; s >>= 1) n++;
  return n;
}

}  // namespace OV
