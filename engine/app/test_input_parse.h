// The readers of the test-input settings (OV_TEST_*): each takes the setting's
// text and gives the parsed values, or the fatal message that a malformed
// value ends the program with. They take environment text, so they accept
// nothing but the forms below, and never read past the text.
#pragma once
#include <cstdint>

#include "engine/math/vec2.h"
#include "engine/math/vec_int.h"
#include "engine/memory/memc.h"

namespace OV {

inline constexpr int TestKeyChordsMax = 256, TestKeysPerChordMax = 8, TestKeySequenceMax = 256;
inline constexpr int TestTextUnitsMax = 200;

// One chord: byte k is 1 when key code k belongs to it.
struct TestKeyChord {
  uint8_t keys[256] = {};
};

// Each returns null on success, else the message.
// "x,y" pairs; in sequence mode separated by ";".
const char* ParseTestMousePositions(const char* text, bool sequence, Memc<Vec2>& out);
// Masks 0..7; in sequence mode separated by ",".
const char* ParseTestMouseButtons(const char* text, bool sequence, Memc<int32_t>& out);
// "dx,dy", each in [-1, 1].
const char* ParseTestMouseDelta(const char* text, Vec2& out);
// Chords of up to 8 keys 0..255 joined by "+", separated by ";"; 0 alone is the empty chord.
const char* ParseTestKeyChords(const char* text, Memc<TestKeyChord>& out);
// Key codes 0..255 separated by ",".
const char* ParseTestKeySequence(const char* text, Memc<int32_t>& out);
// Key codes 1..255 separated by ",".
const char* ParseTestHeldKeys(const char* text, Memc<int32_t>& out);
// A real, non-zero, of absolute value at most 100.
const char* ParseTestWheel(const char* text, float& out);
// "WxH", each 64..4096, followed by the end or ","; `used` is the length read.
bool ParseTestSize(const char* text, VecI2& out, int& used);
// Decimal digits only, lo..hi.
bool ParseTestDigits(const char* text, int lo, int hi, int& out);

}  // namespace OV

namespace OV {
// Seconds in (0, 1].
const char* ParseTestFrameDelta(const char* text, double& out);
}  // namespace OV
