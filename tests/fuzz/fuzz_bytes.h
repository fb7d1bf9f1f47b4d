// A cursor over the fuzzer's input: option bytes first, then the payload.
// Reading past the end gives zeros.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ov_fuzz {

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  uint8_t u8() { return at < size ? data[at++] : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  template <typename T, size_t N>
  T pick(const T (&options)[N]) { return options[u8() % N]; }
  const uint8_t* rest() const { return data + (at < size ? at : size); }
  size_t left() const { return at < size ? size - at : 0; }
};

}  // namespace ov_fuzz
