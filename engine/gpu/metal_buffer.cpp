/*
 * Creates Vulkan buffers with their memory, hands out serials for them and carves short-lived
 * upload space out of larger pages. The two public constructors and the upload allocator share one
 * creation routine; only the constructors enter the buffer in the locked serial map. Retiring
 * drops the serial at once and queues the buffer, and the queued callback later runs the same
 * release as a direct call. Upload pages belong to the frame slots and are released by the
 * shutdown.
 */
#include "engine/gpu/metal_buffer.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/base/exit.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_static_buffer.h"

namespace OV {

namespace {

// Guards both the map and the counter below, since buffers may be retired from any thread.
std::recursive_mutex SerialLock;
std::unordered_map<const MetalBuffer*, uint64_t> Serials;
uint64_t SerialCounter = 0;
uint32_t PageAllocations = 0;

// Returns null without a device, for length zero, or when Vulkan refuses; each failure undoes what
// was made so far. Accounting and serials are left to the callers.
MetalBuffer* CreateBuffer(uint64_t length, bool staged = false) {
  if (!MetalAvailable() || !length) return nullptr;
  MetalBuffer* b = new MetalBuffer();
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = length;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
               VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(MetalGpu.device, &info, nullptr, &b->buffer) != VK_SUCCESS) {
    delete b;
    return nullptr;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(MetalGpu.device, b->buffer, &req);
  // Coherent memory lets CPU writes through the mapping reach the GPU without explicit flushes.
  const VkMemoryPropertyFlags flags = staged ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                                             : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  b->staged = staged;
  if (!MetalAllocate(req, flags, b->block) ||
      vkBindBufferMemory(MetalGpu.device, b->buffer, b->block.memory, b->block.offset) != VK_SUCCESS) {
    MetalFree(b->block);
    vkDestroyBuffer(MetalGpu.device, b->buffer, nullptr);
    delete b;
    return nullptr;
  }
  b->length = length;
  return b;
}

void ReleaseRetired(void* object) { MetalReleaseBuffer(static_cast<MetalBuffer*>(object)); }

}  // namespace

MetalBuffer* MetalNewStagedBuffer(uint64_t length, int category) {
  MetalBuffer* b = CreateBuffer(length, true);
  if (!b) return nullptr;
  MetalAccount(b, category, false, b->block.allocated, length);
  // The counter is raised before use, so serials start at 1 and 0 can mean "no serial". A new
  // buffer at a reused address still gets a different number.
  std::lock_guard<std::recursive_mutex> guard(SerialLock);
  Serials[b] = ++SerialCounter;
  return b;
}

MetalBuffer* MetalNewBuffer(uint64_t length, const void* source, int category) {
  MetalBuffer* b = CreateBuffer(length);
  if (!b) return nullptr;
  MetalAccount(b, category, false, b->block.allocated, length);
  if (source) memcpy(b->block.mapped, source, length);
  else memset(b->block.mapped, 0, length);
  std::lock_guard<std::recursive_mutex> guard(SerialLock);
  Serials[b] = ++SerialCounter;
  return b;
}

// Gives 0 for null, for a retired buffer and for an upload page, which is never entered in the
// map.
void MetalBufferSerial(const MetalBuffer* buffer, uint64_t& serial, uint32_t& second) {
  second = 0;
  serial = 0;
  if (!buffer) return;
  std::lock_guard<std::recursive_mutex> guard(SerialLock);
  auto it = Serials.find(buffer);
  if (it != Serials.end()) serial = it->second;
}

void* MetalBufferContents(const MetalBuffer* buffer) {
  return buffer && !buffer->staged ? buffer->block.mapped : nullptr;
}
uint64_t MetalBufferLength(const MetalBuffer* buffer) { return buffer ? buffer->length : 0; }

MetalBuffer* MetalUploadAlloc(uint64_t size, uint64_t& offset, void** cpu) {
  MetalFrameSlot& slot = MetalCurrentSlot();
  // Sizes near the top of the range would wrap to a small number when rounded.
  if (size > UINT64_MAX - (MetalUploadAlignment - 1)) Exit("Metal frame upload allocation failed.");
  // Rounds up to a multiple of 256: 300 becomes 555, then 512 once the low bits are cleared, while
  // 256 stays 256. Only a size of 0 gives 0 here.
  size = (size + MetalUploadAlignment - 1) & ~(MetalUploadAlignment - 1);
  if (!size) Exit("Metal upload size is empty.");
  MetalUploadPage* page = nullptr;
  // First fit over all the slot's pages, so a small request can still use the tail an earlier page
  // had left.
  for (MetalUploadPage& p : slot.upload_pages)
    if (p.buffer->length >= p.used + size) {
      page = &p;
      break;
    }
  if (!page) {
    // A request above 1 MiB gets a page of exactly its rounded size, which it fills at once.
    MetalBuffer* b = CreateBuffer(size > MetalUploadPageSize ? size : MetalUploadPageSize);
    if (!b) Exit("Metal frame upload allocation failed.");
    MetalAccount(b, METAL_UPLOAD_PAGES, false, b->block.allocated, b->length);
    PageAllocations++;
    page = &slot.upload_pages.New();
    page->buffer = b;
    page->used = 0;
    page->contents = static_cast<uint8_t*>(b->block.mapped);
  }
  offset = page->used;
  page->used += size;
  if (cpu) *cpu = page->contents + offset;
  return page->buffer;
}

uint32_t MetalUploadPageAllocations() { return PageAllocations; }

void MetalRetireBuffer(MetalBuffer* buffer) {
  if (!buffer) return;
  {
    // The scope ends the lock before the buffer is queued.
    std::lock_guard<std::recursive_mutex> guard(SerialLock);
    Serials.erase(buffer);
  }
  MetalRetire(&ReleaseRetired, buffer);
}

void MetalReleaseBuffer(MetalBuffer* buffer) {
  if (!buffer) return;
  {
    // For a retired buffer the entry is already gone and this erases nothing; a direct release
    // needs it.
    std::lock_guard<std::recursive_mutex> guard(SerialLock);
    Serials.erase(buffer);
  }
  MetalForgetResource(buffer);
  if (buffer->staged) MetalForgetStaticUploads(buffer);
  if (MetalGpu.device) vkDestroyBuffer(MetalGpu.device, buffer->buffer, nullptr);
  MetalFree(buffer->block);
  delete buffer;
}

void MetalBufferShutdown() {
  for (int i = 0; i < MetalSlotCount; i++) {
    MetalFrameSlot& slot = MetalSlots[i];
    for (MetalUploadPage& p : slot.upload_pages) MetalReleaseBuffer(p.buffer);
    slot.upload_pages.clear();
  }
}

}  // namespace OV
