/*
 * Seeds the generator's two state words and guards the shared instance. Each SharedRandom method
 * holds lock_ for its whole body while it uses the unsynchronised Random inside, so a reseed
 * cannot land halfway through a draw.
 */
#include "engine/math/random.h"

#include <time.h>

#include "platform/system_random.h"

namespace OV {

SharedRandom GlobalRandom;

Random& Random::randomize() {
  uint64_t words[2] = {0, 0};
  if (!platform::SystemRandomBytes(words, sizeof words)) {
    // No system source: the clock is a poor seed but never leaves the state fixed.
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    words[0] = uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
    clock_gettime(CLOCK_MONOTONIC, &t);
    words[1] = uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
  }
  s0 = words[0];
  s1 = words[1];
  if (!s0 && !s1) s0 = 1;
  return *this;
}

uint64_t SharedRandom::operator()() {
  std::lock_guard<std::mutex> hold(lock_);
  return random_();
}

uint32_t SharedRandom::operator()(uint32_t n) {
  std::lock_guard<std::mutex> hold(lock_);
  return random_(n);
}

void SharedRandom::randomize() {
  std::lock_guard<std::mutex> hold(lock_);
  random_.randomize();
}

void SharedRandom::seed(uint64_t s0, uint64_t s1) {
  std::lock_guard<std::mutex> hold(lock_);
  random_ = (s0 || s1) ? Random(s0, s1) : Random(1, 0);
}

// Both words are copied under the lock, so they belong to the same step. Drawing from the copy
// does not advance the shared generator.
Random SharedRandom::state() const {
  std::lock_guard<std::mutex> hold(lock_);
  return random_;
}

}  // namespace OV
