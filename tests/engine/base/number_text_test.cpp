// Number texts: integer, hexadecimal and real formatting into the 256-byte buffer,
// and parsing into a CalcValue.
#include "engine/base/number_text.h"

#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/float_bits.h"

namespace OV {
namespace {

// --- Float classification ---

TEST(NumberTextFloatBits, ClassifyAndTruncate) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    bool nan, inf;
  };
  // Infinity has all exponent bits set and a zero fraction, and one more bit makes it a NaN, so
  // the tests must look at the fraction too. The largest finite value and the smallest denormal
  // sit just outside both classes.
  const Case kCases[] = {
      {std::nan(""), true, false},
      {-std::nan(""), true, false},
      {std::bit_cast<double>(0x7FF0000000000001ull), true, false},  // the smallest NaN payload
      {kInf, false, true},
      {-kInf, false, true},
      {std::numeric_limits<double>::max(), false, false},
      {std::numeric_limits<double>::denorm_min(), false, false},
      {0.0, false, false},
      {-0.0, false, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsNaN(c.x), c.nan) << c.x;
    EXPECT_EQ(IsInf(c.x), c.inf) << c.x;
  }
  EXPECT_EQ(Trunc(2.7), 2.0);
  EXPECT_EQ(Trunc(-2.7), -2.0);
  // -0.0 compares equal to 0.0, so the kept sign can be seen through signbit but not through
  // EXPECT_EQ.
  EXPECT_TRUE(std::signbit(Trunc(-0.5)));
  EXPECT_EQ(Trunc(1e300), 1e300);
  // This is 2^52 + 1. From 2^52 upwards a double has no fraction bits, so the value must come back
  // unchanged.
  EXPECT_EQ(Trunc(4503599627370497.0), 4503599627370497.0);
}

// --- Integers ---

struct IntCase {
  int64_t value;
  // -1 writes as many digits as the value needs. Other counts are exact: short numbers are padded
  // with zeros, long ones lose their high digits, and 0 leaves no digits at all. The minus sign is
  // not counted.
  int digits;
  // Group length, counted from the right, with a space between groups; 0 means no grouping.
  // Padding zeros are grouped too: 1234 in 6 digits by 2 is "00 12 34".
  int separator;
  const char* expected;
};

TEST(NumberTextInt, FormatsDigitsAndGroups) {
  // The minimum int64_t is included because its magnitude, 9223372036854775808, does not fit in
  // int64_t, so a plain negation would overflow.
  constexpr IntCase kCases[] = {
      {0, -1, 0, "0"},
      {0, 0, 0, ""},
      {0, 3, 0, "000"},
      {7, 2, 0, "07"},
      {123, 2, 0, "23"},  // higher digits dropped
      {1234567, -1, 3, "1 234 567"},
      {123456, -1, 3, "123 456"},
      {1234, 6, 2, "00 12 34"},
      {123, -1, 1, "1 2 3"},
      {-5, 0, 0, "-"},
      {-1234, -1, 0, "-1234"},
      {-1234567, -1, 3, "-1 234 567"},
      {int64_t(std::numeric_limits<int32_t>::min()), -1, 0, "-2147483648"},
      {std::numeric_limits<int64_t>::min(), -1, 0, "-9223372036854775808"},
      {std::numeric_limits<int64_t>::max(), -1, 0, "9223372036854775807"},
  };
  for (const IntCase& c : kCases) {
    char buffer[256];
    EXPECT_STREQ(IntToText(c.value, buffer, c.digits, c.separator), c.expected)
        << c.value << " digits " << c.digits << " separator " << c.separator;
  }
}

TEST(NumberTextInt, Int32AndUnsignedOverloadsAgree) {
  char buffer[256];
  EXPECT_STREQ(IntToText(int32_t(-42), buffer), "-42");
  EXPECT_STREQ(IntToText(std::numeric_limits<int32_t>::min(), buffer), "-2147483648");
  // This value has all 64 bits set and would print as -1 if it went through the signed path.
  EXPECT_STREQ(IntToText(std::numeric_limits<uint64_t>::max(), buffer), "18446744073709551615");
  EXPECT_STREQ(IntToText(std::numeric_limits<uint64_t>::max(), buffer, -1, 3), "18 446 744 073 709 551 615");
  EXPECT_STREQ(IntToText(uint32_t(4294967295u), buffer), "4294967295");
  EXPECT_STREQ(IntToText(uint64_t(0), buffer), "0");
}

// Asking for more digits than the buffer holds must stay inside it: the text then
// starts exactly at the first byte that the cap leaves free.
TEST(NumberTextInt, DigitCountIsCappedToTheBuffer) {
  struct CapCase {
    const char* name;
    int separator;
    int expected_length;
    // The array reference keeps the 256-byte size in the type. The lambdas capture nothing, so
    // they convert to plain function pointers.
    char* (*format)(char (&)[256], int digits, int separator);
  };
  // With the terminator in byte 255, 255 characters are left. The signed form keeps one for the
  // sign even when it is not used (254), and the hexadecimal form keeps two for the prefix (253).
  // Grouping counts its spaces: 127 digits by 1 need 126 of them, and 190 digits by 3 need 63, so
  // both come to 253.
  const CapCase kCases[] = {
      {"signed", 0, 254, [](char (&b)[256], int d, int s) { return IntToText(int64_t(1), b, d, s); }},
      {"negative", 0, 255, [](char (&b)[256], int d, int s) { return IntToText(int64_t(-1), b, d, s); }},
      {"signed grouped", 1, 127 + 126, [](char (&b)[256], int d, int s) { return IntToText(int64_t(1), b, d, s); }},
      {"signed by 3", 3, 190 + 63, [](char (&b)[256], int d, int s) { return IntToText(int64_t(1), b, d, s); }},
      {"unsigned", 0, 255, [](char (&b)[256], int d, int s) { return IntToText(uint64_t(1), b, d, s); }},
      {"hex", 0, 253, [](char (&b)[256], int d, int s) { return HexToText(1, b, d, s, false); }},
      {"hex prefixed", 0, 255, [](char (&b)[256], int d, int s) { return HexToText(1, b, d, s, true); }},
  };
  for (const CapCase& c : kCases) {
    char buffer[256];
    // The filler is nonzero, so a forgotten terminator cannot pass by luck.
    std::memset(buffer, '#', sizeof buffer);
    const char* text = c.format(buffer, 100000, c.separator);
    EXPECT_EQ(int(std::strlen(text)), c.expected_length) << c.name;
    // The text is right-aligned against the terminator, which is why callers must use the returned
    // pointer and not the start of the buffer. A length of 255 begins at byte 0.
    EXPECT_EQ(text, buffer + 255 - c.expected_length) << c.name;
    EXPECT_EQ(buffer[255], 0) << c.name;
    EXPECT_EQ(text[std::strlen(text) - 1], '1') << c.name;
  }
}

// --- Hexadecimal ---

TEST(NumberTextHex, FormatsUpperCaseDigits) {
  struct HexCase {
    uint64_t value;
    int digits;
    int separator;
    bool prefix;
    const char* expected;
  };
  // The digit count leaves out the prefix, so 255 in 4 digits is "0x00FF" and zero digits leave a
  // bare "0x". As with integers, a short count keeps the low digits: 0xABC in 2 is "BC".
  constexpr HexCase kCases[] = {
      {255, 4, 0, true, "0x00FF"},
      {0, -1, 0, false, "0"},
      {0, -1, 0, true, "0x0"},
      {0, 0, 0, true, "0x"},
      {0xABC, 2, 0, false, "BC"},
      {0xDEADBEEF, -1, 4, false, "DEAD BEEF"},
      {0x1234, 16, 0, false, "0000000000001234"},  // a thread id in the log
      {std::numeric_limits<uint64_t>::max(), -1, 0, false, "FFFFFFFFFFFFFFFF"},
      {0xfedcba9876543210ull, -1, 0, true, "0xFEDCBA9876543210"},
  };
  for (const HexCase& c : kCases) {
    char buffer[256];
    EXPECT_STREQ(HexToText(c.value, buffer, c.digits, c.separator, c.prefix), c.expected) << c.expected;
  }
}

// --- Reals ---

struct RealCase {
  double value;
  // A positive value gives that many decimals. A negative one sets the maximum and then removes
  // trailing zeros, and the point as well if nothing follows it: 2.0004 at -3 rounds to 2.000 and
  // prints "2". 0 prints no point.
  int precision;
  // Groups run outwards from the point on both sides, so decimals are grouped from the left:
  // 0.123456 by 3 is "0.123 456".
  int separator;
  const char* expected;
};

TEST(NumberTextReal, FormatsPrecisionRoundingAndGroups) {
  // The sign depends on what is printed, not on the value alone: -0.3 at precision 0 becomes "0",
  // while -0.7 rounds to "-1". Infinity and NaN ignore the precision, and a negative NaN shows no
  // sign.
  const RealCase kCases[] = {
      {1.5, 3, 0, "1.500"},
      {1.5, -3, 0, "1.5"},
      {2.0004, -3, 0, "2"},
      {1.05, -3, 0, "1.05"},  // inner zeros stay, trailing ones go
      {0.125, 2, 0, "0.13"},  // half rounds up by the offset
      {1234567.891, 2, 3, "1 234 567.89"},
      {0.123456, 6, 3, "0.123 456"},
      {0.0, 3, 0, "0.000"},
      {0.0, 0, 0, "0"},
      {0.4, 0, 0, "0"},
      {0.5, 0, 0, "1"},
      {-2.5, 1, 0, "-2.5"},
      {-0.0001, 3, 0, "-0.000"},  // a positive precision shows the sign
      {-0.3, 0, 0, "0"},          // no digit but zero: no sign
      {-0.7, 0, 0, "-1"},
      {-0.0004, -3, 0, "0"},
      {-0.25, -3, 0, "-0.25"},
      {0.999, 2, 0, "1.00"},  // rounding carries into the integer part
      {1.0, 40, 0, "1.00000000000000000"},  // precision clamps to 17
      {1.25, -40, 0, "1.25"},               // and to -9
      {0.5, 12, 0, "0.500000000000"},       // more than nine decimals, one at a time
      {1.25, 10, 5, "1.25000 00000"},
      {4294967295.0, 0, 0, "4294967295"},
      {4294967295.0, 0, 3, "4 294 967 295"},
      {5e9, 0, 0, "5000000000"},  // past 32 bits: digit by digit
      {12345678901.0, 0, 0, "12345678901"},
      {12345678901.0, 0, 3, "12 345 678 901"},
      {-12345678901.0, 1, 0, "-12345678901.0"},
      {std::numeric_limits<double>::infinity(), 3, 0, "Inf"},
      {-std::numeric_limits<double>::infinity(), 3, 0, "-Inf"},
      {std::nan(""), 3, 0, "NaN"},
      {-std::nan(""), 3, 0, "NaN"},
  };
  for (const RealCase& c : kCases) {
    char buffer[256];
    EXPECT_STREQ(RealToText(buffer, c.precision, c.separator, c.value), c.expected)
        << c.value << " precision " << c.precision << " separator " << c.separator;
  }
}

TEST(NumberTextReal, PointSitsInTheMiddleOfTheBuffer) {
  char buffer[256];
  const char* text = RealToText(buffer, 3, 0, 1.5);
  // Integer digits lie below byte 128 and decimals above it, so the start of the text moves with
  // the size of the integer part. Here the single digit 1 is at byte 127.
  EXPECT_EQ(std::strchr(text, '.'), buffer + 128);
  EXPECT_EQ(text, buffer + 127);
}

TEST(NumberTextReal, HugeIntegerPartStopsAt126Characters) {
  // Written out, 1e300 has 301 digits, far more than the lower half of the buffer can take. The
  // limit of 126 includes the group spaces, but the minus sign comes on top.
  for (double value : {1e300, -1e300, std::numeric_limits<double>::max()}) {
    for (int separator : {0, 3}) {
      char buffer[256];
      const std::string text = RealToText(buffer, 0, separator, value);
      const size_t sign = value < 0 ? 1 : 0;
      EXPECT_EQ(text.size(), 126 + sign) << value << " separator " << separator;
      if (sign) {
        EXPECT_EQ(text[0], '-');
      }
      for (size_t i = sign; i < text.size(); ++i)
        ASSERT_TRUE((text[i] >= '0' && text[i] <= '9') || (separator && text[i] == ' ')) << text;
    }
  }
}

// --- Parsing ---

struct ParseCase {
  const char* text;
  // 1 accepts a fraction and an exponent; 0 reads an integer and stops at the point or the
  // exponent letter, so "12.5" gives 12 after 2 characters.
  int mode;
  // 0 means no number was found, 1 an integer in i, 2 a real in r.
  int type;
  int64_t integer;  // type 1
  double real;      // type 2
  int consumed;     // characters read
};

TEST(NumberTextParse, TextToNumberTypesValuesAndStops) {
  // A 'p' exponent is a power of two and an 'e' exponent a power of ten, whatever the prefix:
  // "0x1.8p1" is 1.5 * 2 = 3 and "0b1e2" is 1 * 100. An exponent letter without digits is still
  // consumed, as in "5e". At 2^63 mode 1 changes to a real while mode 0 wraps; at 2^64 mode 0
  // gives a real too.
  const ParseCase kCases[] = {
      {"1e3", 1, 2, 0, 1000, 3},
      {"2.5E2", 1, 2, 0, 250, 5},
      {"1.5e-3", 1, 2, 0, 0.0015, 6},
      {"0x1p4", 1, 2, 0, 16, 5},
      {"0x1.8p1", 1, 2, 0, 3, 7},
      {"0x1e", 1, 1, 30, 0, 4},  // 'e' is a hexadecimal digit, not an exponent
      {"1p4", 1, 2, 0, 16, 3},
      {"0b1e2", 1, 2, 0, 100, 5},
      {".5", 1, 2, 0, 0.5, 2},
      {".", 1, 2, 0, 0, 1},
      {"0.3", 1, 2, 0, 0.3, 3},  // each digit's share is added exactly, not by repeated tenths
      {"123.456", 1, 2, 0, 123.456, 7},
      {"5e", 1, 2, 0, 5, 2},
      {"5e+", 1, 2, 0, 5, 3},
      {"5e+2x", 1, 2, 0, 500, 4},
      {"1.2.3", 1, 2, 0, 1.2, 3},
      {"0b101", 1, 1, 5, 0, 5},
      {"0B11", 1, 1, 3, 0, 4},
      {"-0x10", 1, 1, -16, 0, 5},
      {"0XfF", 1, 1, 255, 0, 4},
      {"  42abc", 1, 1, 42, 0, 4},
      {"-7", 1, 1, -7, 0, 2},
      {"-2.5", 1, 2, 0, -2.5, 4},
      {"12.5", 0, 1, 12, 0, 2},
      {"1e3", 0, 1, 1, 0, 1},
      {"9223372036854775807", 1, 1, std::numeric_limits<int64_t>::max(), 0, 19},
      {"-9223372036854775808", 1, 1, std::numeric_limits<int64_t>::min(), 0, 20},
      {"9223372036854775808", 1, 2, 0, 9223372036854775808.0, 19},
      {"9223372036854775808", 0, 1, std::numeric_limits<int64_t>::min(), 0, 19},  // wraps
      {"18446744073709551615", 1, 2, 0, 18446744073709551615.0, 20},
      {"18446744073709551615", 0, 1, -1, 0, 20},
      {"18446744073709551616", 0, 2, 0, 18446744073709551616.0, 20},  // moved to double
      {"123456789012345678901234567890", 1, 2, 0, 1.2345678901234568e29, 30},
      {"1e-320", 1, 2, 0, 1e-320, 6},  // a denormal, reached in steps
      {"abc", 1, 0, 0, 0, 0},
      {"", 1, 0, 0, 0, 0},
      {"+5", 1, 0, 0, 0, 0},
      {"\t5", 1, 0, 0, 0, 0},  // only spaces are skipped
  };
  for (const ParseCase& c : kCases) {
    CalcValue v;
    // Base 10 is the starting point; a 0x or 0b prefix in the text still overrides it.
    const char* end = TextToNumber(c.text, v, c.mode, 10);
    EXPECT_EQ(int(v.type), c.type) << '"' << c.text << '"';
    if (c.type == 1) {
      EXPECT_EQ(v.i, c.integer) << '"' << c.text << '"';
    }
    if (c.type == 2) {
      // This comparison allows a difference of 4 units in the last place. Exact rounding is tested
      // separately against strtod.
      EXPECT_DOUBLE_EQ(v.r, c.real) << '"' << c.text << '"';
    }
    // Where the text starts with something else, the returned position is left unchecked.
    if (c.type) {
      EXPECT_EQ(end - c.text, c.consumed) << '"' << c.text << '"';
    }
  }
}

TEST(NumberTextParse, ExactDecimalsRoundLikeTheCompiler) {
  for (const char* text : {"0.1", "0.3", "0.7", "2.675", "1.0000001", "3.14159265358979", "1.23456789e-5",
                           "9.87654321e+10", "3.3e-7", "6.02214076e23", "2.2250738585072014e-308"}) {
    CalcValue v;
    TextToNumber(text, v);
    // Stops this test on a wrong type, since r would then say nothing about the parse.
    ASSERT_EQ(v.type, 2) << text;
    // Plain equality, with no tolerance: the result must be the very double strtod returns,
    // including 2.2250738585072014e-308, the smallest normal one.
    EXPECT_EQ(v.r, std::strtod(text, nullptr)) << text;
  }
}

TEST(NumberTextParse, NullTextParsesNothing) {
  CalcValue v;
  // Preset to a number type so that the check below proves the call resets it.
  v.type = 1;
  EXPECT_EQ(TextToNumber(nullptr, v), nullptr);
  EXPECT_EQ(v.type, 0);
}

TEST(NumberTextParse, OtherBases) {
  CalcValue v;
  TextToNumber("777", v, 0, 8);
  EXPECT_EQ(v.type, 1);
  // 7 * 64 + 7 * 8 + 7 = 511.
  EXPECT_EQ(v.i, 511);
  const char* text = "1289";
  EXPECT_EQ(TextToNumber(text, v, 0, 8), text + 2);  // 8 is not an octal digit
  // "12" in octal is 8 + 2 = 10.
  EXPECT_EQ(v.i, 10);
}

TEST(NumberTextParse, TextToIntFloatDouble) {
  struct IntCase {
    const char* text;
    int expected;
  };
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Integers and reals overflow
  // differently: 4294967297 is 2^32 + 1 and keeps 1, but "1e10" parses as a real and stops at the
  // int32_t maximum. A leading plus is not accepted, so "+5" yields 0.
  constexpr IntCase kInts[] = {
      {"0x1F", 31},
      {"-2.5", -3},
      {"2.5", 3},
      {"2.4", 2},
      {"  42abc", 42},
      {"+5", 0},
      {"abc", 0},
      {nullptr, 0},
      {"4294967297", 1},  // an integer keeps its low 32 bits
      {"1e10", std::numeric_limits<int32_t>::max()},  // a real saturates
      {"-1e10", std::numeric_limits<int32_t>::min()},
  };
  // Streaming a null const char* is not allowed, so the message prints a word in its place.
  for (const IntCase& c : kInts) EXPECT_EQ(TextToInt(c.text), c.expected) << (c.text ? c.text : "null");

  EXPECT_EQ(TextToFloat("1.5"), 1.5f);
  EXPECT_EQ(TextToFloat("7"), 7.0f);
  EXPECT_EQ(TextToFloat("x"), 0.0f);
  EXPECT_EQ(TextToDouble("0x10"), 16.0);
  EXPECT_EQ(TextToDouble("-0.25"), -0.25);
  EXPECT_EQ(TextToDouble(""), 0.0);
}

TEST(NumberTextCalcValue, Accessors) {
  struct Case {
    uint8_t type;
    int64_t i;
    double r;
    int as_int;
    double as_double;
  };
  // Type 1 reads i; types 2 and 5 read r; types 0 and 6 count as zero.
  const Case kCases[] = {
      {1, 0x100000001ll, 0, 1, 4294967297.0},
      {1, -3, 0, -3, -3},
      {2, 0, 2.5, 3, 2.5},
      {2, 0, -2.5, -3, -2.5},
      {5, 0, 1.25, 1, 1.25},
      {2, 0, 3e9, std::numeric_limits<int32_t>::max(), 3e9},
      {2, 0, -3e9, std::numeric_limits<int32_t>::min(), -3e9},
      {0, 0, 0, 0, 0},
      {6, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    CalcValue v;
    v.type = c.type;
    if (c.type == 1)
      v.i = c.i;
    else
      v.r = c.r;
    EXPECT_EQ(v.asInt(), c.as_int) << int(c.type) << ' ' << c.r;
    EXPECT_EQ(v.asDouble(), c.as_double) << int(c.type) << ' ' << c.r;
    // The expected value is narrowed in the same way, because 4294967297.0 has no exact float and
    // becomes 4294967296.
    EXPECT_EQ(v.asFloat(), float(c.as_double)) << int(c.type) << ' ' << c.r;
  }
  CalcValue nan;
  nan.type = 2;
  nan.r = std::nan("");
  // Converting NaN to an integer is undefined in C++, so asInt has to catch it before the cast.
  EXPECT_EQ(nan.asInt(), 0);
}

}  // namespace
}  // namespace OV
