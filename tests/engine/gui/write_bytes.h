// Test files written whole from bytes made by the writers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gui_test {

// True when every byte reached the file.
inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace gui_test
