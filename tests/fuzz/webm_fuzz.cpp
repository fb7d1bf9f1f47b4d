// WebM audio (Vorbis and Opus tracks) as sound streams.
#include <cstring>

#include "sound_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18 || size < 4 || std::memcmp(data, "\x1A\x45\xDF\xA3", 4) != 0) return 0;
  ov_fuzz::CheckSound(data, size);
  return 0;
}
