// HugePageAllocator: every block keeps its element alignment, blocks of 2 MiB
// and more start on a 2 MiB boundary, and a vector growing across that size
// keeps its contents.
#include "engine/memory/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace OV;

namespace {

struct alignas(32) Wide {
  double d[5];
};

}  // namespace

TEST(HugePages, BlocksAreAligned) {
  struct Case {
    size_t bytes, align, boundary;
  } cases[] = {
      {1, 1, alignof(std::max_align_t)},
      {0, 8, alignof(std::max_align_t)},
      {100, 32, 32},
      {(size_t(2) << 20) - 1, 64, 64},
      {size_t(2) << 20, 8, size_t(2) << 20},
      {(size_t(5) << 20) + 3, 32, size_t(2) << 20},
  };
  for (const Case& c : cases) {
    void* p = AllocateHugePages(c.bytes, c.align);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.boundary, 0u) << c.bytes;
    if (c.bytes) static_cast<unsigned char*>(p)[c.bytes - 1] = 1;  // the whole block is usable
    FreeHugePages(p);
  }
}

TEST(HugePages, VectorGrowsAcrossTheHugeSize) {
  HugeVector<Wide> v;
  const int n = int((size_t(3) << 20) / sizeof(Wide));
  for (int i = 0; i < n; i++) {
    v.push_back({{double(i), 0, 0, 0, double(-i)}});
    ASSERT_EQ(reinterpret_cast<uintptr_t>(v.data()) % alignof(Wide), 0u);
  }
  for (int i = 0; i < n; i += 997) {
    EXPECT_EQ(v[size_t(i)].d[0], i);
    EXPECT_EQ(v[size_t(i)].d[4], -i);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % (size_t(2) << 20), 0u);
}
