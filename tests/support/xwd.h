// Reads a dump of the X screen as xwd writes it.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ov_test {

// The pixels of an X window dump (ZPixmap, 24 or 32 bits per pixel, the
// server's byte order) inside the rectangle, as RGBA rows.
inline bool ReadXwd(const std::string& path, int x0, int y0, int w, int h, std::vector<uint8_t>& rgba) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto field = [&](int i) {
    const uint8_t* p = &d[size_t(i) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];  // header is big-endian
  };
  if (d.size() < 100) return false;
  const uint32_t header = field(0), width = field(4), height = field(5), byteOrder = field(7), bpp = field(11),
                 bytesPerLine = field(12), colours = field(19);
  if ((bpp != 32 && bpp != 24) || int(width) < x0 + w || int(height) < y0 + h) return false;
  const size_t pixels = header + size_t(colours) * 12;
  if (d.size() < pixels + size_t(bytesPerLine) * height) return false;
  rgba.clear();
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++) {
      const uint8_t* p = &d[pixels + size_t(y) * bytesPerLine + size_t(x) * (bpp / 8)];
      // LSBFirst: B, G, R (, X) in memory; MSBFirst: (X,) R, G, B.
      if (byteOrder == 0)
        rgba.insert(rgba.end(), {p[2], p[1], p[0], 255});
      else if (bpp == 32)
        rgba.insert(rgba.end(), {p[1], p[2], p[3], 255});
      else
        rgba.insert(rgba.end(), {p[0], p[1], p[2], 255});
    }
  return true;
}

}  // namespace ov_test
