// HugePageAllocator: a std allocator for large scratch arrays walked in
// random order (the simplifier's vertexes, triangles, edges and queue). Blocks
// of 2 MiB and more are 2 MiB-aligned and asked to be backed by huge pages,
// so a random walk over tens of megabytes costs one TLB entry per 2 MiB
// instead of one per 4 KiB; smaller blocks are plain heap blocks.
#pragma once
#include <cstddef>
#include <vector>

namespace OV {

void* AllocateHugePages(size_t bytes, size_t align);  // throws std::bad_alloc
void FreeHugePages(void* p);

template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateHugePages(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, size_t) { FreeHugePages(p); }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const { return true; }
};

template <class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace OV
