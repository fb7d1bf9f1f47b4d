/*
 * Fills buffers in two steps: an upload puts the bytes into a staging buffer and queues a copy
 * under Lock, and MetalEncodeStaticUploads later records the queued copies into the frame's
 * command buffer with one barrier behind them. The queue owns each staging buffer until its copy
 * is recorded, its target is forgotten or shutdown drops it. A target must therefore be forgotten
 * before it is destroyed, or the queue would keep a dangling pointer.
 */
#include "engine/gpu/metal_static_buffer.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/number_text.h"
#include "engine/gpu/metal_buffer.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_frame.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_texture.h"

namespace OV {

namespace {

struct PendingCopy {
  MetalBuffer* staging;
  MetalBuffer* target;
  uint64_t length;
};

std::mutex Lock;
std::vector<PendingCopy> Pending;
// Mirrors whether Pending has entries; written under Lock, read without it, so a frame with
// nothing queued takes no mutex.
std::atomic<bool> PendingAny{false};

bool DeviceOnlyMemory() {
  const VkPhysicalDeviceMemoryProperties& m = MetalGpu.memory;
  for (uint32_t i = 0; i < m.memoryTypeCount; i++) {
    const VkMemoryPropertyFlags f = m.memoryTypes[i].propertyFlags;
    if ((f & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) && !(f & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) return true;
  }
  return false;
}

}  // namespace

bool MetalStaticBuffersStaged() {
  // The variable overrides the device in both directions: 0 keeps mapped buffers even where
  // device-only memory exists.
  const char* v = EnvGet("OV_METAL_STAGED_BUFFERS");
  if (v) return TextToInt(v) != 0;
  return MetalAvailable() && DeviceOnlyMemory();
}

MetalBuffer* MetalNewStaticBuffer(uint64_t length, const void* source) {
  MetalBuffer* b = MetalNewStagedBuffer(length);
  if (!b) return nullptr;
  // Declared at function scope because source may point into it until the upload has been made.
  std::vector<uint8_t> zeros;
  if (!source) zeros.assign(size_t(length), 0), source = zeros.data();
  if (!MetalUploadStaticBuffer(b, source, length)) {
    MetalReleaseBuffer(b);
    return nullptr;
  }
  return b;
}

bool MetalUploadStaticBuffer(MetalBuffer* buffer, const void* source, uint64_t length) {
  // Made before Lock is taken, so the mutex covers just the queue change.
  MetalBuffer* staging = MetalNewBuffer(length, source, METAL_UPLOAD_STAGING);
  if (!staging) return false;
  std::lock_guard<std::mutex> hold(Lock);
  Pending.push_back({staging, buffer, length});
  PendingAny = true;
  return true;
}

bool MetalStaticUploadPending() { return PendingAny.load(); }

void MetalForgetStaticUploads(const MetalBuffer* buffer) {
  std::vector<MetalBuffer*> dropped;
  {
    std::lock_guard<std::mutex> hold(Lock);
    // Runs from the back so that an erase shifts only entries already looked at; a target may be
    // queued more than once.
    for (size_t i = Pending.size(); i-- > 0;)
      if (Pending[i].target == buffer) {
        dropped.push_back(Pending[i].staging);
        Pending.erase(Pending.begin() + long(i));
      }
    PendingAny = !Pending.empty();
  }
  for (MetalBuffer* s : dropped) MetalReleaseBuffer(s);
}

void MetalEncodeStaticUploads() {
  if (!PendingAny.load()) return;
  std::vector<PendingCopy> list;
  {
    std::lock_guard<std::mutex> hold(Lock);
    // Taking the whole list at once frees Lock before any recording starts.
    list.swap(Pending);
    PendingAny = false;
  }
  MetalEndPass();  // copies run outside a pass
  VkCommandBuffer cmd = MetalCommandBuffer();
  for (const PendingCopy& c : list) {
    const VkBufferCopy region{0, 0, c.length};
    vkCmdCopyBuffer(cmd, c.staging->buffer, c.target->buffer, 1, &region);
    // Retired, not released: the copy is only recorded here, and the GPU still has to read the
    // staging bytes.
    MetalRetireBuffer(c.staging);
  }
  // What the copies wrote, before any later vertex or index fetch (or copy) touches it.
  MetalMemoryBarrier(cmd, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                     VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_2_COPY_BIT,
                     VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_INDEX_READ_BIT |
                         VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
}

uint64_t MetalStaticUploadShutdown() {
  std::lock_guard<std::mutex> hold(Lock);
  const uint64_t dropped = Pending.size();
  for (const PendingCopy& c : Pending) MetalReleaseBuffer(c.staging);
  Pending.clear();
  PendingAny = false;
  return dropped;
}

}  // namespace OV
