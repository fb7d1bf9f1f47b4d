/*
 * Runs the GPU work of a frame through a ring of slots, each owning its command buffers, fences,
 * upload pages and the objects waiting to be released. MetalFrameBegin opens a slot and a command
 * buffer when there is none, MetalSubmit sends the buffer off with a fence, and MetalPresent
 * submits, presents and closes the slot. When the ring comes back to a slot, MetalRecycleSlot
 * waits for its fences, then frees its retired objects and keeps its command buffers for reuse.
 * Recording and submitting belong to the render thread; other threads may only queue releases,
 * which that thread drains later.
 */
#include "engine/gpu/metal_frame.h"

#include <mutex>
#include <vector>

#include "engine/base/exit.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_drawable.h"
#include "engine/gpu/metal_image_texture.h"
#include "engine/gpu/metal_memory_report.h"
#include "engine/gpu/metal_pass.h"
#include "engine/gpu/metal_profile.h"
#include "engine/gpu/metal_static_buffer.h"
#include "engine/misc/lock.h"

namespace OV {

MetalFrameSlot MetalSlots[MetalSlotCount];
MetalFrameCounters MetalFrameCount;

namespace {

int32_t SlotIndex = -1;
uint64_t SlotCounter = 0;
MetalFrameSlot* Current = nullptr;
// Stays set after CloseSlot clears Current, so an object retired between frames still joins the
// slot whose submissions may use it.
MetalFrameSlot* LastOpened = nullptr;
VkCommandBuffer Open = VK_NULL_HANDLE;
VkFence OpenFence = VK_NULL_HANDLE;
VkQueryPool OpenTimestamps = VK_NULL_HANDLE;
bool OpenTimed = false;  // the open command buffer wrote its start timestamp
bool Presenting = false;  // the submission ends the frame that presents the held drawable

// Guards WorkerReleases. ReleasePending lets the render thread skip the lock when nothing was
// queued.
std::mutex QueueLock;
std::vector<MetalRetired> WorkerReleases;
std::atomic<uint8_t> ReleasePending{0};

void OpenSlot() {
  // Starting from -1 the first slot is 0; with 3 slots the order is 0, 1, 2, 0.
  SlotIndex = int32_t((uint32_t(SlotIndex + 1)) % MetalSlotCount);
  MetalFrameSlot& slot = MetalSlots[SlotIndex];
  MetalRecycleSlot(slot, true);
  // The pages may be overwritten only now: recycling has waited for the submissions that read
  // them.
  for (MetalUploadPage& p : slot.upload_pages) p.used = 0;
  slot.open = 1;
  // Serials start at 1, so 0 marks a slot never opened, which MetalFinishFrames passes over.
  slot.serial = ++SlotCounter;
  Current = LastOpened = &slot;
}

void TakeCommandBuffer(MetalFrameSlot& slot) {
  if (!slot.pool) {
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // MetalRecycleSlot resets command buffers one at a time, which Vulkan allows only with this
    // flag.
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = MetalGpu.queue_family;
    MetalCheck(vkCreateCommandPool(MetalGpu.device, &info, nullptr, &slot.pool));
  }
  // A record from the free list comes with its fence already reset by MetalRecycleSlot, so it can
  // be submitted again as it is.
  if (slot.free.elms()) {
    MetalCommandRecord r = slot.free.last();
    slot.free.removeLast();
    Open = r.command_buffer;
    OpenFence = r.fence;
    OpenTimestamps = r.timestamps;
  } else {
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = slot.pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    MetalCheck(vkAllocateCommandBuffers(MetalGpu.device, &info, &Open));
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    MetalCheck(vkCreateFence(MetalGpu.device, &fence, nullptr, &OpenFence));
    OpenTimestamps = VK_NULL_HANDLE;
  }
  // A reused record may lack a query pool if timestamps were off when it was made.
  if (MetalTimestamps() && !OpenTimestamps) {
    VkQueryPoolCreateInfo q{};
    q.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    q.queryType = VK_QUERY_TYPE_TIMESTAMP;
    q.queryCount = 2;
    MetalCheck(vkCreateQueryPool(MetalGpu.device, &q, nullptr, &OpenTimestamps));
  }
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  MetalCheck(vkBeginCommandBuffer(Open, &begin));
  OpenTimed = OpenTimestamps && MetalTimestamps();
  if (OpenTimed) {
    vkCmdResetQueryPool(Open, OpenTimestamps, 0, 2);
    vkCmdWriteTimestamp2(Open, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, OpenTimestamps, 0);
  }
}

void CloseSlot() {
  if (!Current) return;
  Current->open = 0;
  Current = nullptr;
}

}  // namespace

int MetalSlotIndex(const MetalFrameSlot& slot) { return int(&slot - MetalSlots); }

MetalFrameSlot& MetalCurrentSlot() {
  if (!Current) OpenSlot();
  return *Current;
}
MetalFrameSlot* MetalCurrentSlotOrNull() { return Current; }

// Safe to call repeatedly in a frame: an open command buffer is kept. It has to exist before the
// uploads are encoded, and they go in ahead of whatever the caller records next.
void MetalFrameBegin() {
  MetalRequireRenderThread();
  if (!Open) TakeCommandBuffer(MetalCurrentSlot());
  MetalDrainReleases();
  MetalEncodeInitialUploads();
  MetalEncodeStaticUploads();
}

VkCommandBuffer MetalCommandBuffer() { return Open; }

void MetalSubmit() {
  if (!Open) return;
  MetalEndPass();
  MetalDrawableSync sync;
  MetalDrawableBeforeSubmit(Open, Presenting, sync);
  if (OpenTimed) vkCmdWriteTimestamp2(Open, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, OpenTimestamps, 1);
  MetalCheck(vkEndCommandBuffer(Open));
  // Current is set whenever Open is: a command buffer is taken from the current slot, and
  // CloseSlot is called only after MetalSubmit.
  MetalFrameSlot& slot = *Current;
  MetalSubmission& s = slot.submissions.New();
  s.command_buffer = Open;
  s.fence = OpenFence;
  s.timestamps = OpenTimestamps;
  s.timed = OpenTimed;
  s.timer_id = 0;
  // The ticks are read when the slot is recycled, often frames later, so the frame they belong to
  // is kept here.
  s.frame = MetalFrameNumber();
  VkSubmitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  info.commandBufferCount = 1;
  info.pCommandBuffers = &s.command_buffer;
  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  if (sync.wait) {
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &sync.wait;
    info.pWaitDstStageMask = &wait_stage;
  }
  if (sync.signal) {
    info.signalSemaphoreCount = 1;
    info.pSignalSemaphores = &sync.signal;
  }
  Open = VK_NULL_HANDLE;
  OpenFence = VK_NULL_HANDLE;
  OpenTimestamps = VK_NULL_HANDLE;
  OpenTimed = false;
  double start = MetalProfiling() ? MetalProfileClock(METAL_CLOCK_WALL) : 0;
  MetalCheck(vkQueueSubmit(MetalGpu.queue, 1, &info, s.fence));
  if (MetalProfileFrame* f = MetalProfileRecord(MetalFrameNumber()))
    f->submit_ms += MetalProfileClock(METAL_CLOCK_WALL) - start;
  MetalFrameCount.submissions++;
  // Counts slots still holding submissions, finished by the GPU or not, since the list empties
  // only on recycling.
  int32_t pending = 0;
  for (MetalFrameSlot& x : MetalSlots) pending += x.submissions.elms() != 0;
  if (pending > MetalFrameCount.max_pending) MetalFrameCount.max_pending = pending;
}

// Leaves the current slot open, so later work in the frame takes another command buffer from it.
void MetalFlush() {
  MetalRequireRenderThread();
  if (MetalInitialUploadPending() || MetalStaticUploadPending()) MetalFrameBegin();  // queued uploads precede what follows
  MetalDrainReleases();
  MetalSubmit();
  MetalFinishFrames();
}

void MetalPresent() {
  MetalRequireRenderThread();
  if (MetalHeldDrawable()) {
    MetalFrameBegin();
    MetalEndPass();
    MetalCaptureAtPresent();
    if (MetalPresentTraceHook) MetalPresentTraceHook();
    // Reopens a command buffer if the capture or the hook submitted the last one; without one
    // MetalSubmit would return early and the drawable would miss its presenting submission.
    MetalFrameBegin();
    Presenting = true;
    MetalSubmit();
    Presenting = false;
    MetalDrawablePresent();
    if (MetalProfileFrame* f = MetalProfileRecord(MetalFrameNumber())) f->submitted = 1;
    CloseSlot();
    MetalReleaseDrawable();
    MetalFrameCount.presented++;
    MetalMemoryReportOnPresent(MetalFrameCount.presented);
  } else {
    MetalSubmit();
    CloseSlot();
  }
}

// Waits for submitted work only. Callers submit first, because recycling also releases the current
// slot's retired objects, which an unsubmitted command buffer might still use.
void MetalFinishFrames() {
  MetalFrameSlot* order[MetalSlotCount];
  int n = 0;
  for (MetalFrameSlot& s : MetalSlots)
    if (s.serial) order[n++] = &s;
  for (int i = 1; i < n; i++)  // by serial, oldest first
    for (int j = i; j > 0 && order[j]->serial < order[j - 1]->serial; j--) std::swap(order[j], order[j - 1]);
  for (int i = 0; i < n; i++) MetalRecycleSlot(*order[i], false);
}

void MetalRecycleSlot(MetalFrameSlot& slot, bool is_slot_wait) {
  for (MetalSubmission& s : slot.submissions) {
    VkResult status = vkGetFenceStatus(MetalGpu.device, s.fence);
    if (status == VK_NOT_READY) {
      (is_slot_wait ? MetalFrameCount.slot_waits : MetalFrameCount.explicit_waits)++;
      double start = MetalProfiling() ? MetalProfileClock(METAL_CLOCK_WALL) : 0;
      status = vkWaitForFences(MetalGpu.device, 1, &s.fence, VK_TRUE, UINT64_MAX);
      if (MetalProfileFrame* f = MetalProfileRecord(MetalFrameNumber()))
        (is_slot_wait ? f->slot_wait_ms : f->explicit_wait_ms) += MetalProfileClock(METAL_CLOCK_WALL) - start;
    }
    MetalCheck(status);  // a lost device ends here, never waits forever
    // Untimed submissions must be skipped: their queries were not written, and the wait flag could
    // block on them.
    if (s.timed) {
      uint64_t ticks[2] = {};
      MetalCheck(vkGetQueryPoolResults(MetalGpu.device, s.timestamps, 0, 2, sizeof(ticks), ticks, sizeof(uint64_t),
                                       VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT));
      MetalProfileCommand(s.frame, ticks[0], ticks[1]);
    }
    MetalCheck(vkResetFences(MetalGpu.device, 1, &s.fence));
    MetalCheck(vkResetCommandBuffer(s.command_buffer, 0));
    slot.free.add(MetalCommandRecord{s.command_buffer, s.fence, s.timestamps});
  }
  slot.submissions.clear();
  // Newest first, so an object retired after another is released before it.
  for (int i = slot.retired.elms() - 1; i >= 0; i--) slot.retired[i].release(slot.retired[i].object);
  slot.retired.clear();
}

namespace {

// The last opened slot keeps it until recycled; with no slot, or a closed one
// that holds no submissions, nothing can be using it.
void RetireNow(const MetalRetired& r) {
  MetalFrameSlot* slot = LastOpened;
  if (!slot || (!slot->open && !slot->submissions.elms())) return r.release(r.object);
  slot->retired.add(r);
  MetalFrameCount.deferred_objects++;
}

}  // namespace

// A null object is ignored, and without a device the release runs at once. The render thread files
// the object with a slot; another thread queues it for the next drain.
void MetalRetire(void (*release)(void* object), void* object) {
  if (!object) return;
  if (!MetalAvailable()) return release(object);
  if (MetalOnRenderThread()) return RetireNow(MetalRetired{release, object});
  {
    std::lock_guard<std::mutex> guard(QueueLock);
    WorkerReleases.push_back(MetalRetired{release, object});
    MetalWorkerReleases++;
  }
  // Set after the push, so a drain that gets in between leaves at worst a raised flag and an empty
  // list for the next one.
  ReleasePending.store(1);
}

void MetalDrainReleases() {
  if (!ReleasePending.load(std::memory_order_acquire)) return;
  std::vector<MetalRetired> list;
  {
    std::lock_guard<std::mutex> guard(QueueLock);
    // Swapping the list out lets the releases run without the lock, so workers can go on queueing.
    list.swap(WorkerReleases);
    ReleasePending.store(0);
  }
  for (const MetalRetired& r : list) RetireNow(r);
}

// Bypasses the slots, so the GPU must already be done with the queued objects.
uint64_t MetalReleaseQueuedNow() {
  std::vector<MetalRetired> list;
  {
    std::lock_guard<std::mutex> guard(QueueLock);
    list.swap(WorkerReleases);
    ReleasePending.store(0);
  }
  for (const MetalRetired& r : list) r.release(r.object);
  return list.size();
}

std::atomic<uint64_t> MetalWorkerReleases{0};

// Submits and waits before destroying anything. With the slot closed and emptied, the drain
// releases objects at once instead of deferring them.
MetalFrameCounters MetalFrameShutdown() {
  MetalSubmit();
  CloseSlot();
  MetalFinishFrames();
  MetalDrainReleases();
  for (MetalFrameSlot& s : MetalSlots) {
    MetalRecycleSlot(s, false);
    for (MetalCommandRecord& r : s.free) {
      vkDestroyFence(MetalGpu.device, r.fence, nullptr);
      if (r.timestamps) vkDestroyQueryPool(MetalGpu.device, r.timestamps, nullptr);
    }
    s.free.clear();
    // Destroying the pool frees its command buffers too, so the loop above handles only fences and
    // query pools.
    if (s.pool) vkDestroyCommandPool(MetalGpu.device, s.pool, nullptr);
    s.pool = VK_NULL_HANDLE;
    s.serial = 0;
    s.open = 0;
  }
  // Releases queued after the last drain have no frame left to wait for.
  MetalDrainReleases();
  SlotIndex = -1;
  SlotCounter = 0;
  Current = LastOpened = nullptr;
  const MetalFrameCounters counts = MetalFrameCount;
  MetalFrameCount = MetalFrameCounters();
  return counts;
}

}  // namespace OV
