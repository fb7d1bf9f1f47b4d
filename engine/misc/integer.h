// Integer helpers for sizes, headers and bit widths.
#pragma once
#include <cstdint>

namespace OV {

// Index of the highest set bit (floor of log2); 0 for 0.
inline constexpr int HighestBit(uint32_t x) { return x ? 31 - __builtin_clz(x) : 0; }

// Bytes needed to store x: 0 for 0, 1 below 2^8, 2 below 2^16, ... 8.
inline constexpr int ByteCount(uint64_t x) { return x ? (64 - __builtin_clzll(x) + 7) / 8 : 0; }

inline constexpr int Ceil2(int x) { return (x + 1) & ~1; }
inline constexpr int Ceil4(int x) { return (x + 3) & ~3; }
inline constexpr int Ceil8(int x) { return (x + 7) & ~7; }

// The smallest power of two >= x; 1 below 2, and 2^31 above 2^30 rather than wrapping to 0.
inline constexpr uint32_t CeilPow2(uint32_t x) {
  if (x < 2) return 1;
  if (x > (1u << 30)) return 1u << 31;
  return 1u << (32 - __builtin_clz(x - 1));
}

// The nearer of the powers of two around x; a tie takes the upper one.
inline constexpr uint32_t NearestPow2(uint32_t x) {
  uint32_t up = CeilPow2(x);
  if (up <= 1 || up < x) return up;  // above 2^31 the highest power is the nearest
  uint32_t down = up == x ? up : up >> 1;
  return (x - down < up - x) ? down : up;
}

// Bits needed for the values 0 ... x - 1.
inline constexpr int CeilLog2(uint64_t x) { return x < 2 ? 0 : 64 - __builtin_clzll(x - 1); }

struct LongPair {
  int64_t a, b;
};
// Three-way, by the first value, then the second.
inline constexpr int CompareLongPair(const LongPair& x, const LongPair& y) {
  if (x.a != y.a) return x.a < y.a ? -1 : 1;
  if (x.b != y.b) return x.b < y.b ? -1 : 1;
  return 0;
}

}  // namespace OV
