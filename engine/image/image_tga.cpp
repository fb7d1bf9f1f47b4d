// TGA: raw and run-length coded true-colour, grey and colour-mapped files,
// into the wished type, mode and mip count. TGA has no signature: import
// tries it last, and only for a "tga" extension.
#include <cstring>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/memory/memt.h"

namespace OV {

namespace {

// Packet state lives outside row() because a run-length packet may cross the end of a row: the
// next call goes on with what `pending` still holds. The map must be filled before the first row
// of a mapped file.
struct TgaReader {
  File& f;
  Image& img;
  int bits, bytes;
  bool mapped, rle;
  Memt<Color, 256> map;

  TgaReader(File& file, Image& image, int bits_, bool mapped_, bool rle_)
      : f(file), img(image), bits(bits_), bytes((bits_ + 7) / 8), mapped(mapped_), rle(rle_) {}
  // Run-length state carried from row to row.
  int pending = 0;       // pixels left in the current packet
  bool run = false;      // the packet repeats one value
  int64_t runValue = 0;  // where the run's value lies in the File

  // Takes one stored pixel, blue first. A map index past the map's end gives transparent black
  // instead of reading outside it. 16-bit pixels have five bits a channel, placed in the upper
  // bits of each byte: v = 0x7C00 gives red 0xF8 (248), not 255.
  Color decode(const uint8_t* p) const {
    switch (bits) {
      case 8:
        if (mapped) return p[0] < map.elms() ? map[p[0]] : Color(0, 0, 0, 0);
        return Color(p[0], p[0], p[0], 255);
      case 15:
      case 16: {
        uint32_t v = p[0] | p[1] << 8;
        return Color(uint8_t((v >> 7) & 0xF8), uint8_t((v >> 2) & 0xF8), uint8_t((v << 3) & 0xF8), 255);
      }
      case 24: return Color(p[2], p[1], p[0], 255);
      default: return Color(p[2], p[1], p[0], p[3]);
    }
  }

  void store(int x, int y, const uint8_t* p) {
    if (bits == 8 && !mapped && img.bytesPerPixel == 1) img.setPixelBits(x, y, p[0]);
    else img.setColor(x, y, decode(p));
  }

  bool row(int y) {
    int w = img.lw();
    uint8_t p[4];
    if (!rle) {
      for (int x = 0; x < w; x++) {
        if (!f.get(p, bytes)) return false;
        store(x, y, p);
      }
      return true;
    }
    for (int x = 0; x < w;) {
      if (pending == 0) {
        uint8_t h = 0;
        if (!f.get(h)) return false;
        run = h >= 128;
        // A header of 130 is a run of 130 - 127 = 3 pixels; a header of 2 means 3 pixels stored
        // one by one.
        pending = run ? h - 127 : h + 1;
        // `p` lives for one call, so a run that crosses rows needs the place of its value to read
        // it again. Raw packets need no seek: the File already stands at their next pixel.
        runValue = f.pos();
      } else if (run) {
        if (!f.pos(runValue)) return false;  // a run carried over: its value again
      }
      if (run) {
        if (!f.get(p, bytes)) return false;
        for (; pending > 0 && x < w; pending--, x++) store(x, y, p);
      } else {
        for (; pending > 0 && x < w; pending--, x++) {
          if (!f.get(p, bytes)) return false;
          store(x, y, p);
        }
      }
    }
    return true;
  }
};

int FileType(bool mapped, bool grey, int bits) {
  if (mapped || bits == 8) return mapped ? IMAGE_R8G8B8_SRGB : IMAGE_L8_SRGB;
  if (bits <= 16) return grey ? IMAGE_I16 : IMAGE_R8G8B8_SRGB;
  if (bits == 24) return grey ? IMAGE_I24 : IMAGE_R8G8B8_SRGB;
  return grey ? IMAGE_I32 : IMAGE_R8G8B8A8_SRGB;
}

}  // namespace

bool Image::importTGA(File& f, int type_arg, int mode_arg, int mips_arg, const ImageSizeCap& cap) {
  del();
  uint8_t h[18];
  if (!f.get(h, 18)) return false;
  int id_length = h[0], map_type = h[1], image_type = h[2];
  int map_length = h[5] | h[6] << 8, map_bits = h[7];
  int w = h[12] | h[13] << 8, height = h[14] | h[15] << 8, bits = h[16];
  bool top_down = h[17] & 0x20, right_to_left = h[17] & 0x10;
  int kind = image_type & 7;
  // Bit 3 marks run-length coding, so 1 to 3 and 9 to 11 pass: 10 & ~8 = 2, packed true-colour.
  if ((image_type & ~8) < 1 || (image_type & ~8) > 3 || w == 0 || height == 0) return false;
  if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
  bool mapped = kind == 1;
  // Without a map the image must not be mapped and the map length must be 0; with one, it must be
  // a non-empty 24-bit map of a mapped image.
  if (map_type == 0 ? mapped || map_length : map_type != 1 || map_bits != 24 || !mapped || !map_length) return false;
  if (mapped && bits != 8) return false;
  if (!cap.allows(w, height)) return false;
  if (!f.pos(f.pos() + id_length)) return false;

  TgaReader r(f, *this, bits, mapped, image_type >= 9);
  if (mapped) {
    r.map.setNum(map_length);
    for (int i = 0; i < map_length; i++) {
      uint8_t c[3];
      if (!f.get(c, 3)) return false;
      r.map[i] = Color(c[2], c[1], c[0], 255);
    }
  }
  // A raw file must hold the rows its header promises.
  if (!r.rle && f.left() < int64_t(w) * height * r.bytes) return false;

  int final_type = type_arg > 0 ? type_arg : FileType(mapped, kind == 3, bits);
  int mode = mode_arg ? IMAGE_SOFT : IMAGE_2D;
  int mips = mips_arg < 0 ? 1 : mips_arg;
  // Block-compressed targets are not written pixel by pixel: the rows go into a software image
  // first and the copy() at the end compresses it.
  bool ok = ImageTI(final_type).compressed ? create(w, height, 1, IMAGE_B8G8R8A8_SRGB, IMAGE_SOFT, 1)
                                           : create(w, height, 1, final_type, mode, mips);
  ok = ok && lock(LOCK_WRITE);
  if (!ok) {
    del();
    return false;
  }
  // Rows are stored bottom-up unless the header says otherwise: with height 4 the first one lands
  // in y = 3.
  for (int i = 0; i < height && ok; i++) {
    ok = !f.end() && r.row(top_down ? i : height - 1 - i);
  }
  unlock();
  if (ok && right_to_left) mirrorX();
  ok = ok && f.ok && updateMipMaps(FILTER_BEST, 0) &&
       copy(*this, -1, -1, -1, final_type, mode, mips, FILTER_BEST, 0);
  if (!ok) del();
  return ok;
}

}  // namespace OV
