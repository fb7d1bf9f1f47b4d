// Map: creation | 24-character text | UUID text | file names
#include "engine/misc/uid.h"

#include "engine/base/char_table.h"
#include "engine/math/random.h"
#include "engine/misc/path.h"
#include "platform/system_random.h"

namespace OV {

namespace {

constexpr char Alphabet[] = "!#^-_0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int Base = 41;
// Five digits reach only 115,856,201 values, so a 32-bit word needs six.
constexpr int DigitsPerWord = 6;  // 41^6 > 2^32

// A digit's value is its position in Alphabet: '!' is 0, '0' is 5, 'a' is 15 and 'z' is 40.
// Capitals count as their small letters, so a name whose case was changed still gives the same id.
constexpr int DigitValue(char16_t c) {
  if (c > 255) return -1;
  if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
  for (int i = 0; i < Base; ++i)
    if (char16_t(Alphabet[i]) == c) return i;
  return -1;
}

struct DigitTable {
  int8_t v[256];
  constexpr DigitTable() : v{} {
    for (int c = 0; c < 256; ++c) v[c] = int8_t(DigitValue(char16_t(c)));
  }
};
constexpr DigitTable Digits;

}  // namespace

// --- Creation ---

UID& UID::randomize() {
  uint8_t bytes[16];
  if (platform::SystemRandomBytes(bytes, sizeof bytes)) {
    // A random (version 4) UUID, bytes in the order the UUID text lists them.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    for (int i = 0; i < 16; ++i) b[i] = bytes[i];
    return *this;
  }
  h[1] = GlobalRandom();
  h[0] = GlobalRandom();
  return *this;
}

// --- 24-character text ---

char16_t* UID::toText(char16_t (&buffer)[TextLength + 1]) const {
  char16_t* out = buffer;
  for (uint32_t word : w)
    for (int k = 0; k < DigitsPerWord; ++k, word /= Base) *out++ = char16_t(Alphabet[word % Base]);
  *out = 0;
  return buffer;
}

Str UID::asText() const {
  char16_t buffer[TextLength + 1];
  return Str(toText(buffer));
}

bool UID::parseText(const char16_t* text) {
  zero();
  if (!text) return false;
  for (int word = 0; word < 4; ++word) {
    uint32_t value = 0, scale = 1;  // wraps like the stored 32-bit word
    for (int k = 0; k < DigitsPerWord; ++k, scale *= Base) {
      char16_t c = *text;
      int d = c > 255 ? -1 : Digits.v[c];
      // The terminating zero has no digit value either, so a short text stops here before anything
      // past its end is read.
      if (d < 0) {
        w[word] = value;
        return false;  // the following words stay 0
      }
      value += uint32_t(d) * scale;
      ++text;
    }
    w[word] = value;
  }
  // A text with more than 24 characters also returns false, although all four words are filled by
  // then.
  return *text == 0;
}

// --- UUID text ---

bool UID::fromUUIDText(const Str& text) {
  zero();
  if (text.length() != 36) return false;
  // Byte index of each digit pair, in text order; -1 marks a dash.
  constexpr int8_t Layout[] = {3,  2,  1,  0,  -1, 5,  4,  -1, 7,  6,  -1, 8,
                               9,  -1, 10, 11, 12, 13, 14, 15};
  // Sixteen digit pairs and four dashes advance pos by exactly 36, the length checked above, so no
  // read passes the end.
  int pos = 0;
  for (int8_t slot : Layout) {
    if (slot < 0) {
      if (text[pos] != '-') return zero(), false;
      ++pos;
      continue;
    }
    char16_t hi = text[pos], lo = text[pos + 1];
    // Units above 255 are refused before the cast to char, which would otherwise turn 0x0130 into
    // the digit '0'.
    int a = hi > 255 ? -1 : HexValue(char(hi));
    int c = lo > 255 ? -1 : HexValue(char(lo));
    if (a < 0 || c < 0) return zero(), false;
    b[slot] = uint8_t(a << 4 | c);
    pos += 2;
  }
  return true;
}

// --- File names ---

UID UIDFromFileName(const Str& name) {
  if (!name.is()) return UIDZero;
  PathBuffer buffer = {};
  UID id;
  // parseText may leave the leading words filled when it fails, so the result is replaced by the
  // empty id.
  if (!id.parseText(GetBase(name.text(), false, buffer))) return UIDZero;
  return id;
}

}  // namespace OV
