// MP3 files (with or without ID3 tags) as sound streams.
#include <cstring>

#include "sound_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18 || size < 4) return 0;
  // The other containers have their own targets.
  for (const char* magic : {"SND", "RIFF", "fLaC", "OggS", "\x1A\x45\xDF\xA3"})
    if (std::memcmp(data, magic, 4) == 0) return 0;
  ov_fuzz::CheckSound(data, size);
  return 0;
}
