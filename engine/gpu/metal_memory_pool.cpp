// Map: chunks and their free ranges | allocation | freeing
#include "engine/gpu/metal_memory_pool.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_memory.h"

namespace OV {

namespace {

// --- Chunks and their free ranges ---

struct Range {
  // Bytes counted from the start of the chunk.
  uint64_t offset, size;
};

// One device allocation of MetalChunkSize bytes. A request is served from it when both type and
// linear match.
struct Chunk {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  // Start of the mapping, null for a type the host cannot see; a block's pointer is this plus its
  // offset.
  uint8_t* mapped = nullptr;
  uint32_t type = 0;
  bool linear = false;
  // Bytes handed out. Gaps left by alignment are not counted, as they stay in the free list; zero
  // means the whole chunk is unused.
  uint64_t used = 0;
  std::vector<Range> free;  // by offset, neighbours merged
};

// Guards Chunks and the contents of each chunk. NewChunk, Take and Give take no lock themselves:
// their callers hold it.
std::mutex Lock;
std::vector<Chunk*> Chunks;  // every live chunk; a block names its own
std::atomic<uint32_t> DeviceAllocations{0};

// A chunk of a host-visible type is mapped whatever its first request wanted:
// later pieces of it may be asked for mapped.
Chunk* NewChunk(uint32_t type, bool linear) {
  const bool host_visible = MetalGpu.memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, MetalChunkSize, type};
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (vkAllocateMemory(MetalGpu.device, &info, nullptr, &memory) != VK_SUCCESS) return nullptr;
  void* mapped = nullptr;
  // A failed mapping hands the memory back before anything is recorded, so the list and the count
  // stay as they were.
  if (host_visible && vkMapMemory(MetalGpu.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    vkFreeMemory(MetalGpu.device, memory, nullptr);
    return nullptr;
  }
  Chunk* c = new Chunk{memory, static_cast<uint8_t*>(mapped), type, linear, 0, {{0, MetalChunkSize}}};
  Chunks.push_back(c);
  DeviceAllocations++;
  return c;
}

// First fit at the alignment; the range's unused front and back stay free.
bool Take(Chunk& c, uint64_t size, uint64_t alignment, uint64_t& offset) {
  for (size_t i = 0; i < c.free.size(); i++) {
    const Range r = c.free[i];
    // Rounds up by division, so the alignment need not be a power of two but must not be zero.
    // Offset 100 at alignment 64 gives 163 / 64 * 64 = 128.
    const uint64_t at = (r.offset + alignment - 1) / alignment * alignment;
    if (at + size > r.offset + r.size) continue;
    std::vector<Range> parts;
    // Taking 256 bytes at 128 from the range {100, 1000} leaves {100, 28} and {384, 716}.
    if (at > r.offset) parts.push_back({r.offset, at - r.offset});
    if (at + size < r.offset + r.size) parts.push_back({at + size, r.offset + r.size - at - size});
    // The leftovers go in at the same index, which keeps the list sorted by offset as Give needs
    // it.
    c.free.erase(c.free.begin() + long(i));
    c.free.insert(c.free.begin() + long(i), parts.begin(), parts.end());
    c.used += size;
    offset = at;
    return true;
  }
  return false;
}

// Takes back exactly the offset and size that Take handed out; a front gap never left the list.
void Give(Chunk& c, uint64_t offset, uint64_t size) {
  size_t i = 0;
  while (i < c.free.size() && c.free[i].offset < offset) i++;
  c.free.insert(c.free.begin() + long(i), {offset, size});
  // The following neighbour is merged first, so i still names the returned range when the one
  // before it is checked.
  if (i + 1 < c.free.size() && c.free[i].offset + c.free[i].size == c.free[i + 1].offset) {
    c.free[i].size += c.free[i + 1].size;
    c.free.erase(c.free.begin() + long(i + 1));
  }
  if (i > 0 && c.free[i - 1].offset + c.free[i - 1].size == c.free[i].offset) {
    c.free[i - 1].size += c.free[i].size;
    c.free.erase(c.free.begin() + long(i));
  }
  c.used -= size;
}

}  // namespace

// --- Allocation ---

bool MetalPoolAllocate(const VkMemoryRequirements& req, uint32_t type, bool host_visible, bool linear,
                       MetalMemoryBlock& block) {
  // The adjusted size is both taken and stored in the block, so freeing subtracts the same number
  // from used.
  const uint64_t size = MetalAllocationSize(req.size, req.alignment);
  const uint64_t alignment = req.alignment ? req.alignment : 1;
  std::lock_guard<std::mutex> hold(Lock);
  uint64_t offset = 0;
  Chunk* chunk = nullptr;
  // Take comes last in the condition because it changes the chunk as soon as it succeeds.
  for (Chunk* c : Chunks)
    if (c->type == type && c->linear == linear && Take(*c, size, alignment, offset)) {
      chunk = c;
      break;
    }
  if (!chunk) {
    chunk = NewChunk(type, linear);
    if (!chunk || !Take(*chunk, size, alignment, offset)) return false;
  }
  block.memory = chunk->memory;
  block.offset = offset;
  block.allocated = size;
  // A caller that did not ask for host access gets null even when the chunk is mapped.
  block.mapped = host_visible && chunk->mapped ? chunk->mapped + offset : nullptr;
  block.pooled = true;
  return true;
}

// --- Freeing ---

void MetalPoolFree(MetalMemoryBlock& block) {
  std::lock_guard<std::mutex> hold(Lock);
  for (size_t i = 0; i < Chunks.size(); i++) {
    Chunk* c = Chunks[i];
    if (c->memory != block.memory) continue;
    Give(*c, block.offset, block.allocated);
    // The return below ends the loop, so erasing from the list here disturbs no iteration.
    if (!c->used) {
      if (MetalGpu.device) vkFreeMemory(MetalGpu.device, c->memory, nullptr);  // unmaps too
      Chunks.erase(Chunks.begin() + long(i));
      delete c;
      DeviceAllocations--;
    }
    return;
  }
}

void MetalPoolShutdown() {
  std::lock_guard<std::mutex> hold(Lock);
  for (Chunk* c : Chunks) {
    if (MetalGpu.device) vkFreeMemory(MetalGpu.device, c->memory, nullptr);
    delete c;
    DeviceAllocations--;
  }
  Chunks.clear();
}

bool MetalPooling() {
  static const bool on = [] {
    const char* v = EnvGet("OV_METAL_POOLED_MEMORY");
    return !v || TextToInt(v) != 0;
  }();
  return on;
}

uint32_t MetalDeviceAllocationCount() { return DeviceAllocations.load(); }
// A change of -1 becomes 4294967295, and adding that wraps around to one less.
void MetalNoteDeviceAllocation(int change) { DeviceAllocations += uint32_t(change); }

}  // namespace OV
