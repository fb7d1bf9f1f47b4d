// Helpers for the picture file tests: running the reference tools, reading
// their raw output, and importing bytes through a memory or disk File.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/file/file.h"
#include "engine/image/image.h"

namespace ov_test {

using Bytes = std::vector<uint8_t>;

// Runs a shell command and returns what it wrote on standard output.
inline Bytes Capture(const std::string& cmd) {
  Bytes out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

inline bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline OV::Str S(const std::string& s) { return OV::Str(s.c_str()); }

// The locked mip 0 of a soft image, rows packed.
inline Bytes Pixels(OV::Image& img) {
  Bytes out;
  if (!img.lockRead()) return out;
  int row = img.lw() * img.bytesPerPixel;
  for (int y = 0; y < img.lh(); y++) out.insert(out.end(), img.lockData + y * img.pitch, img.lockData + y * img.pitch + row);
  img.unlock();
  return out;
}

// ImageMagick's decoding of a file as 8-bit RGBA (or 16-bit grey, LSB first).
inline Bytes MagickRGBA(const std::string& path) { return Capture("convert '" + path + "' -depth 8 rgba:- 2>/dev/null"); }
inline Bytes MagickGray16(const std::string& path) {
  return Capture("convert '" + path + "' -depth 16 -endian LSB gray:- 2>/dev/null");
}

// Largest difference between two equal-size byte strings (256 when sizes differ).
inline int MaxDiff(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (size_t i = 0; i < a.size(); i++) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

}  // namespace ov_test
