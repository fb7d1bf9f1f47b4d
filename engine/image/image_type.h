// Image types (pixel formats) and modes: the type table, the relations between
// types (sRGB twins, decoded types, fallbacks), the usage bits the GPU fills in,
// and the size arithmetic that lays mip levels out in memory.
//
// Map: enumerations | the type table | type and mode queries | sizes
#pragma once
#include <cstdint>

namespace OV {

class Image;

// --- Enumerations ---
enum ImageType : uint8_t {
  IMAGE_NONE = 0,
  IMAGE_R8G8B8A8 = 1,
  IMAGE_R8G8B8A8_SRGB = 2,
  IMAGE_R8G8B8A8_SIGN = 3,
  IMAGE_R8G8B8 = 4,
  IMAGE_R8G8B8_SRGB = 5,
  IMAGE_R8G8 = 6,
  IMAGE_R8G8_SIGN = 7,
  IMAGE_R8 = 8,
  IMAGE_R8_SIGN = 9,
  IMAGE_R10G10B10A2 = 10,
  IMAGE_A8 = 11,
  IMAGE_L8 = 12,
  IMAGE_L8_SRGB = 13,
  IMAGE_L8A8 = 14,
  IMAGE_L8A8_SRGB = 15,
  IMAGE_I8 = 16,
  IMAGE_I16 = 17,
  IMAGE_I24 = 18,
  IMAGE_I32 = 19,
  IMAGE_F16 = 20,
  IMAGE_F32 = 21,
  IMAGE_F16_2 = 22,
  IMAGE_F32_2 = 23,
  IMAGE_F16_3 = 24,
  IMAGE_F32_3 = 25,
  IMAGE_F16_4 = 26,
  IMAGE_F32_4 = 27,
  IMAGE_F32_3_SRGB = 28,
  IMAGE_F32_4_SRGB = 29,
  IMAGE_BC1 = 30,
  IMAGE_BC1_SRGB = 31,
  IMAGE_BC2 = 32,
  IMAGE_BC2_SRGB = 33,
  IMAGE_BC3 = 34,
  IMAGE_BC3_SRGB = 35,
  IMAGE_BC4 = 36,
  IMAGE_BC4_SIGN = 37,
  IMAGE_BC5 = 38,
  IMAGE_BC5_SIGN = 39,
  IMAGE_BC6 = 40,
  IMAGE_BC7 = 41,
  IMAGE_BC7_SRGB = 42,
  IMAGE_ETC2_R = 43,
  IMAGE_ETC2_R_SIGN = 44,
  IMAGE_ETC2_RG = 45,
  IMAGE_ETC2_RG_SIGN = 46,
  IMAGE_ETC2_RGB = 47,
  IMAGE_ETC2_RGB_SRGB = 48,
  IMAGE_ETC2_RGBA1 = 49,
  IMAGE_ETC2_RGBA1_SRGB = 50,
  IMAGE_ETC2_RGBA = 51,
  IMAGE_ETC2_RGBA_SRGB = 52,
  IMAGE_PVRTC1_2 = 53,
  IMAGE_PVRTC1_2_SRGB = 54,
  IMAGE_PVRTC1_4 = 55,
  IMAGE_PVRTC1_4_SRGB = 56,
  IMAGE_ASTC_4X4 = 57,
  IMAGE_ASTC_4X4_SRGB = 58,
  IMAGE_ASTC_5X4 = 59,
  IMAGE_ASTC_5X4_SRGB = 60,
  IMAGE_ASTC_5X5 = 61,
  IMAGE_ASTC_5X5_SRGB = 62,
  IMAGE_ASTC_6X5 = 63,
  IMAGE_ASTC_6X5_SRGB = 64,
  IMAGE_ASTC_6X6 = 65,
  IMAGE_ASTC_6X6_SRGB = 66,
  IMAGE_ASTC_8X5 = 67,
  IMAGE_ASTC_8X5_SRGB = 68,
  IMAGE_ASTC_8X6 = 69,
  IMAGE_ASTC_8X6_SRGB = 70,
  IMAGE_ASTC_8X8 = 71,
  IMAGE_ASTC_8X8_SRGB = 72,
  IMAGE_UNUSED_73 = 73,
  IMAGE_B8G8R8A8 = 74,
  IMAGE_B8G8R8A8_SRGB = 75,
  IMAGE_B8G8R8 = 76,
  IMAGE_B8G8R8_SRGB = 77,
  IMAGE_B5G6R5 = 78,
  IMAGE_B5G5R5A1 = 79,
  IMAGE_B4G4R4A4 = 80,
  IMAGE_D16 = 81,
  IMAGE_D24X8 = 82,
  IMAGE_D24S8 = 83,
  IMAGE_D32 = 84,
  IMAGE_D32S8X24 = 85,
  IMAGE_ETC1 = 86,
  IMAGE_R11G11B10F = 87,
  IMAGE_R9G9B9E5F = 88,
  IMAGE_TYPE_NUM = 89,
};

enum ImageMode : uint8_t {
  IMAGE_2D = 0,
  IMAGE_3D = 1,
  IMAGE_CUBE = 2,
  IMAGE_SOFT = 3,
  IMAGE_SOFT_CUBE = 4,
  IMAGE_RT = 5,
  IMAGE_RT_CUBE = 6,
  IMAGE_DS = 7,
  IMAGE_SHADOW_MAP = 8,
  IMAGE_NO_GPU = 9,
};

enum LockMode : uint8_t {
  LOCK_NONE = 0,
  LOCK_READ = 1,
  LOCK_WRITE = 2,
  LOCK_READ_WRITE = 3,
  LOCK_APPEND = 4,
};

// Usage bits of the type table's usage column.
enum ImageUsage : uint8_t {
  IMAGE_USAGE_2D = 2,
  IMAGE_USAGE_3D = 4,
  IMAGE_USAGE_CUBE = 8,
  IMAGE_USAGE_RT = 16,
  IMAGE_USAGE_DS = 32,
  IMAGE_USAGE_MS = 64,
};

// Copy flags shared by Image::copy and the copy context.
enum ImageCopyFlag : uint32_t {
  IC_WRAP = 1,
  IC_ALPHA_WEIGHT = 2,
  IC_ALIGN_CORNERS = 4,
  IC_EXACT_TYPE = 8,
  IC_CONVERT_GAMMA = 16,
  IC_IGNORE_GAMMA = 32,
  IC_BLUR_CUBE_MIPS = 64,
  IC_PURE_ALPHA_WEIGHT = 128,
};

// --- The type table ---
struct ImageTypeDesc {
  const char* name;  // null for value 73
  uint8_t compressed, highPrecision, bytesPerPixel, bitsPerPixel;
  uint8_t r, g, b, a, depth, stencil, channels;
  uint8_t blockWidth, blockHeight, blockBytes, precision;
  uint8_t usage;  // ImageUsage bits; zero until FillImageUsage
  int32_t vulkanFormat;
};

extern ImageTypeDesc ImageTypes[IMAGE_TYPE_NUM];
// Set once the device has filled the usage column; until then no usage is checked.
extern bool ImageUsageKnown;

inline const ImageTypeDesc& ImageTI(int type) {
  return ImageTypes[unsigned(type) < IMAGE_TYPE_NUM ? type : IMAGE_NONE];
}

// The device's usage rule: 0 for a type it has no format for, 10 (2D and cube)
// for block types, 34 (2D and depth-stencil) for depth types, 30 otherwise.
// has_format null means every type with a Vulkan format. Sets ImageUsageKnown.
void FillImageUsage(bool (*has_format)(ImageType type) = nullptr);
void ResetImageUsage();  // back to the state before the device started (tests)

// --- Type and mode queries ---
bool IsSRGB(int type);
ImageType ImageTypeExcludeSRGB(int type);
ImageType ImageTypeToggleSRGB(int type);
ImageType ImageTypeUncompressed(int type);
ImageType ImageTypeOnFail(int type);
ImageType ImageTypeForMode(int type, int mode);
inline ImageType ImageTypeSrgbTwin(int type) { return ImageTypeToggleSRGB(type); }
inline ImageType ImageTypeLinear(int type) { return ImageTypeExcludeSRGB(type); }

inline bool IsSoft(int mode) { return mode == IMAGE_SOFT || mode == IMAGE_SOFT_CUBE; }
inline bool IsHW(int mode) { return !IsSoft(mode); }
inline bool IsCube(int mode) { return mode == IMAGE_CUBE || mode == IMAGE_SOFT_CUBE || mode == IMAGE_RT_CUBE; }
inline ImageMode AsSoft(int mode) { return IsCube(mode) ? IMAGE_SOFT_CUBE : IMAGE_SOFT; }
inline int ImageFaces(int mode) { return IsCube(mode) ? 6 : 1; }
uint8_t ImageModeUsage(int mode);  // the usage bits a mode requires (0 for none)

inline bool IsBC(int type) { return type >= IMAGE_BC1 && type <= IMAGE_BC7_SRGB; }
inline bool IsETC(int type) { return (type >= IMAGE_ETC2_R && type <= IMAGE_ETC2_RGBA_SRGB) || type == IMAGE_ETC1; }
inline bool IsPVRTC(int type) { return type >= IMAGE_PVRTC1_2 && type <= IMAGE_PVRTC1_4_SRGB; }
inline bool IsASTC(int type) { return type >= IMAGE_ASTC_4X4 && type <= IMAGE_ASTC_8X8_SRGB; }
inline bool IsDepth(int type) { return type >= IMAGE_D16 && type <= IMAGE_D32S8X24; }

bool LockModeCompatible(int current, int next);
bool IgnoreGamma(uint32_t flags, int src_type, int dest_type);
bool ImageTypesEqual(int a, int b, bool ignore_srgb);
bool CanDoRawCopy(const Image& src, const Image& dest, bool ignore_srgb);
bool NeedMultiChannel(int src_type, int dest_type);

// Encoders that other libraries register; none is set here, so those families
// cannot be encoded until one is.
using ImageEncodeHook = bool (*)(const Image& src, Image& dest);
extern ImageEncodeHook CompressASTCHook, CompressETCHook, CompressPVRTCHook, CompressBC67Hook;
bool CompressionAvailable(int type);

// --- Sizes (m is a mip level, 0 the largest) ---
int PaddedWidth(int w, int h, int m, int type);
int PaddedHeight(int w, int h, int m, int type);
int ImagePitch(int w, int h, int m, int type);
int ImageBlocksY(int w, int h, int m, int type);
inline int ImageRows(int w, int h, int m, int type) { return ImageBlocksY(w, h, m, type); }
int ImageMipSize(int w, int h, int d, int m, int type);
int ImageMipOffset(int w, int h, int d, int type, int mode, int mips, int m);
uint32_t ImageSize(int w, int h, int d, int type, int mode, int mips, int samples = 1);
uint64_t ImageSize64(int w, int h, int d, int type, int mode, int mips, int samples = 1);
int TotalMipMaps(int w, int h, int d = 1);

}  // namespace OV
