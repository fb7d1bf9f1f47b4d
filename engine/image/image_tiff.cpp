// TIFF through libtiff: tightly packed grey and RGB(A) pictures row by row or
// strip by strip straight into the image, everything else through the
// library's RGBA reader. The library prints nothing.
#include <tiffio.h>

#include <climits>
#include <cstring>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/memory/memt.h"

namespace OV {

namespace {

// What the callbacks share with importTIF. Offsets in a TIFF count from its own start, so startPos
// shifts them when the picture lies inside a larger File; furthest remembers how far reads went,
// for the final File position.
struct TiffFileClient {
  File* file;
  int64_t startPos;
  int64_t furthest = 0;
  void seen() {
    if (file->pos() > furthest) furthest = file->pos();
  }
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* c = static_cast<TiffFileClient*>(h);
  int got = c->file->getSome(buf, n > INT_MAX ? INT_MAX : int(n));
  c->seen();
  return got;
}
tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* c = static_cast<TiffFileClient*>(h);
  int put = c->file->putSome(buf, n > INT_MAX ? INT_MAX : int(n));
  c->seen();
  return put;
}
// With startPos 100, a SEEK_SET to 8 goes to 108 and returns 8. A target before the start of the
// picture, or one the File refuses, returns -1, libtiff's sign of failure.
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* c = static_cast<TiffFileClient*>(h);
  int64_t to = whence == SEEK_SET   ? c->startPos + int64_t(off)
               : whence == SEEK_CUR ? c->file->pos() + int64_t(off)
                                    : c->file->size() + int64_t(off);
  if (to < c->startPos || !c->file->pos(to)) return toff_t(-1);
  return toff_t(c->file->pos() - c->startPos);
}
// The File belongs to importTIF's caller, so closing the TIFF leaves it open.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) {
  auto* c = static_cast<TiffFileClient*>(h);
  return toff_t(c->file->size() - c->startPos);
}

// Picks the image type whose memory layout matches the stored samples, so rows can be copied
// without conversion. Palettes, inverted grey and other layouts give IMAGE_NONE and go to the RGBA
// reader.
int DirectType(uint16_t samples, uint16_t bits, uint16_t photometric) {
  if (samples == 4 && bits == 8 && photometric == PHOTOMETRIC_RGB) return IMAGE_R8G8B8A8_SRGB;
  if (samples == 3 && bits == 8 && photometric == PHOTOMETRIC_RGB) return IMAGE_R8G8B8_SRGB;
  if (samples == 1 && photometric == PHOTOMETRIC_MINISBLACK) {
    switch (bits) {
      case 8: return IMAGE_L8_SRGB;
      case 16: return IMAGE_I16;
      case 24: return IMAGE_I24;
      case 32: return IMAGE_I32;
    }
  }
  return IMAGE_NONE;
}

// Uncompressed rows or untiled strips into the image; false sends the caller
// to the RGBA reader.
bool ReadDirect(TIFF* tif, Image& img, uint32_t w, uint32_t h, int type, uint16_t compression, tmsize_t line) {
  if (!img.create(int(w), int(h), 1, type, IMAGE_SOFT, 1, false)) return false;
  if (tmsize_t(img.pitch) < line) return false;
  if (compression == COMPRESSION_NONE) {
    for (uint32_t y = 0; y < h; y++)
      if (TIFFReadScanline(tif, img.lockData + int64_t(y) * img.pitch, y, 0) < 0) return false;
    return true;
  }
  if (TIFFIsTiled(tif)) return false;
  uint32_t rows_per_strip = 0;
  uint16_t sub_h = 1, sub_v = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &sub_h, &sub_v);
  // Both are divisors in the loop below and must not be zero.
  if (rows_per_strip == 0 || sub_v == 0) return false;
  tmsize_t strip_size = TIFFStripSize(tif);
  if (strip_size <= 0 || strip_size > tmsize_t(INT_MAX)) return false;
  Memt<uint8_t, 65536> strip;
  strip.setNum(int(strip_size));
  // Goes from strip to strip: 10 rows at 4 per strip are read as 4, 4 and 2. An absent
  // rows-per-strip tag defaults to a huge number, which the test against h - g cuts to the
  // picture's height.
  for (uint32_t g = 0; g < h;) {
    uint32_t in_strip = g % rows_per_strip;
    uint32_t n = rows_per_strip - in_strip;
    if (n > h - g) n = h - g;
    uint32_t pad = n % sub_v == 0 ? 0 : sub_v - n % sub_v;
    tmsize_t want = tmsize_t(n + pad + in_strip) * line;
    if (want > strip_size) want = strip_size;
    tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, g, 0), strip.data(), want);
    if (got != tmsize_t(n) * line || tmsize_t(in_strip + n) * line > strip_size) return false;
    for (uint32_t r = 0; r < n; r++)
      std::memcpy(img.lockData + int64_t(g + r) * img.pitch, strip.data() + tmsize_t(in_strip + r) * line,
                  size_t(line));
    g += n;
  }
  return true;
}

// Every strip or tile has data and lies inside the file, and uncompressed
// ones hold the whole picture: checked before anything is made, so a few
// hundred bytes cannot claim a picture of hundreds of megabytes.
bool StripsInsideFile(TIFF* tif, uint64_t file_size, uint16_t compression, uint64_t need) {
  uint32_t n = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (n == 0) return false;
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
    // Compared by subtraction, since offset + bytes could wrap past 64 bits and look small.
    if (bytes == 0 || offset > file_size || bytes > file_size - offset) return false;
    total += bytes;
  }
  // The size of compressed data does not tell the picture's size, so the total counts for
  // uncompressed files alone.
  return compression != COMPRESSION_NONE || total >= need;
}

}  // namespace

bool Image::importTIF(File& f, const ImageSizeCap& cap) {
  del();
  // These handlers are global to libtiff: from here on its messages are off for the whole process.
  TIFFSetErrorHandler(nullptr);
  TIFFSetErrorHandlerExt(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFFSetWarningHandlerExt(nullptr);
  TiffFileClient client{&f, f.pos()};
  TIFF* tif = TIFFClientOpen("", "r", &client, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, nullptr, nullptr);
  if (!tif) return false;

  uint32_t w = 0, h = 0;
  uint16_t samples = 0, bits = 0, photometric = 0, compression = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  tmsize_t line = TIFFScanlineSize(tif);

  bool ok = false;
  uint64_t file_size = uint64_t(f.size() - client.startPos);
  uint64_t need = TIFFIsTiled(tif) ? 0 : uint64_t(line > 0 ? line : 0) * h;
  if (cap.allows(w, h) && StripsInsideFile(tif, file_size, compression, need)) {
    int type = DirectType(samples, bits, photometric);
    // Tests for interleaved samples without gaps: 100 RGB pixels are 3 * 100 * 8 = 2400 bits, a
    // line of 300 bytes. With separate planes a line holds one sample per pixel, 100 bytes, and
    // the RGBA reader takes over.
    bool packed = uint64_t(samples) * w * bits == uint64_t(line) * 8;
    ok = type != IMAGE_NONE && packed && ReadDirect(tif, *this, w, h, type, compression, line);
    // Also runs after a direct read that failed halfway; the new create() replaces what it made.
    // The RGBA reader writes rows without gaps, hence the demand on the pitch.
    if (!ok && create(int(w), int(h), 1, IMAGE_R8G8B8A8_SRGB, IMAGE_SOFT, 1, false) && pitch == w * 4) {
      // Stops at the first strip it cannot decode: rows left blank are no picture.
      ok = TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(lockData), ORIENTATION_TOPLEFT, 1);
      // The reader gives four channels whatever was stored; this goes back to grey or RGB. A
      // palette picture has one sample but holds colours, so it stays RGBA.
      if (ok && photometric != PHOTOMETRIC_PALETTE && (samples == 1 || samples == 3))
        ok = copy(*this, -1, -1, -1, samples == 1 ? IMAGE_L8_SRGB : IMAGE_R8G8B8_SRGB, -1, -1);
    }
  }
  TIFFClose(tif);
  // Leaves the File after the furthest byte read, on failure too, as libtiff may have jumped back
  // for its last read.
  f.pos(client.furthest > client.startPos ? client.furthest : client.startPos);
  ok = ok && f.ok;
  if (!ok) del();
  return ok;
}

}  // namespace OV
