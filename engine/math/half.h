// Half: an IEEE 754 binary16 value (1 sign, 5 exponent bits with bias 15,
// 10 mantissa bits) for vertex and image data.
#pragma once
#include <cstdint>

namespace OV {

struct Half {
  uint16_t data;

  Half() = default;
  // Round to nearest, ties to even; magnitudes from 65520 up become infinity and
  // every NaN becomes the quiet NaN 0x7E00 with its sign.
  explicit Half(float f);
  static constexpr Half FromBits(uint16_t bits) {
    Half h;
    h.data = bits;
    return h;
  }

  float toFloat() const;  // exact; a NaN keeps its payload

  friend constexpr bool operator==(Half a, Half b) { return a.data == b.data; }
};

inline constexpr Half HalfZero = Half::FromBits(0x0000);
inline constexpr Half HalfOne = Half::FromBits(0x3C00);

}  // namespace OV
