// Number formatting into a 256-byte buffer and number parsing into a CalcValue.
//
// Map: tagged value | digit writer | integers and hexadecimal | reals | parsing
#include "engine/base/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "engine/base/float_bits.h"

namespace OV {

namespace {

constexpr char kDigitChars[] = "0123456789ABCDEF";
constexpr int kLast = 255;   // the terminator's byte
constexpr int kPoint = 128;  // where RealToText puts the decimal point

// Room for digits and spaces in front of the terminator: signed values keep one
// byte for '-', hexadecimal two for "0x".
constexpr int kRoomSigned = 254;
constexpr int kRoomUnsigned = 255;
constexpr int kRoomHex = 253;

// The integer part of a real above this goes digit by digit in double arithmetic.
constexpr double kMaxUint32Real = 4294967295.5;
constexpr int kMaxBigIntegerChars = 126;

constexpr int kMinPrecision = -9;
constexpr int kMaxPrecision = 17;

constexpr double kPowTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double kPowTenth[] = {1e-0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,
                                1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17};
static_assert(std::size(kPowTenth) == kMaxPrecision + 1);

int DigitCap(int room, int separator) { return separator > 0 ? separator * room / (separator + 1) : room; }

bool GroupDone(int written, int separator) { return written > 0 && separator > 0 && written % separator == 0; }

// Writes `value` in `base` backwards so that its last digit lands just before `end`.
// digits >= 0 writes exactly min(digits, cap) digits; digits < 0 stops when the value
// runs out (so zero writes nothing).
char* WriteDigitsBackward(char* end, uint64_t value, unsigned base, int digits, int separator, int cap) {
  char* p = end;
  const int budget = digits < 0 ? cap : std::min(cap, digits);
  for (int written = 0; written < budget; ++written) {
    if (digits < 0 && value == 0) break;
    if (GroupDone(written, separator)) *--p = ' ';
    *--p = kDigitChars[value % base];
    value /= base;
  }
  return p;
}

// Writes `count` decimals (most significant first) from `dst`, grouped from the point.
char* WriteDecimalsForward(char* dst, const uint8_t* decimals, int count, int separator) {
  for (int i = 0; i < count; ++i) {
    if (GroupDone(i, separator)) *dst++ = ' ';
    *dst++ = char('0' + decimals[i]);
  }
  return dst;
}

// The n (<= 9) decimals of a fraction as one integer, so they round as a whole.
void FractionDecimals(double fraction, int n, uint8_t* out) {
  const double limit = kPowTen[n] - 1;
  uint32_t d = uint32_t(std::min(fraction * kPowTen[n], limit));
  for (int i = n - 1; i >= 0; --i, d /= 10) out[i] = uint8_t(d % 10);
}

char* PutText(char (&buffer)[256], const char* text) {
  const size_t len = std::strlen(text);
  char* p = buffer + kLast - len;
  std::memcpy(p, text, len + 1);
  return p;
}

}  // namespace

// --- Tagged value ---

int CalcValue::asInt() const {
  if (type == 1) return int32_t(uint32_t(uint64_t(i)));
  if (type < 2 || type > 5) return 0;
  if (IsNaN(r)) return 0;
  const double x = r < 0 ? r - 0.5 : r + 0.5;
  if (x >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return int32_t(x);
}

float CalcValue::asFloat() const {
  if (type == 1) return float(i);
  if (type >= 2 && type <= 5) return float(r);
  return 0;
}

double CalcValue::asDouble() const {
  if (type == 1) return double(i);
  if (type >= 2 && type <= 5) return r;
  return 0;
}

// --- Integers and hexadecimal ---

char* IntToText(int32_t value, char (&buffer)[256], int digits, int separator) {
  return IntToText(int64_t(value), buffer, digits, separator);
}

char* IntToText(int64_t value, char (&buffer)[256], int digits, int separator) {
  char* end = buffer + kLast;
  *end = 0;
  if (value == 0 && digits < 0) {
    *--end = '0';
    return end;
  }
  const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  char* p = WriteDigitsBackward(end, magnitude, 10, digits, separator, DigitCap(kRoomSigned, separator));
  if (value < 0) *--p = '-';
  return p;
}

char* IntToText(uint64_t value, char (&buffer)[256], int digits, int separator) {
  char* end = buffer + kLast;
  *end = 0;
  if (value == 0 && digits < 0) {
    *--end = '0';
    return end;
  }
  return WriteDigitsBackward(end, value, 10, digits, separator, DigitCap(kRoomUnsigned, separator));
}

char* HexToText(uint64_t value, char (&buffer)[256], int digits, int separator, bool prefix) {
  char* end = buffer + kLast;
  *end = 0;
  char* p;
  if (value == 0 && digits < 0) {
    p = end;
    *--p = '0';
  } else {
    p = WriteDigitsBackward(end, value, 16, digits, separator, DigitCap(kRoomHex, separator));
  }
  if (prefix) {
    *--p = 'x';
    *--p = '0';
  }
  return p;
}

// --- Reals ---

char* RealToText(char (&buffer)[256], int precision, int separator, double value) {
  if (IsInf(value)) return PutText(buffer, value < 0 ? "-Inf" : "Inf");
  if (IsNaN(value)) return PutText(buffer, "NaN");

  const int p = std::clamp(precision, kMinPrecision, kMaxPrecision);
  const int n = p < 0 ? -p : p;
  const double m = std::fabs(value) + 0.5 * kPowTenth[n];
  const double fraction = m - Trunc(m);

  char* point = buffer + kPoint;
  char* tail = point;
  bool shows_decimals = false;
  uint8_t decimals[kMaxPrecision];
  if (p > 0) {
    if (n <= 9) {
      FractionDecimals(fraction, n, decimals);
    } else {
      // Past nine decimals the fraction no longer fits one 32-bit integer.
      double x = m;
      for (int i = 0; i < n; ++i) {
        x = (x - Trunc(x)) * 10;
        decimals[i] = uint8_t(int(Trunc(x)) % 10);
      }
    }
    *point = '.';
    tail = WriteDecimalsForward(point + 1, decimals, n, separator);
    shows_decimals = true;
  } else if (p < 0) {
    FractionDecimals(fraction, n, decimals);
    int count = n;
    while (count > 0 && decimals[count - 1] == 0) --count;
    if (count > 0) {
      *point = '.';
      tail = WriteDecimalsForward(point + 1, decimals, count, 0);
      shows_decimals = true;
    }
  }
  *tail = 0;

  char* start = point;
  bool shows_integer = true;
  if (m <= kMaxUint32Real) {
    const uint32_t whole = uint32_t(m);
    shows_integer = whole != 0;
    if (whole == 0)
      *--start = '0';
    else
      start = WriteDigitsBackward(point, whole, 10, -1, separator, kMaxBigIntegerChars);
  } else {
    double x = Trunc(m);
    int chars = 0;
    for (int written = 0; x != 0; ++written) {
      const bool space = GroupDone(written, separator);
      if (chars + 1 + (space ? 1 : 0) > kMaxBigIntegerChars) break;
      x *= 0.1;
      const int digit = int(std::round((x - Trunc(x)) * 10)) % 10;
      x = Trunc(x);
      if (space) {
        *--start = ' ';
        ++chars;
      }
      *--start = char('0' + digit);
      ++chars;
    }
  }
  if (value < 0 && (shows_integer || shows_decimals)) *--start = '-';
  return start;
}

// --- Parsing ---

namespace {

int DigitValue(char c, int base) {
  int v;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else
    return -1;
  return v < base ? v : -1;
}

// base^exp, exact for powers of ten up to 10^22.
double Power(int base, int64_t exp) {
  if (base == 10 && exp >= 0 && exp < int64_t(std::size(kPowTen))) return kPowTen[exp];
  return std::pow(double(base), double(exp));
}

// Multiplies by base^exp in steps small enough that no power overflows, so a long
// mantissa with a far exponent still lands on the representable result.
double Scale(double v, int base, int64_t exp) {
  constexpr int64_t kStep = 250;  // 16^250 = 2^1000 still fits a double
  while (exp > 0 && v != 0 && !IsInf(v)) {
    const int64_t step = std::min(exp, kStep);
    v *= Power(base, step);
    exp -= step;
  }
  // Dividing by an exact power rounds once, where multiplying by 10^-k would round twice.
  while (exp < 0 && v != 0) {
    const int64_t step = std::min(-exp, kStep);
    v /= Power(base, step);
    exp += step;
  }
  return v;
}

// mantissa * base^exp rounded once. Decimal values beyond the exact range of doubles
// (a mantissa above 2^53 or a power past 10^22) go through the C library's correctly
// rounded conversion; the text given to it has no decimal point, so no locale applies.
double ScaleOnce(uint64_t mantissa, int base, int64_t exp) {
  constexpr uint64_t kExactMantissa = uint64_t(1) << 53;
  constexpr int64_t kExactPow = 22;
  if (base != 10 || (mantissa <= kExactMantissa && exp >= -kExactPow && exp <= kExactPow))
    return Scale(double(mantissa), base, exp);
  char text[64];
  std::snprintf(text, sizeof text, "%llue%lld", static_cast<unsigned long long>(mantissa),
                static_cast<long long>(exp));
  return std::strtod(text, nullptr);
}

// Digit counts past this only matter as an exponent; saturating keeps sums from overflowing.
constexpr int64_t kExpLimit = 1 << 20;

}  // namespace

const char* TextToNumber(const char* text, CalcValue& out, int mode, int base) {
  out.type = 0;
  out.i = 0;
  if (!text) return text;
  const char* s = text;
  while (*s == ' ') ++s;
  const bool negative = *s == '-';
  if (negative) ++s;
  if (s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2;
    s += 2;
  } else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  }

  // The digits go into a 64-bit mantissa; once it is full, further integer digits
  // only raise the scale and further fraction digits are below its precision.
  uint64_t mantissa = 0;
  int64_t scale = 0;
  bool full = false;
  bool any_digit = false;
  auto take = [&](int d, bool fraction) {
    any_digit = true;
    if (!full && mantissa > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) full = true;
    if (full) {
      if (!fraction && scale < kExpLimit) ++scale;
      return;
    }
    mantissa = mantissa * uint64_t(base) + uint64_t(d);
    if (fraction && scale > -kExpLimit) --scale;
  };
  for (int d; (d = DigitValue(*s, base)) >= 0; ++s) take(d, false);
  const bool overflowed = full;

  const bool reals = mode & 1;
  bool real = false;
  if (reals && *s == '.') {
    real = true;
    ++s;
    for (int d; (d = DigitValue(*s, base)) >= 0; ++s) take(d, true);
  }

  int64_t exponent = 0;
  int exponent_base = 0;
  if (reals && (any_digit || real)) {
    const char letter = *s;
    if ((letter == 'e' || letter == 'E') && DigitValue(letter, base) < 0) exponent_base = 10;
    if (letter == 'p' || letter == 'P') exponent_base = 2;
    if (exponent_base) {
      real = true;
      ++s;
      bool exponent_negative = false;
      if (*s == '+' || *s == '-') exponent_negative = *s++ == '-';
      for (; *s >= '0' && *s <= '9'; ++s)
        if (exponent < kExpLimit) exponent = exponent * 10 + (*s - '0');
      if (exponent_negative) exponent = -exponent;
    }
  }

  if (!any_digit && !real) return s;

  if (!real && !overflowed) {
    const bool fits = mantissa < (uint64_t(1) << 63) || (negative && mantissa == (uint64_t(1) << 63));
    if (!reals || fits) {
      out.type = 1;
      out.i = int64_t(negative ? 0 - mantissa : mantissa);
      return s;
    }
  }

  double v;
  if (exponent_base == base || (base == 10 && !exponent_base)) {
    v = ScaleOnce(mantissa, base, scale + exponent);
  } else {
    v = Scale(double(mantissa), base, scale);
    if (exponent_base == 2) v = std::ldexp(v, int(exponent));
    if (exponent_base == 10) v = Scale(v, 10, exponent);
  }
  out.type = 2;
  out.r = negative ? -v : v;
  return s;
}

int TextToInt(const char* text) {
  CalcValue v;
  TextToNumber(text, v, 1, 10);
  return v.asInt();
}

float TextToFloat(const char* text) {
  CalcValue v;
  TextToNumber(text, v, 1, 10);
  return v.asFloat();
}

double TextToDouble(const char* text) {
  CalcValue v;
  TextToNumber(text, v, 1, 10);
  return v.asDouble();
}

}  // namespace OV
