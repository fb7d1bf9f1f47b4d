// RIFF/WAVE files as sound streams (PCM, and MP3 inside WAVE).
#include <cstring>

#include "sound_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18 || size < 4 || std::memcmp(data, "RIFF", 4) != 0) return 0;
  ov_fuzz::CheckSound(data, size);
  return 0;
}
