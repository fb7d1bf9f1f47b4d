// Small helpers for tests of byte formats: the bytes a File holds, and a
// File made from given bytes.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/file/file.h"

namespace ov_test {

using Bytes = std::vector<uint8_t>;

// Every byte of f, leaving its position where it was.
inline Bytes AllBytes(OV::File& f) {
  int64_t saved = f.pos();
  Bytes out(size_t(f.size()));
  f.pos(0);
  f.getSome(out.data(), int(out.size()));
  f.pos(saved);
  return out;
}

inline Bytes ReadDisk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteDisk(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A cipher whose output depends on each byte's position, so a wrong offset shows.
class PositionCipher : public OV::Cipher {
 public:
  explicit PositionCipher(uint8_t key = 0x5A) : key_(key) {}
  void encrypt(void* dest, const void* src, int size, int offset) override { apply(dest, src, size, offset); }
  void decrypt(void* dest, const void* src, int size, int offset) override { apply(dest, src, size, offset); }

 private:
  void apply(void* dest, const void* src, int size, int offset) {
    auto* d = static_cast<uint8_t*>(dest);
    auto* s = static_cast<const uint8_t*>(src);
    for (int i = 0; i < size; i++) d[i] = uint8_t(s[i] ^ key_ ^ uint8_t((offset + i) * 7));
  }
  uint8_t key_;
};

inline Bytes Pattern(size_t n, uint32_t seed = 1) {
  Bytes out(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1664525u + 1013904223u;
    out[i] = uint8_t(seed >> 24);
  }
  return out;
}

}  // namespace ov_test
