// BMP and ICO/CUR: uncompressed bottom-up bitmaps of 8, 16, 24 and 32 bits,
// plain or with bit-field masks, alone or as the images of an icon file
// (which may also embed PNG files).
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

constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;

// One channel of a bit-field pixel: its mask's bits, widened to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // the largest value the field holds

  explicit Field(uint32_t m) : mask(m) {
    if (!m) return;
    while (!(m & 1)) m >>= 1, shift++;
    max = m;
  }
  uint8_t operator()(uint32_t v, uint8_t none = 0) const {
    if (!max) return none;
    uint64_t x = (v & mask) >> shift;
    return uint8_t(x > max ? 255 : (x * 255 + max / 2) / max);
  }
};

struct Masks {
  uint32_t r, g, b, a;
  bool is(uint32_t R, uint32_t G, uint32_t B, uint32_t A) const { return r == R && g == G && b == B && a == A; }
};

// The masks of a bit-field bitmap: in the header when it is long enough,
// else in the 12 bytes after a 40-byte header. The alpha mask comes with the
// longer headers; without one a 32-bit pixel keeps its other bits as alpha,
// as a plain 32-bit pixel keeps its fourth byte.
bool ReadMasks(File& f, const uint8_t* h, uint32_t header_size, int bits, Masks& m) {
  uint8_t extra[12];
  const uint8_t* p = h + 40;
  if (header_size < 52) {
    if (!f.get(extra, 12)) return false;
    p = extra;
  }
  m = {U32(p), U32(p + 4), U32(p + 8), 0};
  if (header_size >= 56) m.a = U32(h + 52);
  else if (bits == 32) m.a = ~(m.r | m.g | m.b);
  return true;
}

}  // namespace

// pixel_offset: where the rows start, from the file's beginning (0: right
// after the header, palette and masks).
bool ReadBitmapBody(Image& img, File& f, bool icon, const ImageSizeCap& cap, int64_t pixel_offset) {
  img.del();
  uint8_t h[56] = {};
  if (!f.get(h, 40)) return false;
  uint32_t header_size = U32(h), compression = U32(h + 16), colors = U32(h + 32);
  int32_t w = int32_t(U32(h + 4)), height = int32_t(U32(h + 8));
  int planes = U16(h + 12), bits = U16(h + 14);
  if (w <= 0 || height <= 0 || planes != 1 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  // Run-length and other coded rows are not read.
  if (compression != BI_RGB && (compression != BI_BITFIELDS || (bits != 16 && bits != 32))) return false;
  if (icon) height /= 2;
  // Newer info headers are longer; the masks, palette or rows follow them.
  if (header_size > 40 && header_size <= 1024) {
    int64_t after = f.pos();
    if (!f.get(h + 40, int(std::min<uint32_t>(header_size, 56) - 40))) return false;
    if (!f.pos(icon ? after : after + header_size - 40)) return false;
  }
  if (!cap.allows(w, height)) return false;
  // Plain 16-bit pixels are 5-5-5, the top bit unused.
  Masks masks = bits == 16 ? Masks{0x7C00, 0x03E0, 0x001F, 0} : Masks{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  if (compression == BI_BITFIELDS && !ReadMasks(f, h, header_size, bits, masks)) return false;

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
  // The rows start where the file header says, when it says so; an offset
  // inside what was just read is a broken file.
  if (pixel_offset > 0) {
    if (pixel_offset < f.pos() || !f.pos(pixel_offset)) return false;
  }
  int64_t row_bytes = (int64_t(w) * bits / 8 + 3) / 4 * 4;
  if (f.left() < row_bytes * height) return false;  // the rows the header promises
  int type = bits == 32 || (bits == 8 && icon) ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8_SRGB;
  if (!img.create(w, height, 1, type, IMAGE_SOFT, 1, false)) return false;

  int pixel_bytes = bits / 8;
  int skip = int(row_bytes - int64_t(w) * pixel_bytes);
  bool bgra = bits == 32 && masks.is(0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  Field r(masks.r), g(masks.g), b(masks.b), a(masks.a);
  uint8_t pad[4];
  uint8_t line[4096];
  for (int y = height - 1; y >= 0; y--) {
    uint8_t* row = img.lockData + int64_t(y) * img.pitch;
    if (bits == 24 || bgra) {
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
            uint32_t v = bits == 16 ? U16(line + i * 2) : U32(line + i * 4);
            img.setColor(x, y, Color(r(v), g(v), b(v), a(v, 255)));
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
  int64_t start = f.pos();
  uint8_t h[14];
  if (!f.get(h, 14) || h[0] != 'B' || h[1] != 'M') return false;
  uint32_t offset = U32(h + 10);
  return ReadBitmapBody(*this, f, false, cap, offset ? start + int64_t(offset) : 0);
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
  if (!(f.pos(at) && ReadBitmapBody(*this, f, true, cap, 0))) {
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
