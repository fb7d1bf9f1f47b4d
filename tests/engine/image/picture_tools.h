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

// Little-endian (Le) and big-endian (Be) byte builders for hand-made files.
struct Le {
  Bytes b;
  Le& u8(int v) { b.push_back(uint8_t(v)); return *this; }
  Le& u16(int v) { return u8(v & 255).u8((v >> 8) & 255); }
  Le& u32(uint32_t v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
  Le& raw(const char* s, size_t n) { b.insert(b.end(), s, s + n); return *this; }
  Le& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
};
struct Be {
  Bytes b;
  Be& u8(int v) { b.push_back(uint8_t(v)); return *this; }
  Be& u16(int v) { return u8((v >> 8) & 255).u8(v & 255); }
  Be& u32(uint32_t v) { return u16(int(v >> 16)).u16(int(v & 0xFFFF)); }
  Be& raw(const char* s, size_t n) { b.insert(b.end(), s, s + n); return *this; }
  Be& bytes(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); return *this; }
};

// Pillow's decoding of a file as 8-bit RGBA (the system Python, which has it).
inline Bytes Pillow(const std::string& path) {
  return Capture("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                 "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" + path + "'");
}

// An image's mip 0 as 8-bit RGBA, rows packed.
inline Bytes RGBA(const OV::Image& img) {
  OV::Image out;
  if (!img.copy(out, -1, -1, -1, OV::IMAGE_R8G8B8A8_SRGB, OV::IMAGE_SOFT, 1)) return {};
  return Pixels(out);
}

}  // namespace ov_test
