// The engine allocator: every heap block of the program comes from here.
// Blocks carry no header; a failed request never returns, it ends the program
// through the fatal exit with the requested size and the machine's memory figures.
#pragma once
#include <cstddef>
#include <cstdint>

namespace OV {

// --- Allocation ---
void* Alloc(int64_t size);      // null when size <= 0
void* Alloc(uint64_t size);     // null when size == 0
inline void* Alloc(int size) { return Alloc(int64_t(size)); }
inline void* Alloc(unsigned size) { return Alloc(uint64_t(size)); }
inline void* Alloc(long long size) { return Alloc(int64_t(size)); }
inline void* Alloc(unsigned long long size) { return Alloc(uint64_t(size)); }
void* AllocZero(int64_t size);  // null when size <= 0, else a zero-filled block
// A block aligned to `alignment` (a power of two); released by Free like any other.
void* AllocAligned(uint64_t size, uint64_t alignment);  // null when size == 0

// Replaces the block (never in place); the reference is updated.
void Realloc(void*& data, int64_t new_size, int64_t old_size);
void Realloc(void*& data, uint64_t new_size, uint64_t old_size);
template <typename T> void Realloc(T*& data, int64_t new_size, int64_t old_size) {
  void* p = data; Realloc(p, new_size, old_size); data = static_cast<T*>(p);
}

void Free(void*& data);  // nothing when null; the reference becomes null
template <typename T> void Free(T*& data) { void* p = data; Free(p); data = nullptr; }

// Live blocks: +1 for every successful allocation, -1 for every release of a non-null block.
int MemBlocks();
// Every successful allocation so far, Realloc's new blocks included; never
// lowered by a release. Code that must not allocate is checked with it.
uint64_t MemAllocations();

// --- Failure report ---
struct MemStats {
  int32_t usage;             // percent of the total virtual figure in use
  int64_t avail_phys, total_phys;
  int64_t avail_page, total_page;
  int64_t avail_virt, total_virt;
};
bool GetMemStats(MemStats& stats);
[[noreturn]] void AllocFailure(uint64_t size);

// Writes the failure report for a request of `size` bytes into dest (at most dest_elms units
// with the terminator); exposed so the report can be checked without ending the process.
void AllocFailureText(char16_t* dest, int dest_elms, uint64_t size);

}  // namespace OV
