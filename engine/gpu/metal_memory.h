// The backend's device memory: its own allocation record (every block rounded
// up to 4 KiB and the required alignment, a piece of a pooled chunk or, when
// large, a vkAllocateMemory of its own) and the accounting registry of every
// texture, view and buffer by category.
#pragma once
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>

#include "engine/base/str.h"

namespace OV {

enum MetalCategory : uint8_t {
  METAL_TEXTURES, METAL_RENDER_TARGETS, METAL_DEPTH_STENCIL, METAL_SHADOW_MAPS,
  METAL_TEXTURE_VIEWS, METAL_UI_TEXTURES, METAL_BUFFERS, METAL_MESHLETS,
  METAL_UPLOAD_PAGES, METAL_UPLOAD_STAGING, METAL_MATERIAL_TABLE, METAL_READBACK,
  METAL_CATEGORY_NUM
};
const char* MetalCategoryName(int category);

// A number no GPU object had before: descriptor reuse and caches name
// resources by it, since the driver reuses a released handle's value.
uint64_t MetalNewSerial();

// One device-memory block: memory from offset on. allocated is what the
// resource holds of it.
struct MetalMemoryBlock {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint64_t offset = 0;
  uint64_t allocated = 0;
  void* mapped = nullptr;  // host-visible blocks stay mapped; points at offset
  bool pooled = false;     // a piece of a chunk (metal_memory_pool.h)
};
uint64_t MetalAllocationSize(uint64_t size, uint64_t alignment);
// False when no memory type fits or the device refuses. linear: for a buffer
// (images take other chunks).
bool MetalAllocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags, MetalMemoryBlock& block,
                   bool linear = true);
#if OV_TEST_HOOKS
// Tests: after `after` more allocations the device refuses every further one,
// as when it is out of memory; -1 lifts the refusal.
void MetalRefuseAllocationsForTest(int after);
#endif
void MetalFree(MetalMemoryBlock& block);
// An image in device-local memory of its own: created, allocated and bound, or
// nothing left behind (false).
bool MetalCreateImage(const VkImageCreateInfo& info, VkImage& image, MetalMemoryBlock& block);
uint64_t MetalCurrentAllocatedSize();         // the sum of live blocks
uint64_t MetalRecommendedMaxWorkingSetSize();  // memory budget, else the device-local heap

struct MetalSnapshot {
  uint64_t count[METAL_CATEGORY_NUM]{}, bytes[METAL_CATEGORY_NUM]{}, slack[METAL_CATEGORY_NUM]{};
  uint64_t tracked = 0, device = 0;
  uint32_t frame = 0;
};

extern std::atomic<uint32_t> MetalLiveResources, MetalAllocations;

// Registers object (re-registering replaces its entry). slack = allocated - length for buffers.
void MetalAccount(const void* object, int category, bool texture, uint64_t allocated, uint64_t length);
void MetalForgetResource(const void* object);
// With tracing on (OV_METAL_RESOURCE_TRACE at creation) each registration keeps
// its call stack, listed once under the resource's line in the top list.
void MetalSetResourceTracing(bool on);
bool MetalResourceTracing();
// Moves a live entry (one count and its bytes) to category; false when the registry does not know it.
bool MetalMoveToCategory(const void* object, int category);
MetalSnapshot MetalAccountingNow();
MetalSnapshot MetalAccountingPeak();
Str MetalMb(uint64_t bytes);  // MiB with one decimal
Str MetalMemoryBreakdownLine(const MetalSnapshot& s, const char* reason);
void MetalMemoryBreakdown(const MetalSnapshot& s, const char* reason);  // logs the line
uint32_t MetalFrameNumber();

struct MetalAccountEntry {
  const void* object;
  uint8_t category, texture;
  uint64_t bytes, slack;
};
// "i <description>" for the n largest live entries with bytes, largest first,
// each followed the first time by its creation stack ("   " + symbol) when traced;
// described under the registry's lock, so none is released meanwhile.
void MetalLargestResources(int n, Str (*describe)(const MetalAccountEntry& e), void (*line)(const Str& text));  // the frame clock's number
// The first n live entries in the registry's order, each followed by its
// creation stack ("   " + symbol) when traced; returns how many are live.
int MetalLiveResourceList(int n, Str (*describe)(const MetalAccountEntry& e), void (*line)(const Str& text));

}  // namespace OV
