// Capacity rounding shared by the containers: powers of two, so growth by one
// element is amortised constant and block indexing is a shift and a mask.
#pragma once
#include <bit>
#include <cstdint>

namespace OV::detail {

// The smallest power of two >= n: 1 below 2, 2^31 above 2^30 (the largest
// count a container holds is 2^31-1, so 2^31 always suffices).
constexpr uint32_t CapacityFor(int64_t n) {
  if (n < 2) return 1;
  if (n > (int64_t(1) << 30)) return uint32_t(1) << 31;
  return std::bit_ceil(uint32_t(n));
}

constexpr uint32_t Log2Of(uint32_t pow2) { return uint32_t(std::countr_zero(pow2)); }

constexpr int64_t kMaxElms = (int64_t(1) << 31) - 1;  // counts are signed 32-bit

}  // namespace OV::detail
