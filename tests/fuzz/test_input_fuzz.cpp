// The test-input and start-up profile settings: every reader over the same
// text, which must either parse or give its message, and never read past it.
#include <cstdint>
#include <string>

#include "engine/app/startup_profile.h"
#include "engine/app/test_input_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);  // the environment's text ends at a 0
  const char* t = text.c_str();
  OV::Memc<OV::Vec2> positions;
  OV::Memc<int32_t> values;
  OV::Memc<OV::TestKeyChord> chords;
  for (bool sequence : {false, true}) {
    if (!OV::ParseTestMousePositions(t, sequence, positions) && positions.elms() < 1) __builtin_trap();
    if (!OV::ParseTestMouseButtons(t, sequence, values) && values.elms() < 1) __builtin_trap();
  }
  OV::Vec2 delta;
  OV::ParseTestMouseDelta(t, delta);
  if (!OV::ParseTestKeyChords(t, chords) && chords.elms() > OV::TestKeyChordsMax) __builtin_trap();
  if (!OV::ParseTestKeySequence(t, values) && values.elms() > OV::TestKeySequenceMax) __builtin_trap();
  OV::ParseTestHeldKeys(t, values);
  float wheel;
  OV::ParseTestWheel(t, wheel);
  OV::VecI2 size2;
  int used = 0;
  if (OV::ParseTestSize(t, size2, used) && (used < 0 || size_t(used) > text.size())) __builtin_trap();
  int digits;
  OV::ParseTestDigits(t, 2, 3000, digits);
  double dt;
  OV::ParseTestFrameDelta(t, dt);
  int32_t frames;
  if (OV::ParseStartupFrameCount(t, frames) && (frames < 1 || frames > 10000)) __builtin_trap();
  return 0;
}
