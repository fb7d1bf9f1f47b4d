// Atomic operations on plain integers and flags shared between threads.
// Every read-modify-write is sequentially consistent and returns the value
// held before it; flags are loaded with acquire and stored with release order.
#pragma once
#include <cstdint>
#include <cstring>

namespace OV {

inline bool AtomicLoad(const bool& flag) { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE); }
inline uint8_t AtomicLoad(const uint8_t& flag) { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE); }
inline int32_t AtomicLoad(const int32_t& x) { return __atomic_load_n(&x, __ATOMIC_ACQUIRE); }
inline void AtomicStore(bool& flag, bool value) { __atomic_store_n(&flag, value, __ATOMIC_RELEASE); }
inline void AtomicStore(uint8_t& flag, uint8_t value) { __atomic_store_n(&flag, value, __ATOMIC_RELEASE); }

inline int32_t AtomicIncrement(int32_t& x) { return __atomic_fetch_add(&x, 1, __ATOMIC_SEQ_CST); }
inline int32_t AtomicDecrement(int32_t& x) { return __atomic_fetch_sub(&x, 1, __ATOMIC_SEQ_CST); }
inline int64_t AtomicAdd(int64_t& x, int64_t amount) { return __atomic_fetch_add(&x, amount, __ATOMIC_SEQ_CST); }

inline uint32_t AtomicSetBits(uint32_t& x, uint32_t mask) { return __atomic_fetch_or(&x, mask, __ATOMIC_SEQ_CST); }
inline uint32_t AtomicClearBits(uint32_t& x, uint32_t mask) { return __atomic_fetch_and(&x, ~mask, __ATOMIC_SEQ_CST); }
inline uint32_t AtomicExchange(uint32_t& x, uint32_t value) { return __atomic_exchange_n(&x, value, __ATOMIC_SEQ_CST); }
inline int32_t AtomicExchange(int32_t& x, int32_t value) { return __atomic_exchange_n(&x, value, __ATOMIC_SEQ_CST); }

// Compares bit patterns, not values: -0 and +0 differ, and a NaN matches itself.
inline bool AtomicCompareExchange(float& x, float expected, float desired) {
  static_assert(sizeof(float) == sizeof(uint32_t));
  uint32_t exp_bits, des_bits;
  std::memcpy(&exp_bits, &expected, 4);
  std::memcpy(&des_bits, &desired, 4);
  return __atomic_compare_exchange_n(reinterpret_cast<uint32_t*>(&x), &exp_bits, des_bits, false,
                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

}  // namespace OV
