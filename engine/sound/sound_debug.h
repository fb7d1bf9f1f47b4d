// The sound log switch: "OV_SND_DEBUG" read once; non-zero writes the "[Snd] "
// lines of the bank and of reverb and occlusion.
#pragma once
#include <cstdlib>

#include "engine/base/env.h"
#include "engine/base/number_text.h"

namespace OV {

inline bool SoundDebug() {
  static const bool on = [] {
    const char* v = EnvGet("OV_SND_DEBUG");
    return v && TextToInt(v) != 0;
  }();
  return on;
}

}  // namespace OV
