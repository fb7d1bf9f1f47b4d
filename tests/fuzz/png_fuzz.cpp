// The PNG reader over arbitrary bytes, as they come and with every chunk's
// checksum rewritten to match (so mutations inside chunks reach the decoder):
// a failed read leaves the image empty, a good one stays inside the size cap
// with every byte readable.
#include <vector>

#include "picture_check.h"

namespace {

uint32_t Crc32(const uint8_t* p, size_t n) {
  static uint32_t table[256];
  if (!table[1])
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t r = i;
      for (int k = 0; k < 8; k++) r = r & 1 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      table[i] = r;
    }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Each whole chunk after the signature gets the checksum of its type and data.
void FixChecksums(std::vector<uint8_t>& b) {
  for (size_t at = 8; at + 12 <= b.size();) {
    size_t length = size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
    if (length > b.size() - at - 12) break;
    uint32_t crc = Crc32(&b[at + 4], length + 4);
    for (int i = 0; i < 4; i++) b[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    at += length + 12;
  }
}

bool Read(OV::Image& img, OV::File& f) { return img.importPNG(f); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  ov_fuzz::FuzzPicture(data, size, Read);
  std::vector<uint8_t> fixed(data, data + size);
  FixChecksums(fixed);
  return ov_fuzz::FuzzPicture(fixed.data(), fixed.size(), Read);
}
