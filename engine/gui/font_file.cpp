// "FONT" files: magic, var-uint version (0 to 6), a six-byte header in one of
// three orders, the image count, then the glyph table and the pages (versions
// 0-4) or the pages and the glyph table (5-6). Every count is checked against
// the bytes left before an array is sized, and every glyph must name a page.
// Pages of versions 0-5 are converted to what the font shaders read; with a
// device every page ends on it, without one every page is soft.
//
// Map: header | glyph table | pages | page conversion | load
#include <algorithm>
#include <cstring>

#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/gui/font.h"
#include "engine/image/image_file.h"
#include "engine/image/image_gpu.h"
#include "engine/image/image_type.h"

namespace OV {

namespace {

constexpr uint32_t FontMagic = 0x544E4F46;  // "FONT"
constexpr uint32_t LastVersion = 6;

// --- Header ---

bool ReadHeader(File& f, uint32_t version, Font& font) {
  uint8_t b[6] = {};
  if (version == 0) {
    if (!f.get(b, 3)) return false;
    font.height = b[0];
    font.paddingLeft = font.paddingTop = b[1];
    font.paddingRight = font.paddingBottom = b[2];
    return true;
  }
  if (version == 1) {
    if (!f.get(b, 5)) return false;
    font.height = b[0];
    font.paddingLeft = b[1], font.paddingRight = b[2], font.paddingTop = b[3], font.paddingBottom = b[4];
    return true;
  }
  if (!f.get(b, 6)) return false;
  font.subPixel = b[0];
  font.height = b[1];
  if (version <= 3)
    font.paddingLeft = b[2], font.paddingRight = b[3], font.paddingTop = b[4], font.paddingBottom = b[5];
  else
    font.paddingLeft = b[2], font.paddingTop = b[3], font.paddingRight = b[4], font.paddingBottom = b[5];
  return true;
}

// A count: int32 in versions 0-2 (negative as 0), var-uint after. False when
// the records it announces cannot fit in what the file has left.
bool ReadCount(File& f, uint32_t version, int64_t min_record_bytes, int& count) {
  int64_t n;
  if (version <= 2) {
    int32_t v = 0;
    f.get(v);
    n = v < 0 ? 0 : v;
  } else {
    n = f.getVarUInt();
  }
  if (!f.ok || n > f.left() / min_record_bytes) return false;
  count = int(n);
  return true;
}

// --- Glyph table ---

uint8_t Clamp255(int v) { return uint8_t(v > 255 ? 255 : v); }

bool ReadGlyphs(File& f, uint32_t version, Font& font) {
  int record = version <= 2 ? 36 : 40, count = 0;
  if (!ReadCount(f, version, record, count)) return false;
  font.glyphs.setNum(count);
  // Versions 5 and 6 store the records as they are held: read in blocks.
  if (version >= 5) {
    constexpr int Block = 1 << 20;
    for (int i = 0; i < count; i += Block) {
      const int n = count - i < Block ? count - i : Block;
      if (!f.get(&font.glyphs[i], 40 * n)) return false;
    }
    return true;
  }
  for (int i = 0; i < count; i++) {
    Font::Glyph& g = font.glyphs[i];
    uint8_t b[40];
    if (!f.get(b, record)) return false;
    std::memcpy(&g.chr, b, 2);
    g.image = b[2];
    const uint8_t* pairs;
    if (version <= 2) {
      g.offsetY = 0;
      g.width = b[3];
      g.height = font.height;
      pairs = b + 4;
    } else {
      g.offsetY = b[3];
      g.width = b[4];
      g.height = b[5];
      pairs = b + 6;
    }
    for (int band = 0; band < 8; band++) {
      g.leftGap[band] = pairs[2 * band];
      g.rightGap[band] = pairs[2 * band + 1];
    }
    std::memcpy(&g.texRect, b + record - 16, 16);
    g.widthPadded = Clamp255(g.width + font.paddingLeft + font.paddingRight);
    g.heightPadded = Clamp255(g.height + font.paddingTop + font.paddingBottom);
  }
  return true;
}

// --- Pages ---

// The fewest bytes a page takes: the skipped 4 of versions 0-4 plus the
// smallest "GFX" body (version 0: 14 bytes), or the "IMG" header of version 6.
int64_t MinPageBytes(uint32_t version) { return version <= 4 ? 4 + 14 : version == 5 ? 14 : 16; }

bool ReadPage(File& f, uint32_t version, Image& page) {
  if (version <= 4 && f.getSome(nullptr, 4) != 4) return false;
  return version == 6 ? LoadIMGData(page, f) : page.loadGFX(f);
}

bool ReadPages(File& f, uint32_t version, Font& font) {
  for (int i = 0; i < font.images.elms(); i++)
    if (!ReadPage(f, version, font.images[i])) return false;
  return true;
}

// --- Page conversion (versions 0-5) ---

// Two channels from an older page's mip 0: red and green (versions 0-3) or
// green and alpha (4-5), the smaller mips rebuilt from it.
bool ToTwoChannels(Image& page, uint32_t version) {
  Image* src = &page;
  Image plain;
  if (page.compressed()) {
    if (!page.copy(plain, -1, -1, -1, ImageTypeUncompressed(page.hwType), IMAGE_SOFT, 1)) return false;
    src = &plain;
  }
  Image out;
  if (!out.create(page.w(), page.h(), 1, IMAGE_R8G8, page.mode, page.mips, false)) return false;
  if (!src->lockRead()) return false;
  bool locked = out.lock(LOCK_WRITE);
  if (locked) {
    for (int y = 0; y < out.lh(); y++) {
      uint8_t* row = out.lockData + size_t(y) * out.pitch;
      for (int x = 0; x < out.lw(); x++) {
        Color c = src->getColor(x, y);
        row[2 * x] = version <= 3 ? c.r : c.g;
        row[2 * x + 1] = version <= 3 ? c.g : c.a;
      }
    }
    out.unlock();
  }
  src->unlock();
  if (!locked || !out.updateMipMaps(FILTER_BEST, 0, 0)) return false;
  page = std::move(out);
  return true;
}

bool ConvertPages(Font& font, uint32_t version) {
  for (int i = font.images.elms() - 1; i >= 0; i--) {
    Image& page = font.images[i];
    if (!page.is()) continue;
    if (!font.subPixel) {
      if (!ToTwoChannels(page, version)) return false;
      continue;
    }
    int linear = ImageTypeLinear(page.type);
    if (linear == page.type) continue;
    Image out;
    // The coverage is reinterpreted, not converted: the bytes stay.
    if (!page.copy(out, -1, -1, -1, linear, page.mode, page.mips, FILTER_BEST, IC_IGNORE_GAMMA)) return false;
    page = std::move(out);
  }
  return true;
}

bool GlyphPagesExist(const Font& font) {
  for (int i = 0; i < font.glyphs.elms(); i++)
    if (font.glyphs[i].image >= font.images.elms()) return false;
  return true;
}

// The font shaders sample device textures only: with a device, soft pages
// are uploaded. A page the device refuses fails the load, said in the log.
bool UploadPages(Font& font) {
  if (!ImageGpuCreated()) return true;
  for (int i = 0; i < font.images.elms(); i++) {
    Image& page = font.images[i];
    if (!page.is() || !page.soft()) continue;
    Image device;
    if (!page.copy(device, -1, -1, -1, -1, IMAGE_2D, page.mips)) {
      LogLine(Str("Font: page ") + i + " (" + page.w() + " x " + page.h() + ", " + ImageTI(page.type).name +
              ") cannot be made a device texture: the font is not loaded");
      return false;
    }
    page = std::move(device);
  }
  return true;
}

// --- Load ---

bool ReadFont(File& f, Font& font) {
  uint32_t magic = 0, version = 0;
  if (!f.get(magic) || magic != FontMagic) return false;
  f.getVarUInt(version);
  if (!f.ok || version > LastVersion || !ReadHeader(f, version, font)) return false;
  int pages = 0;
  if (!ReadCount(f, version, MinPageBytes(version), pages)) return false;
  font.images.setNum(pages);
  bool ok = version <= 4 ? ReadGlyphs(f, version, font) && ReadPages(f, version, font)
                         : ReadPages(f, version, font) && ReadGlyphs(f, version, font);
  if (!ok || !f.ok || !GlyphPagesExist(font)) return false;
  return (version == 6 || ConvertPages(font, version)) && UploadPages(font);
}

}  // namespace

bool Font::load(File& f) {
  // The records alone go first: buildCharMap refills both tables anyway.
  images.del();
  glyphs.del();
  subPixel = height = 0;
  paddingLeft = paddingTop = paddingRight = paddingBottom = 0;
  if (!ReadFont(f, *this)) {
    del();
    return false;
  }
  buildCharMap();
  return true;
}

bool Font::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    del();
    return false;
  }
  return load(f);
}

}  // namespace OV
