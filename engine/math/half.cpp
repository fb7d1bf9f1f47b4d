#include "engine/math/half.h"

#include <bit>

namespace OV {

namespace {
constexpr uint32_t kFloatSign = 0x80000000;
constexpr uint32_t kFloatInf = 0x7F800000;
constexpr uint32_t kHalfRangeEnd = 0x47800000;  // 65536: from here on no finite half
constexpr uint32_t kHalfNormalMin = 0x38800000;  // 2^-14, the smallest normal half
constexpr uint32_t kRebias = 0x38000000;         // (127 - 15) << 23
constexpr uint16_t kHalfInf = 0x7C00;
constexpr uint16_t kHalfQuietNaN = 0x7E00;
}  // namespace

Half::Half(float f) {
  uint32_t bits = std::bit_cast<uint32_t>(f);
  uint16_t sign = uint16_t((bits & kFloatSign) >> 16);
  uint32_t a = bits & ~kFloatSign;
  uint16_t h;
  if (a >= kHalfRangeEnd) {
    h = a > kFloatInf ? kHalfQuietNaN : kHalfInf;
  } else if (a < kHalfNormalMin) {
    // Adding 0.5 puts the half denormal's units in the low mantissa bits, and
    // the float addition rounds them to nearest even.
    float shifted = std::bit_cast<float>(a) + 0.5f;
    h = uint16_t(std::bit_cast<uint32_t>(shifted));
  } else {
    // Rebias the exponent and round the 13 dropped mantissa bits, ties to even;
    // a carry runs into the exponent, up to infinity from 65520 on.
    h = uint16_t((a - kRebias + 0xFFF + ((a >> 13) & 1)) >> 13);
  }
  data = uint16_t(h | sign);
}

float Half::toFloat() const {
  uint32_t sign = uint32_t(data & 0x8000) << 16;
  uint32_t e = (data >> 10) & 0x1F;
  uint32_t t = uint32_t(data & 0x7FFF) << 13;
  uint32_t bits;
  if (e == 31) {
    bits = t + 0x70000000;  // infinity or NaN, payload kept
  } else if (e != 0) {
    bits = t + kRebias;
  } else {
    // m·2^-24, exactly: 2^-14·(1 + m/1024) less 2^-14.
    float f = std::bit_cast<float>(t | kHalfNormalMin) - std::bit_cast<float>(kHalfNormalMin);
    bits = std::bit_cast<uint32_t>(f);
  }
  return std::bit_cast<float>(bits | sign);
}

}  // namespace OV
