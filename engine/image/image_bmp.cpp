// BMP and ICO/CUR: uncompressed bottom-up bitmaps of 8, 16, 24 and 32 bits,
// alone or as the images of an icon file (which may also embed PNG files).
//
// Map: bitmap body | BMP | ICO/CUR
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_simple.h"

namespace OV {

// --- Bitmap body ---
namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void SwapRedBlue(uint8_t* row, int w, int bpp) {
  for (int x = 0; x < w; x++) std::swap(row[x * bpp], row[x * bpp + 2]);
}

}  // namespace

bool ReadBitmapBody(Image& img, File& f, bool icon, const ImageSizeCap& cap) {
  img.del();
  uint8_t h[40];
  if (!f.get(h, 40)) return false;
  uint32_t header_size = U32(h), compression = U32(h + 16), colors = U32(h + 32);
  int32_t w = int32_t(U32(h + 4)), height = int32_t(U32(h + 8));
  int planes = U16(h + 12), bits = U16(h + 14);
  if (w <= 0 || height <= 0 || planes != 1 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  // Run-length and other coded rows are not read (3: bit fields, taken as 5-6-5 or BGRA).
  if (compression != 0 && compression != 3) return false;
  if (icon) height /= 2;
  // Newer info headers are longer; the palette or the rows follow them.
  if (!icon && header_size > 40 && header_size <= 1024 && !f.pos(f.pos() + header_size - 40)) return false;
  if (!cap.allows(w, height)) return false;

  uint8_t palette[256][4] = {};
  if (bits == 8) {
    // A shorter palette when the header says how many colours it holds.
    int entries = colors >= 1 && colors <= 256 ? int(colors) : 256;
    if (!f.get(palette, entries * 4)) return false;
    for (int i = 0; i < 256; i++) {
      std::swap(palette[i][0], palette[i][2]);
      if (icon) palette[i][3] = i ? 255 : 0;
    }
  }
  int64_t row_bytes = (int64_t(w) * bits / 8 + 3) / 4 * 4;
  if (f.left() < row_bytes * height) return false;  // the rows the header promises
  int type = bits == 32 || (bits == 8 && icon) ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8_SRGB;
  if (!img.create(w, height, 1, type, IMAGE_SOFT, 1, false)) return false;

  int pixel_bytes = bits / 8;
  int skip = int(row_bytes - int64_t(w) * pixel_bytes);
  uint8_t pad[4];
  uint8_t line[4096];
  for (int y = height - 1; y >= 0; y--) {
    uint8_t* row = img.lockData + int64_t(y) * img.pitch;
    if (bits >= 24) {
      f.get(row, w * pixel_bytes);
      SwapRedBlue(row, w, pixel_bytes);
    } else {
      // Through a small buffer, a piece of the row at a time.
      for (int x = 0; x < w;) {
        int n = std::min(w - x, int(sizeof(line)) / pixel_bytes);
        f.get(line, n * pixel_bytes);
        for (int i = 0; i < n; i++, x++) {
          if (bits == 8) {
            const uint8_t* p = palette[line[i]];
            img.setColor(x, y, Color(p[0], p[1], p[2], p[3]));
          } else {
            uint32_t v = U16(line + i * 2);
            uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            img.setColor(x, y, Color(uint8_t((r * 255 + 15) / 31), uint8_t((g * 255 + 31) / 63),
                                     uint8_t((b * 255 + 15) / 31), 255));
          }
        }
      }
    }
    f.get(pad, skip);
  }
  if (!f.ok) img.del();
  return f.ok;
}

// --- BMP ---
bool Image::importBMP(File& f, const ImageSizeCap& cap) {
  del();
  uint8_t h[14];
  if (!f.get(h, 14) || h[0] != 'B' || h[1] != 'M') return false;
  return ReadBitmapBody(*this, f, false, cap);
}

// --- ICO/CUR ---
namespace {

struct IconEntry {
  int w = 0, h = 0, colors = 0, bits = 0;
  uint32_t size = 0, offset = 0;
};

// Whether entry e replaces the chosen one c (type 1 icons, 2 cursors).
bool Better(const IconEntry& e, const IconEntry& c, int type) {
  if (c.offset == 0 || e.w > c.w) return true;
  if (e.h > c.h) return true;
  if (e.w == c.w && e.h == c.w) {
    int de = type == 1 ? e.bits : e.colors, dc = type == 1 ? c.bits : c.colors;
    if (de != dc) return de > dc;
    return e.size > c.size;
  }
  return false;
}

}  // namespace

bool Image::importICO(File& f, const ImageSizeCap& cap) {
  del();
  int64_t start = f.pos();
  uint8_t dir[6];
  if (!f.get(dir, 6)) return false;
  int type = U16(dir + 2), count = U16(dir + 4);
  if (U16(dir) != 0 || (type != 1 && type != 2) || count < 1 || count > 256) return false;
  IconEntry chosen;
  uint64_t end = 0;
  for (int i = 0; i < count; i++) {
    uint8_t e[16];
    if (!f.get(e, 16)) return false;
    IconEntry entry;
    entry.w = e[0] ? e[0] : 256;
    entry.h = e[1] ? e[1] : 256;
    entry.colors = e[2] ? e[2] : 256;
    entry.bits = U16(e + 6);
    entry.size = U32(e + 8);
    entry.offset = U32(e + 12);
    if (int64_t(entry.size) >= f.size() || int64_t(entry.offset) > f.size() || e[3] != 0) return false;
    end = std::max(end, uint64_t(entry.offset) + entry.size);
    if (Better(entry, chosen, type)) chosen = entry;
  }
  if (chosen.offset == 0 || !f.ok) return false;
  int64_t at = start + chosen.offset;
  if (!(f.pos(at) && ReadBitmapBody(*this, f, true, cap))) {
    f.ok = 1;
    if (!(f.pos(at) && importPNG(f, cap))) {
      del();
      return false;
    }
  }
  f.pos(start + int64_t(end));
  return true;
}

}  // namespace OV
