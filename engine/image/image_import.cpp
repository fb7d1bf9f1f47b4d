// Import: any picture file the engine reads, found by content, converted to
// the caller's type, mode and mip count. Each reader is tried on the same
// File from the same position with the ok flag set again, so one reader's
// failure never spoils the next one's attempt.
#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/image/image_file.h"

namespace OV {

bool ImageSizeCap::allows(int64_t x, int64_t y) const {
  constexpr int64_t MaxAxis = 16384;
  constexpr uint64_t MaxPixels = uint64_t(1) << 28;
  if (x < 1 || y < 1 || x > MaxAxis || y > MaxAxis || x > maxX || y > maxY) return false;
  uint64_t pixels = uint64_t(x) * uint64_t(y);
  return pixels <= MaxPixels && pixels <= maxPixels;
}

namespace {

using Reader = bool (*)(Image& image, File& f, int type, int mode, int mips, const ImageSizeCap& cap);

// The content readers, in the order they are tried.
const Reader ContentReaders[] = {
    [](Image& i, File& f, int, int, int, const ImageSizeCap& c) { return i.importBMP(f, c); },
    [](Image& i, File& f, int, int, int, const ImageSizeCap& c) { return i.importPNG(f, c); },
    [](Image& i, File& f, int, int, int, const ImageSizeCap& c) { return i.importJPG(f, c); },
    [](Image& i, File& f, int, int, int, const ImageSizeCap& c) { return i.importWEBP(f, c); },
    [](Image& i, File& f, int, int, int, const ImageSizeCap& c) { return i.importTIF(f, c); },
    [](Image& i, File& f, int, int, int, const ImageSizeCap& c) { return i.importPSD(f, c); },
    [](Image& i, File& f, int t, int m, int n, const ImageSizeCap& c) { return i.importDDS(f, t, m, n, c); },
    [](Image& i, File& f, int, int, int, const ImageSizeCap& c) { return i.importHDR(f, c); },
    [](Image& i, File& f, int, int, int, const ImageSizeCap& c) { return i.importICO(f, c); },
};

// Whether the last path component ends in ".tga", in any case.
bool TgaExtension(const Str& name) {
  int n = name.length();
  if (n < 4 || name[n - 4] != u'.') return false;
  for (int i = n - 3; i < n; i++)
    if (name[i] == u'/' || name[i] == u'\\') return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  return lower(name[n - 3]) == u't' && lower(name[n - 2]) == u'g' && lower(name[n - 1]) == u'a';
}

bool Rewind(File& f, int64_t pos) {
  f.ok = 1;
  return f.pos(pos);
}

}  // namespace

bool Image::import(File& f, int type_arg, int mode_arg, int mips_arg, const ImageSizeCap& cap) {
  int64_t start = f.pos();
  char magic[4] = {};
  f.get(magic, 4);
  bool loaded = false;
  if (f.ok && magic[0] == 'I' && magic[1] == 'M' && magic[2] == 'G' && magic[3] == 0) {
    loaded = loadIMG(f, nullptr, false);
  } else if (f.ok && magic[0] == 'G' && magic[1] == 'F' && magic[2] == 'X' && magic[3] == 0) {
    loaded = loadGFX(f);
  }
  // Engine files are checked against their own header limits; a picture this
  // large is refused like any other.
  if (loaded && !cap.allows(size.x, int64_t(size.y) * size.z)) loaded = false;
  for (Reader read : ContentReaders) {
    if (loaded) break;
    loaded = Rewind(f, start) && read(*this, f, type_arg, mode_arg, mips_arg, cap);
  }
  if (!loaded) {
    del();
    return false;
  }
  if (copy(*this, -1, -1, -1, type_arg, mode_arg, mips_arg, FILTER_BEST, 0)) return true;
  del();
  return false;
}

bool Image::import(const Str& name, int type_arg, int mode_arg, int mips_arg, const ImageSizeCap& cap) {
  del();
  if (!name.is()) return true;
  File f;
  if (!f.openRead(name)) return false;
  if (import(f, type_arg, mode_arg, mips_arg, cap)) return true;
  // TGA has no signature: only its extension names it, after every other reader.
  if (TgaExtension(name) && Rewind(f, 0) && importTGA(f, type_arg, mode_arg, mips_arg, cap)) return true;
  del();
  return false;
}

}  // namespace OV
