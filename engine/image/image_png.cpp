// PNG through libpng: reading into soft 2D images of the plain 8- and 16-bit
// types, and writing any image (converted to a type PNG can hold). The File is
// read and written through callbacks; library errors jump back here.
//
// Map: shared | reading | writing
#include <png.h>

#include <climits>
#include <csetjmp>

#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/file/file_system.h"
#include "engine/image/image.h"
#include "engine/image/image_cube.h"
#include "engine/memory/memt.h"

namespace OV {

// --- Shared ---
namespace {

using RowTable = Memt<png_bytep, 8192>;

// Rows of the locked mip 0 (first depth slice).
void FillRows(RowTable& rows, const Image& img) {
  rows.setNum(img.lh());
  for (int y = 0; y < img.lh(); y++) rows[y] = img.lockData + int64_t(y) * img.pitch;
}

// Files larger than this in one ancillary chunk are refused (libpng's cap on
// what it allocates for a chunk).
constexpr png_alloc_size_t MaxChunkBytes = 8 << 20;

}  // namespace

// --- Reading ---
namespace {

void PngRead(png_structp png, png_bytep data, size_t n) {
  File* f = static_cast<File*>(png_get_io_ptr(png));
  if (n > size_t(INT_MAX) || !f->get(data, int(n))) png_error(png, "Read Error");
}

// Palette rows are read as one index byte per pixel at the start of each image
// row and expanded in place from the right, so that an index past the palette
// is refused (the library's own expansion would read it as black).
bool ExpandPalette(png_structp png, png_infop info, Image& img) {
  png_colorp palette = nullptr;
  int entries = 0;
  if (!png_get_PLTE(png, info, &palette, &entries)) return false;
  png_bytep alpha = nullptr;
  int alphas = 0;
  png_get_tRNS(png, info, &alpha, &alphas, nullptr);
  int bpp = img.bytesPerPixel;
  for (int y = 0; y < img.h(); y++) {
    uint8_t* row = img.lockData + int64_t(y) * img.pitch;
    for (int x = img.w() - 1; x >= 0; x--) {
      int i = row[x];
      if (i >= entries) return false;
      uint8_t* out = row + x * bpp;
      if (bpp == 4) out[3] = i < alphas ? alpha[i] : 255;
      out[0] = palette[i].red, out[1] = palette[i].green, out[2] = palette[i].blue;
    }
  }
  return true;
}

// Everything after the error jump is armed. Holds no objects with destructors:
// a library error leaves through longjmp.
bool PngDecode(png_structp png, png_infop info, Image& img, RowTable& rows, const ImageSizeCap& cap) {
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
  if (!cap.allows(w, h)) return false;
  // Deflate makes at most 1032 bytes of each byte it reads: rows the rest of
  // the file cannot hold are refused before the picture is made.
  const File* file = static_cast<const File*>(png_get_io_ptr(png));
  uint64_t stored = uint64_t(h) * (uint64_t(png_get_rowbytes(png, info)) + 1);
  if (stored > (uint64_t(file->left() > 0 ? file->left() : 0) + 1) * 1032) return false;

  bool grey = color == PNG_COLOR_TYPE_GRAY;
  if (!grey && depth == 16) png_set_strip_16(png);
  if (grey && depth == 16) png_set_swap(png);
  bool palette = color == PNG_COLOR_TYPE_PALETTE;
  bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
  if (palette) {
    if (depth < 8) png_set_packing(png);
  } else {
    if (depth < 8) png_set_expand(png);
    if (trns) png_set_expand(png);
  }

  bool linear = false;
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma)) {
    float g = float(gamma);
    linear = g >= 1.0f - 1.0f / 32768 && g <= 1.0f + 1.0f / 32768;
  }

  png_read_update_info(png, info);
  png_get_IHDR(png, info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
  int channels = png_get_channels(png, info);

  int type = IMAGE_NONE;
  if (palette && channels == 1 && depth == 8)
    type = trns ? (linear ? IMAGE_R8G8B8A8 : IMAGE_R8G8B8A8_SRGB) : (linear ? IMAGE_R8G8B8 : IMAGE_R8G8B8_SRGB);
  else if (color == PNG_COLOR_TYPE_GRAY && channels == 1 && depth == 8) type = linear ? IMAGE_L8 : IMAGE_L8_SRGB;
  else if (color == PNG_COLOR_TYPE_GRAY && channels == 1 && depth == 16) type = IMAGE_I16;
  else if (color == PNG_COLOR_TYPE_RGB && channels == 3 && depth == 8) type = linear ? IMAGE_R8G8B8 : IMAGE_R8G8B8_SRGB;
  else if (color == PNG_COLOR_TYPE_GRAY_ALPHA && channels == 2 && depth == 8) type = linear ? IMAGE_L8A8 : IMAGE_L8A8_SRGB;
  else if (color == PNG_COLOR_TYPE_RGB_ALPHA && channels == 4 && depth == 8)
    type = linear ? IMAGE_R8G8B8A8 : IMAGE_R8G8B8A8_SRGB;
  if (type == IMAGE_NONE) return false;
  if (!img.create(int(w), int(h), 1, type, IMAGE_SOFT, 1, false)) return false;
  // A transform could change the row size behind our back; the rows must fit.
  if (png_get_rowbytes(png, info) > img.pitch) return false;

  FillRows(rows, img);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return !palette || ExpandPalette(png, info, img);
}

bool PngDecodeGuarded(png_structp png, png_infop info, Image& img, RowTable& rows, const ImageSizeCap& cap) {
  if (setjmp(png_jmpbuf(png))) return false;
  return PngDecode(png, info, img, rows, cap);
}

}  // namespace

bool Image::importPNG(File& f, const ImageSizeCap& cap) {
  del();
  uint8_t sig[8];
  if (!f.get(sig, 8) || png_sig_cmp(sig, 0, 8)) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  RowTable rows;
  bool decoded = false;
  if (info) {
    png_set_user_limits(png, png_uint_32(cap.maxX < 16384 ? cap.maxX : 16384),
                        png_uint_32(cap.maxY < 16384 ? cap.maxY : 16384));
    png_set_chunk_malloc_max(png, MaxChunkBytes);
    png_set_benign_errors(png, 0);  // a palette index past the palette is an error
    png_set_read_fn(png, &f, PngRead);
    decoded = PngDecodeGuarded(png, info, *this, rows, cap);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  bool ok = decoded && f.ok;
  if (!ok) del();
  return ok;
}

bool Image::importPNG(const Str& name, const ImageSizeCap& cap) {
  File f;
  if (!f.openRead(name)) {
    del();
    return false;
  }
  return importPNG(f, cap);
}

// --- Writing ---
namespace {

void PngWrite(png_structp png, png_bytep data, size_t n) {
  File* f = static_cast<File*>(png_get_io_ptr(png));
  if (n > size_t(INT_MAX) || !f->put(data, int(n))) png_error(png, "Write Error");
}

struct PngLayout {
  int color, depth;
  int convertTo;  // IMAGE_NONE: written as it is
};

PngLayout LayoutFor(int hw_type) {
  switch (hw_type) {
    case IMAGE_A8: case IMAGE_L8: case IMAGE_L8_SRGB: return {PNG_COLOR_TYPE_GRAY, 8, IMAGE_NONE};
    case IMAGE_L8A8: case IMAGE_L8A8_SRGB: return {PNG_COLOR_TYPE_GRAY_ALPHA, 8, IMAGE_NONE};
    case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: return {PNG_COLOR_TYPE_RGB, 8, IMAGE_NONE};
    case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: return {PNG_COLOR_TYPE_RGB_ALPHA, 8, IMAGE_NONE};
    case IMAGE_I16: return {PNG_COLOR_TYPE_GRAY, 16, IMAGE_NONE};
    case IMAGE_I24: case IMAGE_I32: case IMAGE_F16: case IMAGE_F32: return {PNG_COLOR_TYPE_GRAY, 16, IMAGE_I16};
    default: return {PNG_COLOR_TYPE_RGB_ALPHA, 8, IMAGE_R8G8B8A8_SRGB};
  }
}

int CompressionLevel(float compression) {
  int level = int(compression * 9 + 0.5f);
  return level < 0 ? 0 : level > 9 ? 9 : level;
}

bool PngEncode(png_structp png, png_infop info, const Image& img, const PngLayout& layout, float compression,
               RowTable& rows) {
  if (compression >= 0) png_set_compression_level(png, CompressionLevel(compression));
  png_set_IHDR(png, info, png_uint_32(img.w()), png_uint_32(img.h()), layout.depth, layout.color,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!IsSRGB(img.type)) png_set_gAMA(png, info, 1.0);
  png_write_info(png, info);
  if (layout.depth == 16) png_set_swap(png);
  FillRows(rows, img);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  return true;
}

// The error jump in a frame of its own: nothing here changes after setjmp.
bool PngEncodeGuarded(png_structp png, png_infop info, const Image& img, const PngLayout& layout, float compression,
                      RowTable& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  return PngEncode(png, info, img, layout, compression, rows);
}

}  // namespace

bool Image::exportPNG(File& f, float compression) const {
  if (type == IMAGE_NONE) return false;
  Image strip, converted;
  const Image* src = this;
  if (cube()) {
    if (!CubeToStrip(strip, *this, -1)) return false;
    src = &strip;
  }
  PngLayout layout = LayoutFor(src->hwType);
  if (layout.convertTo != IMAGE_NONE || src->d() > 1 || src->mips > 1 || !src->soft()) {
    int to = layout.convertTo != IMAGE_NONE ? layout.convertTo : src->type;
    if (!src->copy(converted, -1, -1, 1, to, IMAGE_SOFT, 1)) return false;
    src = &converted;
    layout = LayoutFor(src->hwType);
  }
  if (!const_cast<Image*>(src)->lockRead()) return false;

  bool written = false;
  RowTable rows;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info) {
    png_set_write_fn(png, &f, PngWrite, nullptr);
    written = PngEncodeGuarded(png, info, *src, layout, compression, rows);
  }
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  const_cast<Image*>(src)->unlock();
  return written && f.ok;
}

bool Image::exportPNG(const Str& name, float compression) const {
  File f;
  if (!f.openWrite(name)) return false;
  if (exportPNG(f, compression) && f.flush()) return true;
  f.del();
  DeleteFile(name);
  return false;
}

}  // namespace OV
