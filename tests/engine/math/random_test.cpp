/*
 * Checks the random generator as a local object with its own state and as the shared GlobalRandom.
 * Expected values come from hand-worked bits or from a second generator with the same seed stepped
 * alongside. Tests that seed GlobalRandom end with randomize(), so later users don't continue a
 * fixed sequence.
 */
#include "engine/math/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace OV;

TEST(RandomGenerator, FirstStepFromTheUnitState) {
  Random r(1, 0);
  const uint64_t v = r();
  EXPECT_EQ(r.s0, (uint64_t(1) << 55) ^ 1 ^ (uint64_t(1) << 14));
  EXPECT_EQ(r.s1, uint64_t(1) << 36);
  // The draw is the sum of the two state words after the step, not before it.
  EXPECT_EQ(v, (uint64_t(1) << 55) + (uint64_t(1) << 36) + (uint64_t(1) << 14) + 1);
}

TEST(RandomGenerator, BoundedDrawsUseTheLow32BitsOfOneStep) {
  for (uint32_t n : {1u, 2u, 74u, 1000u, 0xFFFFFFFFu}) {
    Random a(12345, 678), b(12345, 678);
    for (int i = 0; i < 50; ++i) {
      uint32_t x = a(n);
      EXPECT_LT(x, n);
      EXPECT_EQ(x, uint32_t(b()) % n);
    }
  }
}

TEST(RandomGenerator, ZeroBoundLeavesTheStateAlone) {
  Random a(99, 7), b(99, 7);
  EXPECT_EQ(a(0u), 0u);
  // Equal next draws prove that the zero bound consumed no step.
  EXPECT_EQ(a(), b());
}

TEST(RandomGenerator, RandomizeNeverGivesTheZeroState) {
  Random a, b;
  a.randomize();
  b.randomize();
  EXPECT_TRUE(a.s0 || a.s1);
  EXPECT_FALSE(a.s0 == b.s0 && a.s1 == b.s1);
}

TEST(RandomShared, SeedReproducesTheSequence) {
  GlobalRandom.seed(42, 0);
  Random ref(42, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(GlobalRandom(), ref());
  GlobalRandom.seed(0, 0);  // the zero state is never used
  Random one(1, 0);
  EXPECT_EQ(GlobalRandom(), one());
  GlobalRandom.randomize();
}

TEST(RandomShared, ConcurrentDrawsNeverRepeatAValue) {
  // Unsynchronised draws from one state hand the same value to two threads
  // (or tear the state); with the lock every value is drawn once.
  constexpr int Threads = 8, Draws = 20000;
  GlobalRandom.seed(7, 0);
  // Sized before the threads start, so each thread appends to its own vector and the generator is
  // the one object they all modify.
  std::vector<std::vector<uint64_t>> drawn(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      drawn[size_t(t)].reserve(Draws);
      for (int i = 0; i < Draws; ++i) drawn[size_t(t)].push_back(GlobalRandom());
    });
  for (auto& t : threads) t.join();
  std::vector<uint64_t> all;
  for (auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());

  // Together they are exactly the single-threaded sequence.
  Random ref(7, 0);
  std::vector<uint64_t> expected;
  for (int i = 0; i < Threads * Draws; ++i) expected.push_back(ref());
  // Which thread gets which value depends on scheduling, so both sides are sorted and compared as
  // sets of 160000 draws.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  GlobalRandom.randomize();
}
