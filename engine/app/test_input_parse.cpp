// Map: numbers | mouse | keys | wheel and sizes
#include "engine/app/test_input_parse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace OV {
namespace {

// --- Numbers ---

// A real as "%f" reads it (leading blanks, then a number); only finite values count.
bool ReadReal(const char*& c, float& out) {
  char* end = nullptr;
  // strtof sets errno on a range error but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  float v = std::strtof(c, &end);
  // An unmoved end means that no number was found. isfinite is needed because strtof also accepts
  // "inf" and "nan". On failure neither out nor the position changes.
  if (end == c || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  c = end;
  return true;
}

// A decimal integer as strtol reads it, within lo..hi.
bool ReadInt(const char*& c, long lo, long hi, int32_t& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(c, &end, 10);
  // Compared as long, before the value is narrowed to int32_t.
  if (end == c || errno == ERANGE || v < lo || v > hi) return false;
  out = int32_t(v);
  c = end;
  return true;
}

// Integers lo..hi separated by ",", at most `max` of them.
bool ReadIntList(const char* text, long lo, long hi, int max, Memc<int32_t>& out) {
  out.clear();
  const char* c = text;
  for (;;) {
    int32_t v;
    // The count is tested before reading, so with max 1 the text "1,2" fails at its second value.
    // A number must follow each comma, so empty text and "1," fail too. After a failure, out holds
    // the values read so far.
    if (out.elms() >= max || !ReadInt(c, lo, hi, v)) return false;
    out.add(v);
    if (!*c) return true;
    if (*c++ != ',') return false;
  }
}

}  // namespace

bool ParseTestDigits(const char* text, int lo, int hi, int& out) {
  if (!text || !*text) return false;
  long v = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + (*c - '0');
    // Stopping once v passes hi keeps a long run of digits from overflowing.
    if (v > hi) return false;
  }
  if (v < lo) return false;
  out = int(v);
  return true;
}

// --- Mouse ---

const char* ParseTestMousePositions(const char* text, bool sequence, Memc<Vec2>& out) {
  static const char* const kError = "Invalid verification mouse position (expected x,y pairs separated by semicolons).";
  out.clear();
  const char* c = text;
  for (;;) {
    Vec2 p;
    // The order keeps the reading inside the text: `c++` may step past the terminator, but that
    // character is not a comma, so the function returns before reading again.
    if (!ReadReal(c, p.x) || *c++ != ',' || !ReadReal(c, p.y)) return kError;
    out.add(p);
    if (!*c) return nullptr;
    if (!sequence || *c++ != ';') return kError;
  }
}

const char* ParseTestMouseButtons(const char* text, bool sequence, Memc<int32_t>& out) {
  static const char* const kError = "Invalid verification mouse buttons (expected masks in [0,7]).";
  // A single mask is a list of at most one, so a comma after it is an error.
  if (!ReadIntList(text, 0, 7, sequence ? 1 << 20 : 1, out)) return kError;
  return nullptr;
}

const char* ParseTestMouseDelta(const char* text, Vec2& out) {
  const char* c = text;
  Vec2 d;
  if (!ReadReal(c, d.x) || *c++ != ',' || !ReadReal(c, d.y) || *c) return "Invalid OV_TEST_MOUSE_DELTA.";
  // Tested on a local copy, so out is written only with a delta in range.
  if (std::fabs(d.x) > 1 || std::fabs(d.y) > 1) return "Invalid OV_TEST_MOUSE_DELTA.";
  out = d;
  return nullptr;
}

// --- Keys ---

const char* ParseTestKeyChords(const char* text, Memc<TestKeyChord>& out) {
  static const char* const kError = "Invalid OV_TEST_KEY_CHORDS.";
  out.clear();
  const char* c = text;
  for (;;) {
    if (out.elms() >= TestKeyChordsMax) return "Too many verification key chords.";
    // The reference stays good while the chord is filled, since out gets no new element until the
    // next round.
    TestKeyChord& chord = out.New();
    int keys = 0;
    bool empty = false;
    for (;;) {
      int32_t key;
      if (!ReadInt(c, 0, 255, key)) return kError;
      if (key == 0) {
        // A 0 must stand alone: "5+0" fails here, as does "0+0", while "0+5" fails below because
        // empty is set.
        if (keys) return kError;
        empty = true;
      } else {
        // Also refuses a repeated key, as in "5+5", and a ninth key in one chord.
        if (empty || chord.keys[key] || keys >= TestKeysPerChordMax) return kError;
        chord.keys[key] = 1;
      }
      ++keys;
      if (*c != '+') break;
      ++c;
    }
    if (!*c) return nullptr;
    if (*c++ != ';') return kError;
  }
}

const char* ParseTestKeySequence(const char* text, Memc<int32_t>& out) {
  if (!*text) return "OV_TEST_KEY_SEQUENCE cannot be empty.";
  if (!ReadIntList(text, 0, 255, TestKeySequenceMax, out)) return "Invalid OV_TEST_KEY_SEQUENCE.";
  return nullptr;
}

const char* ParseTestHeldKeys(const char* text, Memc<int32_t>& out) {
  // Starts at 1, since a held list has no use for the 0 that means a pause or an empty chord
  // elsewhere.
  if (!ReadIntList(text, 1, 255, 256, out)) return "Invalid OV_TEST_KEYS list.";
  return nullptr;
}

// --- Wheel and sizes ---

const char* ParseTestWheel(const char* text, float& out) {
  const char* c = text;
  float v;
  // `*c` refuses trailing text, so "3x" is an error and not 3.
  if (!ReadReal(c, v) || *c || v == 0 || std::fabs(v) > 100) return "Invalid verification wheel input.";
  out = v;
  return nullptr;
}

bool ParseTestSize(const char* text, VecI2& out, int& used) {
  const char* c = text;
  int32_t w, h;
  if (!ReadInt(c, 64, 4096, w) || *c++ != 'x' || !ReadInt(c, 64, 4096, h)) return false;
  // Stops at a comma without consuming it, so a list can be read entry by entry:
  // "800x600,1024x768" gives 800 by 600 with used = 7.
  if (*c && *c != ',') return false;
  out.set(w, h);
  used = int(c - text);
  return true;
}

}  // namespace OV

namespace OV {

const char* ParseTestFrameDelta(const char* text, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (end == text || *end || errno == ERANGE || !(v > 0 && v <= 1))
    return "Invalid OV_TEST_FRAME_DT (expected seconds in (0, 1]).";
  out = v;
  return nullptr;
}

}  // namespace OV
