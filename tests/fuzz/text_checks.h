// Small checks the launcher's text targets share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov_fuzz {

inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

// Code points of well-formed UTF-8 (the bytes outside 0x80-0xBF).
inline size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

inline std::string AsText(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

}  // namespace ov_fuzz
