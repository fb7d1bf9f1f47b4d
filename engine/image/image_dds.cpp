// DDS: the top level of a 2D DirectDraw Surface, uncompressed (by masks or
// float FourCCs) or DXT1-DXT5, into the wished type, mode and mip count.
// Cube maps, volumes and the DX10 header are refused; the file's own mips are
// never read (the engine rebuilds them).
#include <algorithm>
#include <cstring>

#include "engine/file/file.h"
#include "engine/image/image.h"

namespace OV {

namespace {

constexpr uint32_t FourCCFlag = 0x4, LuminanceFlag = 0x20000;
constexpr uint32_t CubeBit = 0x200, VolumeBit = 0x200000;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr uint32_t Code(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

struct MaskRow {
  int bits;
  uint32_t r, g, b, a;
  ImageType type;
};
const MaskRow MaskTypes[] = {
    {8, 0, 0, 0, 0xFF, IMAGE_A8},
    {8, 0xFF, 0, 0, 0, IMAGE_R8},
    {16, 0xFF, 0xFF00, 0, 0, IMAGE_R8G8},
    {16, 0xF00, 0xF0, 0xF, 0xF000, IMAGE_B4G4R4A4},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, IMAGE_B5G5R5A1},
    {16, 0xF800, 0x7E0, 0x1F, 0, IMAGE_B5G6R5},
    {24, 0xFF0000, 0xFF00, 0xFF, 0, IMAGE_B8G8R8_SRGB},
    {24, 0xFF, 0xFF00, 0xFF0000, 0, IMAGE_R8G8B8_SRGB},
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, IMAGE_R8G8B8A8_SRGB},
    {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, IMAGE_R10G10B10A2},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, IMAGE_B8G8R8A8_SRGB},
};

// The file's type from its pixel format (the header from offset 72); bits
// gets the bit count its rows are laid out with. IMAGE_NONE when refused.
ImageType PixelFormatType(const uint8_t* pf, int& bits) {
  uint32_t flags = U32(pf + 4), four_cc = U32(pf + 8);
  uint32_t r = U32(pf + 16), g = U32(pf + 20), b = U32(pf + 24), a = U32(pf + 28);
  bits = int(U32(pf + 12) & 0xFFFF);
  if (flags & FourCCFlag) {
    switch (four_cc) {
      case 111: bits = 16; return IMAGE_F16;
      case 112: bits = 32; return IMAGE_F16_2;
      case 113: bits = 64; return IMAGE_F16_4;
      case 114: bits = 32; return IMAGE_F32;
      case 115: bits = 64; return IMAGE_F32_2;
      case 116: bits = 128; return IMAGE_F32_4;
      case Code("DXT1"): return IMAGE_BC1_SRGB;
      case Code("DXT2"):
      case Code("DXT3"): return IMAGE_BC2_SRGB;
      case Code("DXT4"):
      case Code("DXT5"): return IMAGE_BC3_SRGB;
      case Code("DX10"): return IMAGE_NONE;
      default: break;  // the masks decide
    }
  }
  if (flags & LuminanceFlag) {
    if (bits == 16 && r == 0xFFFF && !g && !b && !a) return IMAGE_I16;
    if (bits == 16 && r == 0xFF && !g && !b && a == 0xFF00) return IMAGE_L8A8_SRGB;
    if (bits == 8 && r == 0xFF && !g && !b && !a) return IMAGE_L8_SRGB;
  }
  for (const MaskRow& m : MaskTypes)
    if (bits == m.bits && r == m.r && g == m.g && b == m.b && a == m.a) return m.type;
  return IMAGE_NONE;
}

int64_t FileRowSize(int type, int width, int bits) {
  if (width <= 0) return 0;
  int64_t blocks = (int64_t(width) + 3) / 4;
  switch (type) {
    case IMAGE_BC1: case IMAGE_BC1_SRGB: case IMAGE_BC4: case IMAGE_BC4_SIGN: return 8 * blocks;
    case IMAGE_BC2: case IMAGE_BC2_SRGB: case IMAGE_BC3: case IMAGE_BC3_SRGB: case IMAGE_BC5:
    case IMAGE_BC5_SIGN: case IMAGE_BC6: case IMAGE_BC7: case IMAGE_BC7_SRGB: return 16 * blocks;
    default: return (int64_t(width) * bits + 7) / 8;
  }
}

}  // namespace

bool Image::importDDS(File& f, int type_arg, int mode_arg, int mips_arg, const ImageSizeCap& cap) {
  if (mode_arg > 0 && mode_arg != IMAGE_SOFT) return false;  // only 2D pictures are served
  del();
  uint8_t magic[4], h[124];
  if (!f.get(magic, 4) || std::memcmp(magic, "DDS ", 4) || !f.get(h, 124)) return false;
  if (U32(h) != 124 || U32(h + 72) != 32 || (U32(h + 108) & (CubeBit | VolumeBit))) return false;
  uint32_t height = U32(h + 8), width = U32(h + 12);
  if (!cap.allows(width, height)) return false;
  int bits = 0;
  ImageType file_type = PixelFormatType(h + 72, bits);
  if (!file_type) return false;
  int w = int(width), hgt = int(height);

  int final_type = type_arg > 0 ? type_arg : file_type;
  if (final_type == IMAGE_BC1_SRGB || final_type > IMAGE_ASTC_8X8_SRGB) final_type = IMAGE_R8G8B8A8_SRGB;
  int mode = mode_arg < 0 ? IMAGE_SOFT : mode_arg;
  int mips = mips_arg < 0 ? 1 : mips_arg;

  // The rows of mip 0 must be there, and every file row must cover an image row.
  int64_t file_row = FileRowSize(file_type, w, bits);
  int64_t row = ImagePitch(w, hgt, 0, file_type), rows = ImageBlocksY(w, hgt, 0, file_type);
  if (file_row < row || f.left() < file_row * (rows - 1) + row) return false;

  bool made = final_type == file_type && create(w, hgt, 1, file_type, mode, mips, false);
  if (!made && !create(w, hgt, 1, file_type, IMAGE_SOFT, 1, false)) return false;
  if (!lock(LOCK_WRITE)) {
    del();
    return false;
  }
  // The locked mip may be laid out wider or taller than the file's rows.
  int64_t data_row = std::min<int64_t>(row, pitch);
  int locked_rows = softBlocksY(0);
  for (int y = 0; y < locked_rows; y++) {
    uint8_t* dest = lockData + int64_t(y) * pitch;
    if (y < rows) {
      f.get(dest, int(data_row));
      std::memset(dest + data_row, 0, size_t(pitch - data_row));
      if (y + 1 < rows) f.pos(f.pos() + file_row - data_row);
    } else {
      std::memset(dest, 0, pitch);
    }
  }
  unlock();
  bool ok = f.ok && updateMipMaps(FILTER_BEST, 0) && copy(*this, -1, -1, -1, final_type, mode, mips, FILTER_BEST, 0);
  if (!ok) del();
  return ok;
}

}  // namespace OV
