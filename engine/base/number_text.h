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
  int asInt() const;
  float asFloat() const;
  double asDouble() const;
};

// digits < 0: as many as needed; >= 0: exactly that many. separator > 0: a space
// between groups of that many digits. The result points into buffer.
char* IntToText(int32_t value, char (&buffer)[256], int digits = -1, int separator = 0);
char* IntToText(int64_t value, char (&buffer)[256], int digits = -1, int separator = 0);
char* IntToText(uint64_t value, char (&buffer)[256], int digits = -1, int separator = 0);
char* HexToText(uint64_t value, char (&buffer)[256], int digits = -1, int separator = 0, bool prefix = false);
char* RealToText(char (&buffer)[256], int precision, int separator, double value);

// Bit 0 of mode allows reals. Returns the position after the number.
const char* TextToNumber(const char* text, CalcValue& out, int mode = 1, int base = 10);
int TextToInt(const char* text);
float TextToFloat(const char* text);
double TextToDouble(const char* text);

}  // namespace OV
