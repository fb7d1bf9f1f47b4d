// Random: the engine's xoroshiro128+ generator (one thread at a time), and
// GlobalRandom, the shared instance that any thread may draw from.
#pragma once
#include <cstdint>
#include <mutex>

namespace OV {

struct Random {
  uint64_t s0 = 1, s1 = 0;  // the all-zero state only ever produces zeros

  Random() = default;
  constexpr Random(uint64_t a, uint64_t b) : s0(a), s1(b) {}

  Random& randomize();  // from the system's random source, never all zero

  // One step, returning the sum of the new state (so the sequence is the
  // published one without its first value).
  constexpr uint64_t operator()() {
    s1 ^= s0;
    s0 = Rotl(s0, 55) ^ s1 ^ (s1 << 14);
    s1 = Rotl(s1, 36);
    return s0 + s1;
  }
  // 0 .. n - 1 by a plain modulo of the low 32 bits; n = 0 gives 0 and leaves the state alone.
  constexpr uint32_t operator()(uint32_t n) {
    if (n == 0) return 0;
    return uint32_t((*this)()) % n;
  }

  static constexpr uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
};

// Random shared by threads (identifiers, HTTP request texts, shuffles): every
// draw and reseed takes a lock, so concurrent draws neither race nor repeat.
class SharedRandom {
 public:
  SharedRandom() { random_.randomize(); }
  uint64_t operator()();
  uint32_t operator()(uint32_t n);
  void randomize();
  void seed(uint64_t s0, uint64_t s1);  // an all-zero state is replaced by (1, 0)
  Random state() const;

 private:
  mutable std::mutex lock_;
  Random random_;
};
extern SharedRandom GlobalRandom;

}  // namespace OV
