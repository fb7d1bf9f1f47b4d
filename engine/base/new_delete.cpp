// Program-wide replacements of the global operator new and delete: every form,
// library code included, takes its blocks from the engine allocator and shares its
// live-block count. None of them ever returns null or throws: a failed request ends
// the program through the allocator's failure report, the no-throw forms as well.
// A request for 0 bytes still yields a unique block, as the language requires.
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/base/alloc.h"

namespace {
void* NewBlock(std::size_t size) { return OV::Alloc(uint64_t(size ? size : 1)); }
void* NewAligned(std::size_t size, std::align_val_t alignment) {
  return OV::AllocAligned(uint64_t(size ? size : 1), uint64_t(alignment));
}
void DeleteBlock(void* block) noexcept { OV::Free(block); }
}  // namespace

// --- Plain and array forms ---
void* operator new(std::size_t size) { return NewBlock(size); }
void* operator new[](std::size_t size) { return NewBlock(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }

void operator delete(void* block) noexcept { DeleteBlock(block); }
void operator delete[](void* block) noexcept { DeleteBlock(block); }
void operator delete(void* block, std::size_t) noexcept { DeleteBlock(block); }
void operator delete[](void* block, std::size_t) noexcept { DeleteBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { DeleteBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { DeleteBlock(block); }

// --- Over-aligned forms ---
void* operator new(std::size_t size, std::align_val_t alignment) { return NewAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return NewAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAligned(size, alignment);
}

void operator delete(void* block, std::align_val_t) noexcept { DeleteBlock(block); }
void operator delete[](void* block, std::align_val_t) noexcept { DeleteBlock(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { DeleteBlock(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { DeleteBlock(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { DeleteBlock(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { DeleteBlock(block); }
