// Ogg Vorbis and Ogg Opus files as sound streams, the bytes as they come
// (so a mutated page mostly fails its checksum; ogg_crc gets past that).
#include <cstring>

#include "sound_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18 || size < 4 || std::memcmp(data, "OggS", 4) != 0) return 0;
  ov_fuzz::CheckSound(data, size);
  return 0;
}
