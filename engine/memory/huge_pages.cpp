#include "engine/memory/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace OV {

namespace {

constexpr size_t HugePage = size_t(2) << 20;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void* AllocateHugePages(size_t bytes, size_t align) {
  if (bytes == 0) bytes = 1;
  const bool huge = bytes >= HugePage;
  const size_t a = huge ? HugePage : (align > alignof(std::max_align_t) ? align : alignof(std::max_align_t));
  const size_t size = RoundUp(bytes, a);
  void* p = std::aligned_alloc(a, size);
  if (!p) throw std::bad_alloc();
  // Advice only: where the system has no huge pages the block works as it is.
  if (huge) madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void FreeHugePages(void* p) { std::free(p); }

}  // namespace OV
