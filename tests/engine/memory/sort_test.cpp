// Sort and binary search over arrays and Memx.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/base/alloc.h"
#include "engine/memory/memx.h"
#include "engine/memory/sort.h"

namespace OV {
namespace {

// Runs Sort and BinarySearch on plain arrays and through Memx, taking std::sort, std::stable_sort
// and std::lower_bound as references where one fits. Random input comes from generators with fixed
// seeds, so a failing round repeats exactly. Keyed pairs a sort key with the element's starting
// position, which lets the stability test tell equal keys apart.
struct Keyed {
  int key, tag;
};
// Ignores tag, so elements with equal keys tie and their tags show whether Sort kept their order.
int CompareKey(const void* a, const void* b) {
  return static_cast<const Keyed*>(a)->key - static_cast<const Keyed*>(b)->key;
}

TEST(Sort, MatchesStdSortOnRandomArrays) {
  std::mt19937 rng(3);
  // Covers empty and single-element arrays and lengths on both sides of 17, the longest one the
  // stability test below relies on.
  for (int n : {0, 1, 2, 3, 16, 17, 18, 19, 100, 1000, 20000}) {
    std::vector<int> v(n);
    // The remainder is taken while the value is still unsigned, then shifted to -25..24, so 20000
    // elements share 50 values.
    for (int& x : v) x = int(rng() % 50) - 25;  // many duplicates
    std::vector<int> expect = v;
    std::sort(expect.begin(), expect.end());
    Sort(v.data(), n, sizeof(int), &CompareValue<int>);
    EXPECT_EQ(v, expect) << n;
  }
}

TEST(Sort, RangesUpTo17AreStable) {
  std::mt19937 rng(5);
  for (int round = 0; round < 50; round++) {
    std::vector<Keyed> v(17);
    // Four keys over 17 elements force ties in every round, and tags rise with position, so a
    // stable result has rising tags within each key.
    for (int i = 0; i < 17; i++) v[i] = {int(rng() % 4), i};
    std::vector<Keyed> expect = v;
    std::stable_sort(expect.begin(), expect.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    Sort(v.data(), 17, sizeof(Keyed), &CompareKey);
    // Tags are unique, so comparing them alone proves that the same element sits in each place.
    for (int i = 0; i < 17; i++) ASSERT_EQ(v[i].tag, expect[i].tag) << "round " << round << " at " << i;
  }
}

TEST(Sort, UserFormPassesUser) {
  std::vector<int> v = {3, 1, 2};
  int calls = 0;
  // The pointer passed before the comparator comes back as its third argument, so the lambda can
  // count calls without a capture.
  Sort(v.data(), 3, sizeof(int), &calls, [](const void* a, const void* b, void* user) {
    ++*static_cast<int*>(user);
    return *static_cast<const int*>(b) - *static_cast<const int*>(a);  // descending
  });
  EXPECT_EQ(v, (std::vector<int>{3, 2, 1}));
  EXPECT_GT(calls, 0);
}

TEST(Sort, AllEqualAndInconsistentCompareEnd) {
  std::vector<int> v(5000, 7);
  Sort(v.data(), int(v.size()), sizeof(int), [](const void*, const void*) { return 0; });
  EXPECT_EQ(v, std::vector<int>(5000, 7));
  // A compare that answers at random must still end and only permute the array.
  std::vector<int> w(3000);
  for (int i = 0; i < 3000; i++) w[i] = i;
  // Static, so the lambda below can use it without capturing it.
  static std::mt19937 rng(11);
  Sort(w.data(), int(w.size()), sizeof(int), [](const void*, const void*) { return int(rng() % 3) - 1; });
  // Sorting again with a proper order must give 0..2999, which fails if the random compare lost or
  // doubled a value.
  std::sort(w.begin(), w.end());
  for (int i = 0; i < 3000; i++) ASSERT_EQ(w[i], i);
}

TEST(Sort, LargeElementsUseHeapPivot) {
  constexpr int kSize = 100000;
  std::vector<uint8_t> data(size_t(kSize) * 20);
  for (int i = 0; i < 20; i++) {
    // The first byte is the key, falling from 19 to 0, and the last byte rises, so the two add up
    // to 19 in each element.
    data[size_t(i) * kSize] = uint8_t(19 - i);
    data[size_t(i) * kSize + kSize - 1] = uint8_t(i);  // travels with its element
  }
  // Read after data is allocated, so the vector's own block doesn't count in the difference.
  int before = MemBlocks();
  Sort(data.data(), 20, kSize, [](const void* a, const void* b) {
    return int(*static_cast<const uint8_t*>(a)) - int(*static_cast<const uint8_t*>(b));
  });
  EXPECT_EQ(MemBlocks(), before);  // the heap pivot was freed
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(data[size_t(i) * kSize], i);
    EXPECT_EQ(data[size_t(i) * kSize + kSize - 1], 19 - i);
  }
}

// compare may read its arguments as elements, the pivot copy included.
TEST(Sort, CompareSeesAlignedElements) {
  struct alignas(16) Wide {
    double key;
    int tag;
  };
  static bool misaligned;
  // A static is initialised only once, so this clears it when the test is repeated in one process.
  misaligned = false;
  auto compare = [](const void* a, const void* b) {
    if (reinterpret_cast<uintptr_t>(a) % alignof(Wide) || reinterpret_cast<uintptr_t>(b) % alignof(Wide))
      misaligned = true;
    double x = static_cast<const Wide*>(a)->key, y = static_cast<const Wide*>(b)->key;
    // Compares rather than subtracts: a difference of 0.5 cut to int would look like a tie.
    return x < y ? -1 : (y < x ? 1 : 0);
  };
  std::mt19937 rng(9);
  std::vector<Wide> v(200);
  for (int i = 0; i < 200; i++) v[i] = {double(rng() % 1000), i};
  Sort(v.data(), int(v.size()), sizeof(Wide), compare);
  EXPECT_FALSE(misaligned);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), [](const Wide& a, const Wide& b) { return a.key < b.key; }));
}

TEST(BinarySearch, FoundOrInsertionIndex) {
  const int values[] = {1, 3, 7};
  struct Case {
    int value;
    bool found;
    int index;
  };
  // A miss gives the place to insert: 5 belongs before 7 at index 2, and 9 goes past the end at 3.
  constexpr Case cases[] = {{5, false, 2}, {0, false, 0}, {9, false, 3}, {3, true, 1},
                            {1, true, 0},  {7, true, 2},  {2, false, 1}};
  for (const Case& c : cases) {
    // No case expects -1, so an index that was never written fails the check.
    int index = -1;
    EXPECT_EQ(BinarySearch(values, 3, sizeof(int), &c.value, index, &CompareValue<int>), c.found) << c.value;
    EXPECT_EQ(index, c.index) << c.value;
  }
  int index = -1, v = 4;
  EXPECT_FALSE(BinarySearch(nullptr, 0, sizeof(int), &v, index, &CompareValue<int>));
  EXPECT_EQ(index, 0);
}

TEST(BinarySearch, InsertionIndexKeepsOrderForEverySize) {
  for (int n = 1; n < 40; n++) {
    std::vector<int> v(n);
    // Holds only even numbers, so odd probes miss between elements while -1 and 2 * n miss at the
    // ends. With n = 3 the array is 0, 2, 4: probe 3 gives index 2 and probe 6 gives 3.
    for (int i = 0; i < n; i++) v[i] = i * 2;
    for (int probe = -1; probe <= 2 * n; probe++) {
      int index = -1;
      bool found = BinarySearch(v.data(), n, sizeof(int), &probe, index, &CompareValue<int>);
      int expect = int(std::lower_bound(v.begin(), v.end(), probe) - v.begin());
      ASSERT_EQ(found, probe >= 0 && probe % 2 == 0 && probe < 2 * n) << n << " " << probe;
      ASSERT_EQ(index, expect) << n << " " << probe;
    }
  }
}

TEST(MemxSort, ReordersWithoutMovingElements) {
  std::mt19937 rng(9);
  Memx<int> m(8);
  std::vector<int*> addr;
  for (int i = 0; i < 500; i++) {
    int& e = m.New();
    e = int(rng() % 1000);
    // These addresses are read after many more New calls, so the test also relies on elements
    // staying put while m grows.
    addr.push_back(&e);
  }
  std::vector<int> before;
  for (int* p : addr) before.push_back(*p);
  m.sort(&CompareValue<int>);
  for (size_t i = 0; i < addr.size(); i++) EXPECT_EQ(*addr[i], before[i]);  // nothing moved in memory
  for (int i = 1; i < m.elms(); i++) ASSERT_LE(m[i - 1], m[i]);
  for (int i = 0; i < m.elms(); i++) ASSERT_EQ(m.indexOf(&m[i]), i);  // trailers follow
  int v = m[100], index = -1;
  EXPECT_TRUE(m.binarySearch(&v, index, &CompareValue<int>));
  // Values may repeat, so the index found needn't be 100; only the value there has to match.
  EXPECT_EQ(m[index], v);
  // Above the largest possible element, 999, so the insertion index is the element count.
  v = 5000;
  EXPECT_FALSE(m.binarySearch(&v, index, &CompareValue<int>));
  EXPECT_EQ(index, m.elms());
}

}  // namespace
}  // namespace OV
