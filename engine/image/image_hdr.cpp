// Radiance HDR: RGBE pictures, flat or run-length coded by rows, top to
// bottom ("-Y <h> +X <w>" only), into linear F32_3 images.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/file/file.h"
#include "engine/image/image.h"
#include "engine/memory/memt.h"

namespace OV {

namespace {

// One header line, without its line feed; the end of the File or a zero byte
// also ends it. False when the line is longer than any header line can be.
bool ReadLine(File& f, char* out, int cap) {
  int n = 0;
  for (;;) {
    char c = 0;
    if (!f.get(c) || c == '\n' || c == 0) break;
    if (n + 1 >= cap) return false;
    out[n++] = c;
  }
  out[n] = 0;
  return true;
}

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
  return *a == *b;
}

// A non-negative decimal number; end gets the first character after it.
bool Number(const char* s, const char*& end, int64_t& v) {
  if (!std::isdigit(uint8_t(*s))) return false;
  v = 0;
  for (; std::isdigit(uint8_t(*s)); s++) {
    v = v * 10 + (*s - '0');
    if (v > INT32_MAX) return false;
  }
  end = s;
  return true;
}

// One of the four planes of a run-length row.
bool ReadPlane(File& f, uint8_t* plane, int w) {
  for (int x = 0; x < w;) {
    uint8_t count = 0, value = 0;
    if (!f.get(count) || count == 0) return false;
    if (count > 128) {
      int n = count - 128;
      if (n > w - x || !f.get(value)) return false;
      std::memset(plane + x, value, size_t(n));
      x += n;
    } else {
      if (count > w - x || !f.get(plane + x, count)) return false;
      x += count;
    }
  }
  return true;
}

}  // namespace

bool Image::importHDR(File& f, const ImageSizeCap& cap) {
  del();
  char line[256];
  if (!f.get(line, 11) || std::memcmp(line, "#?RADIANCE\n", 11)) return false;
  bool format = false;
  for (;;) {
    if (!ReadLine(f, line, sizeof(line))) return false;
    if (!line[0]) break;
    if (EqualNoCase(line, "FORMAT=32-bit_rle_rgbe")) format = true;
    if (!f.ok) return false;
  }
  if (!format || !ReadLine(f, line, sizeof(line))) return false;
  if (std::strlen(line) < 3 || !EqualNoCase(std::string(line, 3).c_str(), "-Y ")) return false;
  const char* at = line + 3;
  int64_t h = 0, w = 0;
  if (!Number(at, at, h) || (std::strncmp(at, " +X ", 4) && std::strncmp(at, " +x ", 4))) return false;
  if (!Number(at + 4, at, w)) return false;
  if (!cap.allows(w, h)) return false;
  // Every row holds at least its flat or its smallest coded form.
  int64_t least = (w < 8 || w > 32767) ? w * 4 : 4 + 4 * ((w + 127) / 128) * 2;
  if (f.left() < least * h) return false;
  if (!create(int(w), int(h), 1, IMAGE_F32_3, IMAGE_SOFT, 1, false)) return false;

  Memt<uint8_t, 65536> rgbe;
  rgbe.setNum(int(w) * 4);
  Memt<uint8_t, 65536> planes;
  planes.setNum(int(w) * 4);
  bool ok = true;
  for (int y = 0; y < h && ok; y++) {
    uint8_t* px = rgbe.data();
    if (w < 8 || w > 32767) {
      ok = f.get(px, int(w) * 4);
    } else {
      uint8_t m[4];
      ok = f.get(m, 4);
      if (ok && m[0] == 2 && m[1] == 2 && m[2] < 128) {
        ok = (m[2] << 8 | m[3]) == w;
        for (int p = 0; p < 4 && ok; p++) ok = ReadPlane(f, planes.data() + p * w, int(w));
        for (int x = 0; ok && x < w; x++)
          for (int p = 0; p < 4; p++) px[x * 4 + p] = planes[int(p * w + x)];
      } else if (ok) {
        std::memcpy(px, m, 4);
        ok = f.get(px + 4, int(w - 1) * 4);
      }
    }
    float* out = reinterpret_cast<float*>(lockData + int64_t(y) * pitch);
    for (int x = 0; ok && x < w; x++) {
      const uint8_t* p = px + x * 4;
      float s = p[3] ? std::ldexp(1.0f, int(p[3]) - 136) : 0.0f;
      out[x * 3] = p[0] * s, out[x * 3 + 1] = p[1] * s, out[x * 3 + 2] = p[2] * s;
    }
  }
  if (!ok) del();
  return ok;
}

}  // namespace OV
