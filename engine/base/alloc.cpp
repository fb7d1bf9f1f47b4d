// The engine allocator: the system allocator plus shared counts of live blocks
// and of blocks handed out.
// Blocks carry no header. A failed request never returns: AllocFailure builds its
// report in stack buffers (the heap is what just failed) and ends the program.
#include "engine/base/alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/base/text.h"

namespace OV {

namespace {
std::atomic<int32_t> LiveBlocks{0};
std::atomic<uint64_t> Allocations{0};  // every block handed out, for the tests' no-allocation proofs

void Counted() {
  LiveBlocks.fetch_add(1);
  Allocations.fetch_add(1, std::memory_order_relaxed);
}

// The report's buffer: long enough for the size and all memory lines.
constexpr int FailureTextElms = 512;
}  // namespace

int MemBlocks() { return LiveBlocks.load(std::memory_order_relaxed); }
uint64_t MemAllocations() { return Allocations.load(std::memory_order_relaxed); }

// --- Allocation ---

void* Alloc(uint64_t size) {
  if (!size) return nullptr;
  void* data = std::malloc(size);
  if (!data) AllocFailure(size);
  Counted();
  return data;
}

void* Alloc(int64_t size) {
  if (size <= 0) return nullptr;
  return Alloc(uint64_t(size));
}

void* AllocZero(int64_t size) {
  if (size <= 0) return nullptr;
  void* data = std::calloc(1, uint64_t(size));
  if (!data) AllocFailure(uint64_t(size));
  Counted();
  return data;
}

void* AllocAligned(uint64_t size, uint64_t alignment) {
  if (!size) return nullptr;
  if (alignment < sizeof(void*)) alignment = sizeof(void*);  // posix_memalign's minimum
  void* data = nullptr;
  if (posix_memalign(&data, alignment, size) != 0 || !data) AllocFailure(size);
  Counted();
  return data;
}

void Realloc(void*& data, uint64_t new_size, uint64_t old_size) {
  if (new_size == old_size) return;
  if (!new_size) {
    Free(data);
    return;
  }
  // Always a new block: the copy of the first min(new, old) bytes zero-fills when
  // there was no old block, so a null reference counts as zeros.
  void* fresh = Alloc(new_size);
  uint64_t keep = new_size < old_size ? new_size : old_size;
  if (data)
    std::memcpy(fresh, data, keep);
  else
    std::memset(fresh, 0, keep);
  Free(data);
  data = fresh;
}

void Realloc(void*& data, int64_t new_size, int64_t old_size) {
  Realloc(data, uint64_t(new_size > 0 ? new_size : 0), uint64_t(old_size > 0 ? old_size : 0));
}

void Free(void*& data) {
  if (!data) return;
  std::free(data);
  LiveBlocks.fetch_sub(1);
  data = nullptr;
}

// --- Failure report ---

void AllocFailureText(char16_t* dest, int dest_elms, uint64_t size) {
  if (!dest || dest_elms <= 0) return;
  char number[256];
  CopyText(dest, "Can't allocate ", dest_elms);
  AppendText(dest, IntToText(size, number, -1, 3), dest_elms);
  AppendText(dest, " bytes of memory.\nApplication Type: 64-bit", dest_elms);

  MemStats stats;
  if (!GetMemStats(stats)) return;
  auto append_pair = [&](const char* label, int64_t avail, int64_t total) {
    AppendText(dest, label, dest_elms);
    AppendText(dest, IntToText(avail, number, -1, 3), dest_elms);
    AppendText(dest, " / ", dest_elms);
    AppendText(dest, IntToText(total, number, -1, 3), dest_elms);
  };
  append_pair("\nPhysical Available: ", stats.avail_phys, stats.total_phys);
  append_pair("\nVirtual Available: ", stats.avail_virt, stats.total_virt);
  if (stats.avail_page != stats.avail_virt || stats.total_page != stats.total_virt)
    append_pair("\nPaged Available: ", stats.avail_page, stats.total_page);
}

void AllocFailure(uint64_t size) {
  char16_t text[FailureTextElms];
  AllocFailureText(text, FailureTextElms, size);
  Exit(text);
}

}  // namespace OV
