/*
 * Checks how vectors become text, through asText with a chosen precision and through appending or
 * joining to a Str. The results are converted by Ascii and compared with plain literals, so
 * separators and digit counts are fixed exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/str.h"
#include "engine/math/vec.h"
#include "engine/math/vec2.h"
#include "engine/math/vec4.h"
#include "engine/math/vec_d.h"
#include "engine/math/vec_int.h"

namespace OV {
namespace {

// Narrows every character to one char, which works only because the texts compared here are plain
// ASCII.
std::string Ascii(const Str& s) {
  std::string out;
  for (int i = 0; i < s.length(); ++i) out += char(s[i]);
  return out;
}

TEST(VecAsText, DefaultAndGivenPrecision) {
  struct Case {
    Str text;
    const char* expected;
  };
  // A negative precision is a maximum with trailing zeros dropped: -3 prints 1.5 and 2, not 1.500
  // and 2.000. Halves round away from zero, so -0.125 with two decimals becomes -0.13.
  const Case cases[] = {
      {Vec2(1, 2.5f).asText(), "1.000, 2.500"},
      {Vec2(-0.125f, 1234567).asText(2), "-0.13, 1234567.00"},  // no thousands separator
      {Vec2(1.5f, 2).asText(-3), "1.5, 2"},
      {Vec2(1.5f, 2).asText(0), "2, 2"},
      {Vec4(1, 2, 3, 0.5f).asText(), "1.000, 2.000, 3.000, 0.500"},
      {Vec4(1, 2, 3, 0.5f).asText(1), "1.0, 2.0, 3.0, 0.5"},
      {VecD(1, -2, 0.25).asText(), "1.000000000, -2.000000000, 0.250000000"},
      {VecD(1e9, 0, 0).asText(0), "1000000000, 0, 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ascii(c.text), c.expected);
}

TEST(VecStrAppend, FloatsWithThreeDecimalsIntsInDecimal) {
  Str s("at ");
  s += Vec2(1, 2.5f);
  EXPECT_EQ(Ascii(s), "at 1.000, 2.500");
  s = "v=";
  s += Vec(0.5f, -1, 3);
  EXPECT_EQ(Ascii(s), "v=0.500, -1.000, 3.000");
  s = "";
  // Written as a subtraction because 2147483648 does not fit an int and so cannot simply be
  // negated as one.
  s += VecI2(-2147483647 - 1, 42);
  EXPECT_EQ(Ascii(s), "-2147483648, 42");
}

TEST(VecStrConcat, VecI2ReservesRoomForBothInts) {
  Str left("cell ");
  // The smallest int is the longest to print, 11 characters, so this needs 11 + 2 + 11 = 24
  // characters after the left text.
  Str joined = left + VecI2(-2147483647 - 1, -2147483647 - 1);
  EXPECT_EQ(Ascii(joined), "cell -2147483648, -2147483648");
  EXPECT_EQ(Ascii(left), "cell ");  // the left operand is not changed
  EXPECT_EQ(Ascii(EmptyStr + VecI2(3, 4)), "3, 4");
}

}  // namespace
}  // namespace OV
