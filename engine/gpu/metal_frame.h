// The frame ring: three slots, each collecting a frame's command buffers,
// upload pages and retired objects. A slot is waited for (its fences) and
// recycled before it is opened again, so nothing the GPU may still read is
// released or overwritten.
#pragma once
#include <atomic>
#include <vulkan/vulkan.h>

#include <cstdint>

#include "engine/gpu/metal_buffer.h"
#include "engine/memory/memc.h"

namespace OV {

struct MetalSubmission {
  VkCommandBuffer command_buffer;
  VkFence fence;
  VkQueryPool timestamps;  // the command buffer's pair (may be null)
  uint8_t timed;           // the pair was written
  int32_t timer_id;
  uint64_t frame;
};

struct MetalRetired {
  void (*release)(void* object);
  void* object;
};

struct MetalCommandRecord {  // a command buffer, its fence and timestamps, reused once recycled
  VkCommandBuffer command_buffer;
  VkFence fence;
  VkQueryPool timestamps;
};

struct MetalFrameSlot {
  uint64_t serial = 0;
  uint8_t open = 0;
  Memc<MetalSubmission> submissions;
  Memc<MetalRetired> retired;
  Memc<MetalUploadPage> upload_pages;
  // Backend side: the slot's command pool and its free command buffers.
  VkCommandPool pool = VK_NULL_HANDLE;
  Memc<MetalCommandRecord> free;
};

constexpr int MetalSlotCount = 3;
extern MetalFrameSlot MetalSlots[MetalSlotCount];

struct MetalFrameCounters {
  uint64_t submissions = 0, slot_waits = 0, explicit_waits = 0;
  int32_t max_pending = 0;
  uint32_t presented = 0;
  uint32_t displayed = 0;  // presents the window's presentation engine took (none when headless)
  uint64_t deferred_objects = 0;  // releases that waited for a frame slot
};
extern MetalFrameCounters MetalFrameCount;
extern std::atomic<uint64_t> MetalWorkerReleases;  // releases queued by other threads

void MetalFrameBegin();  // a command buffer open; queued releases done
VkCommandBuffer MetalCommandBuffer();  // the open one (MetalFrameBegin first)
void MetalSubmit();
void MetalFlush();       // submits and waits for everything; the slot stays open
void MetalPresent();     // presents the held drawable, submits, closes the slot
void MetalFinishFrames();
void MetalRecycleSlot(MetalFrameSlot& slot, bool is_slot_wait);
MetalFrameSlot& MetalCurrentSlot();  // opens the next slot when none is current
MetalFrameSlot* MetalCurrentSlotOrNull();
int MetalSlotIndex(const MetalFrameSlot& slot);

// Releases object once the GPU is done with the frame it may belong to. From
// another thread it is queued and handed to the frame at the next MetalFrameBegin.
void MetalRetire(void (*release)(void* object), void* object);
void MetalDrainReleases();
// Finishes and frees the slots; gives the counters as they stood at the end.
MetalFrameCounters MetalFrameShutdown();
// Releases what other threads still queue (the GPU idle); gives how many there were.
uint64_t MetalReleaseQueuedNow();

}  // namespace OV
