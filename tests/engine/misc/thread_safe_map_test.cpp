/*
 * Checks that ThreadSafeMap fills a missing element through its creation function, once per key,
 * even when threads ask together or a creation asks the same map again. The creation functions get
 * the element, the key and the map's user pointer, and their result says whether the element was
 * made.
 */
#include "engine/misc/thread_safe_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace OV;

namespace {

std::atomic<int> creations{0};

bool CreateSquare(void* data, const void* key, void*) {
  creations++;
  int k = *static_cast<const int*>(key);
  *static_cast<int*>(data) = k * k;
  return true;
}

// A creation that looks up another key of the same map while the map's lock is held.
bool CreateFromNeighbour(void* data, const void* key, void* user) {
  auto* map = static_cast<ThreadSafeMap<int, int>*>(user);
  int k = *static_cast<const int*>(key);
  if (k == 0) {
    *static_cast<int*>(data) = 1;
    return true;
  }
  int* prev = map->get(k - 1);
  // A failed lookup is passed on as a failed creation, so a null pointer is not dereferenced.
  if (!prev) return false;
  *static_cast<int*>(data) = *prev * 2;
  return true;
}

}  // namespace

TEST(ThreadSafeMapTest, ConcurrentGetsCreateEachKeyOnce) {
  creations = 0;
  ThreadSafeMap<int, int> map(CreateSquare);
  std::vector<std::thread> threads;
  // The threads only raise this flag, and the test thread checks it after joining them.
  std::atomic<bool> wrong{false};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        int* v = map.get(k);
        if (!v || *v != k * k) wrong = true;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(wrong);
  // Eight threads make 1600 lookups, but only the first for each of the 200 keys creates.
  EXPECT_EQ(creations, 200);
  EXPECT_EQ(map.elms(), 200);
}

TEST(ThreadSafeMapTest, CreationMayUseTheSameMap) {
  ThreadSafeMap<int, int> map(CreateFromNeighbour);
  // Must come before the first get, because CreateFromNeighbour casts user to the map and calls
  // it.
  map.user(&map);
  int* v = map.get(10);
  ASSERT_NE(v, nullptr);
  // get(10) nests down to key 0, which holds 1, and each level doubles it: 2 to the power of 10.
  // Keys 0 to 10 make 11 elements.
  EXPECT_EQ(*v, 1024);
  EXPECT_EQ(map.elms(), 11);
  map.del();
  EXPECT_EQ(map.elms(), 0);
}

TEST(ThreadSafeMapTest, OwnerHoldsTheLockToWalk) {
  ThreadSafeMap<int, int> map(CreateSquare);
  for (int k = 0; k < 5; ++k) map.get(k);
  RecursiveLockGuard hold(map.lock());
  EXPECT_TRUE(map.lock().heldByCaller());
  int sum = 0;
  for (int i = 0; i < map.elms(); ++i) sum += map[i];
  // A sum does not depend on the order in which the map stores its elements.
  EXPECT_EQ(sum, 0 + 1 + 4 + 9 + 16);
}
