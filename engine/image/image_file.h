// The image file readers' shared pieces: magics, the header, the old type
// numbers and the state of a version 2 load.
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/image/image_data.h"

namespace OV {

class File;
class Str;

inline constexpr uint32_t ImageFileMagic = 0x00474D49;  // "IMG\0"
inline constexpr uint32_t GfxFileMagic = 0x00584647;    // "GFX\0"

struct ImageHeader {
  int32_t x = 0, y = 0, z = 0;
  int32_t mips = 0;
  uint8_t type = 0, mode = 0;
};
bool ReadImageHeader(File& f, ImageHeader& h);  // the 15 bytes after the version

// An "IMG" body (after the magic) for its data: without a device, a 2D image
// stored for the GPU is read soft, its texels as stored, so that programs
// without a display (tools, measuring) still read the files the GPU draws.
// With a device, or for any other image, Image::loadIMG.
bool LoadIMGData(Image& image, File& f);

ImageType ImageTypeFromV0(int old_type);  // 48 or more: no type
bool ImageTypeKnown(int type);           // a row of the table with a name
ImageType GfxTypeFromOld(int version, int old_type);  // the three old tables of GFX files
// Bytes of mip m of all faces in a file of base size (x, y, z); saturates.
uint64_t StoredMipBytes(int x, int y, int z, int m, int type, int faces);
// The largest axis an engine image file may state: beyond it a row's bytes
// no longer fit the sizes the layouts are worked out in.
inline constexpr int ImageFileMaxAxis = 1 << 16;
inline bool ImageFileAxesFit(int x, int y, int z) {
  return x >= 1 && y >= 1 && z >= 1 && x <= ImageFileMaxAxis && y <= ImageFileMaxAxis && z <= ImageFileMaxAxis;
}

// What loads by name ask of the texture budget: the mips to leave out of an
// image (a reload's reduction and a stand-in's), and word that a load
// finished. Bound to the budget (tex_budget.cpp); tests may swap an entry and
// restore it.
struct ImageBudgetHooks {
  int (*reduction)(const Image& image, const Str& name, const ImageHeader& header) = nullptr;
  void (*loaded)(Image& image, const Str& name, bool ok) = nullptr;
};
extern ImageBudgetHooks ImageBudget;

// The working state of a version 2 load.
struct ImageLoader {
  Image& image;
  File& f;
  ImageHeader header;
  const Str* name;
  bool allowStream;
  int facesFile = 1, W = 0, H = 0;
  uint64_t mipBytes[32] = {}, offset[32] = {};
  int64_t dataStart = 0, dataEnd = 0;

  ImageLoader(Image& image, File& f, const ImageHeader& h, const Str* name, bool allow_stream);
  bool load();
  // How many of the j mips from stored mip skip on to read now (j: no streaming).
  int streamedMips(int j, int skip);
  bool readFileMip(Image& temp, int m);
  bool readMip(int m, int device, const MipLayout& dest, int faces_dest, uint8_t* out);
};

}  // namespace OV
