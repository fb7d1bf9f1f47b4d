// Classification of doubles by their bit pattern, and truncation toward zero.
// The number formatter needs these without pulling in the math library's headers.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

namespace OV {

// A NaN has all exponent bits set and a non-zero mantissa, whatever its sign.
inline bool IsNaN(double x) {
  return (std::bit_cast<uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
}

// Shifting out the sign leaves the same pattern for +inf and -inf.
inline bool IsInf(double x) {
  return (std::bit_cast<uint64_t>(x) << 1) == 0xFFE0000000000000ull;
}

// The integer part toward zero.
inline double Trunc(double x) {
  double whole;
  std::modf(x, &whole);
  return whole;
}

}  // namespace OV
