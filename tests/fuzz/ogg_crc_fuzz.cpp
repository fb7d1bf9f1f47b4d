// Ogg Vorbis and Ogg Opus with every page's checksum rewritten to match its
// bytes, so that mutations inside pages reach the decoders.
#include <cstring>

#include "sound_check.h"

namespace {

uint32_t OggCrc(const uint8_t* p, size_t n) {
  static uint32_t table[256];
  if (!table[1])
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; k++) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
      table[i] = r;
    }
  uint32_t crc = 0;
  for (size_t i = 0; i < n; i++) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
  return crc;
}

// Each whole page found at its capture pattern gets its checksum fixed.
void FixChecksums(std::vector<uint8_t>& b) {
  for (size_t at = 0; at + 27 <= b.size();) {
    if (std::memcmp(&b[at], "OggS", 4) != 0) {
      at++;
      continue;
    }
    size_t segments = b[at + 26], body = 0;
    if (at + 27 + segments > b.size()) break;
    for (size_t i = 0; i < segments; i++) body += b[at + 27 + i];
    size_t page = 27 + segments + body;
    if (at + page > b.size()) break;
    std::memset(&b[at + 22], 0, 4);
    uint32_t crc = OggCrc(&b[at], page);
    for (int i = 0; i < 4; i++) b[at + 22 + i] = uint8_t(crc >> (8 * i));
    at += page;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18 || size < 4 || std::memcmp(data, "OggS", 4) != 0) return 0;
  std::vector<uint8_t> fixed(data, data + size);
  FixChecksums(fixed);
  ov_fuzz::CheckSound(fixed.data(), fixed.size());
  return 0;
}
