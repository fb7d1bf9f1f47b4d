// Raw byte runs through a File in pieces (FILE is the engine's File; kept as
// a template so the containers sit below the file library).
#pragma once
#include <cstdint>

namespace OV {
namespace detail {
// A File moves at most an int of bytes per call, while a block may hold more
// (2^31 elements of any size): larger blocks go in pieces, so a long block is
// never cut to the low bits of its size and reported as read.
constexpr int64_t kRawChunk = int64_t(1) << 30;
template <typename FILE> bool GetRaw(FILE& f, void* data, int64_t bytes) {
  for (char* p = static_cast<char*>(data); bytes > 0;) {
    int n = int(bytes < kRawChunk ? bytes : kRawChunk);
    if (!f.get(p, n)) return false;
    p += n;
    bytes -= n;
  }
  return true;
}
template <typename FILE> void PutRaw(FILE& f, const void* data, int64_t bytes) {
  for (const char* p = static_cast<const char*>(data); bytes > 0 && f.ok;) {
    int n = int(bytes < kRawChunk ? bytes : kRawChunk);
    f.put(p, n);
    p += n;
    bytes -= n;
  }
}
}  // namespace detail

}  // namespace OV
