// Writes SND files: the header, then raw 16-bit samples or Opus packets of 960
// samples per channel behind their size table.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/base/str.h"

namespace OV {

enum SND_CODEC : uint8_t { SND_RAW = 0, SND_OPUS = 2 };

// pcm: interleaved 16-bit samples; false when the file cannot be written or
// the encoder refuses the format.
bool WriteSnd(const Str& name, const std::vector<int16_t>& pcm, int channels, uint32_t frequency,
              SND_CODEC codec, int bit_rate = 96000);

}  // namespace OV
