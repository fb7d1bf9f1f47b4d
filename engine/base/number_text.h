// Numbers to text into a caller's 256-byte buffer (built backwards from its end),
// and text to a tagged number.
#pragma once
#include <cstdint>

namespace OV {

// The tagged number the parser produces: type 0 nothing, 1 int64, 2..5 a double.
struct CalcValue {
  uint8_t type = 0;
  union {
    int64_t i;
    double r;
  };
  CalcValue() : i(0) {}
  int asInt() const;        // integers keep their low 32 bits; reals round half away from zero, saturating
  float asFloat() const;
  double asDouble() const;
};

// digits < 0: as many as needed; >= 0: exactly that many, zero-padded, higher digits
// dropped. separator > 0: a space between groups of that many digits. The digit count
// is capped so that digits and spaces always fit the buffer. The result points into buffer.
char* IntToText(int32_t value, char (&buffer)[256], int digits = -1, int separator = 0);
char* IntToText(int64_t value, char (&buffer)[256], int digits = -1, int separator = 0);
char* IntToText(uint64_t value, char (&buffer)[256], int digits = -1, int separator = 0);
inline char* IntToText(uint32_t value, char (&buffer)[256], int digits = -1, int separator = 0) {
  return IntToText(uint64_t(value), buffer, digits, separator);
}
char* HexToText(uint64_t value, char (&buffer)[256], int digits = -1, int separator = 0, bool prefix = false);

// precision (clamped to -9..17) > 0: exactly that many decimals; < 0: at most that
// many, trailing zeros dropped; 0: none. The decimal point sits at buffer[128].
char* RealToText(char (&buffer)[256], int precision, int separator, double value);

// Bit 0 of mode allows reals (a point and an exponent). Returns the position after
// the number; out.type is 0 when nothing was parsed.
const char* TextToNumber(const char* text, CalcValue& out, int mode = 1, int base = 10);
int TextToInt(const char* text);
float TextToFloat(const char* text);
double TextToDouble(const char* text);

}  // namespace OV
