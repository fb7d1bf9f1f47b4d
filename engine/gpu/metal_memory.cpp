/*
 * Hands out device memory and, separately, keeps the books on GPU objects. MetalAllocate picks a
 * memory type, then takes a piece of a pool or a dedicated allocation, and MetalFree undoes
 * whichever it was; both keep one running total of bytes. The registry knows only what callers
 * pass to MetalAccount and MetalForgetResource, so its tracked sum can differ from that total. One
 * lock guards the registry, its running snapshot and its peak, and the report functions read from
 * there.
 */
#include "engine/gpu/metal_memory.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_memory_pool.h"
#include "engine/gpu/metal_stack.h"
#include "engine/misc/time.h"

namespace OV {

// The first follows the registry's size; the second grows with each MetalAccount call,
// replacements included, and never falls.
std::atomic<uint32_t> MetalLiveResources{0}, MetalAllocations{0};

namespace {

std::atomic<uint64_t> CurrentAllocated{0};

// Keeps the amounts exactly as they were added to the snapshot, so that removal subtracts the same
// numbers.
struct Entry {
  uint8_t category, texture;
  uint64_t bytes, slack;
};

// The call stack that registered a resource, listed once under its top line.
struct Trace {
  void* frames[14];
  int count = 0;
  uint8_t printed = 0;
};

struct Registry {
  // Recursive because the describe callbacks run with the lock held and may call registry
  // functions on the same thread.
  std::recursive_mutex lock;
  std::unordered_map<const void*, Entry> live;
  std::unordered_map<const void*, Trace> traces;  // with resource tracing on
  MetalSnapshot now, peak;
};

std::atomic<bool> Tracing{false};

Registry& Reg() {
  static Registry* r = new Registry();  // never destroyed: resources may be forgotten at exit
  return *r;
}

// Indexed by MetalCategory, so the order here must follow the enum.
const char* const CategoryNames[METAL_CATEGORY_NUM] = {
    "textures", "render_targets", "depth_stencil", "shadow_maps", "texture_views", "ui_textures",
    "buffers", "meshlets", "upload_pages", "upload_staging", "material_table", "readback"};

void Remove(MetalSnapshot& s, const Entry& e) {
  s.count[e.category] -= 1;
  s.bytes[e.category] -= e.bytes;
  s.slack[e.category] -= e.slack;
  s.tracked -= e.bytes;
}

}  // namespace

Str MetalMb(uint64_t bytes) { return RealToStr(double(bytes) / 1048576.0, 1); }

const char* MetalCategoryName(int category) {
  // The unsigned cast turns a negative category into a huge number, so one comparison covers both
  // ends.
  return unsigned(category) < METAL_CATEGORY_NUM ? CategoryNames[category] : "";
}

uint64_t MetalNewSerial() {
  static std::atomic<uint64_t> counter{0};
  // Starts at 1, which leaves 0 free to mean no serial.
  return ++counter;
}

// Rounds up to a multiple of the larger of 4096 and the alignment: 5000 bytes at alignment 256
// become 8192, at alignment 65536 they become 65536. Returns 0 when rounding would overflow, and
// also for size 0; MetalAllocate refuses both.
uint64_t MetalAllocationSize(uint64_t size, uint64_t alignment) {
  uint64_t unit = alignment > 4096 ? alignment : 4096;
  if (size > UINT64_MAX - (unit - 1)) return 0;
  return (size + unit - 1) / unit * unit;
}

#if OV_TEST_HOOKS
namespace {
std::atomic<int> RefuseAfter{-1};
}  // namespace
void MetalRefuseAllocationsForTest(int after) { RefuseAfter = after; }
#endif

bool MetalAllocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags, MetalMemoryBlock& block,
                   bool linear) {
  uint64_t size = MetalAllocationSize(req.size, req.alignment);
  if (!size || !MetalGpu.device) return false;
#if OV_TEST_HOOKS
  if (RefuseAfter == 0) return false;
  // With 2 set, two calls pass while the counter falls to 0, and it stays there, refusing each
  // later call. A negative value skips both tests.
  if (RefuseAfter > 0) RefuseAfter--;
#endif
  for (uint32_t i = 0; i < MetalGpu.memory.memoryTypeCount; i++) {
    // Bit i of memoryTypeBits says whether the resource may live in memory type i.
    if (!(req.memoryTypeBits & (1u << i))) continue;
    if ((MetalGpu.memory.memoryTypes[i].propertyFlags & flags) != flags) continue;
    const bool host_visible = flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    // Only requests up to a quarter of a chunk are pooled. The first memory type that fits is
    // decisive: when it refuses, the call fails without trying later ones.
    if (size <= MetalChunkSize / 4 && MetalPooling()) {
      if (!MetalPoolAllocate(req, i, host_visible, linear, block)) return false;
      CurrentAllocated += block.allocated;
      return true;
    }
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, size, i};
    if (vkAllocateMemory(MetalGpu.device, &info, nullptr, &block.memory) != VK_SUCCESS) return false;
    block.offset = 0;
    block.allocated = size;
    block.mapped = nullptr;
    block.pooled = false;
    if (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
      if (vkMapMemory(MetalGpu.device, block.memory, 0, VK_WHOLE_SIZE, 0, &block.mapped) != VK_SUCCESS) {
        // The block must not keep a handle to memory already freed, so it is reset before
        // reporting failure.
        vkFreeMemory(MetalGpu.device, block.memory, nullptr);
        block = MetalMemoryBlock();
        return false;
      }
    }
    CurrentAllocated += size;
    // Counts real device allocations only, so the pooled path above does not call it.
    MetalNoteDeviceAllocation(1);
    return true;
  }
  return false;
}

void MetalFree(MetalMemoryBlock& block) {
  if (block.memory && block.pooled) {
    MetalPoolFree(block);
    CurrentAllocated -= block.allocated;
  } else if (block.memory && MetalGpu.device) {
    vkFreeMemory(MetalGpu.device, block.memory, nullptr);  // unmaps too
    CurrentAllocated -= block.allocated;
    MetalNoteDeviceAllocation(-1);
  }
  // The cleared block makes a second MetalFree on it harmless, as neither branch is taken without
  // a memory handle.
  block = MetalMemoryBlock();
}

bool MetalCreateImage(const VkImageCreateInfo& info, VkImage& image, MetalMemoryBlock& block) {
  if (vkCreateImage(MetalGpu.device, &info, nullptr, &image) != VK_SUCCESS) {
    image = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(MetalGpu.device, image, &req);
  if (!MetalAllocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, block, false) ||
      vkBindImageMemory(MetalGpu.device, image, block.memory, block.offset) != VK_SUCCESS) {
    // Covers both failures: after a refused bind the block holds memory to return, and the image
    // handle is nulled so the caller cannot use it.
    MetalFree(block);
    vkDestroyImage(MetalGpu.device, image, nullptr);
    image = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

uint64_t MetalCurrentAllocatedSize() { return MetalGpu.device ? CurrentAllocated.load() : 0; }

uint64_t MetalRecommendedMaxWorkingSetSize() {
  if (!MetalGpu.physical) return 0;
  const VkPhysicalDeviceMemoryProperties& m = MetalGpu.memory;
  VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
  budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
  if (MetalGpu.memory_budget) {
    VkPhysicalDeviceMemoryProperties2 p{};
    p.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
    p.pNext = &budget;
    vkGetPhysicalDeviceMemoryProperties2(MetalGpu.physical, &p);
  }
  uint64_t best = 0;
  for (uint32_t i = 0; i < m.memoryHeapCount; i++) {
    if (!(m.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) continue;
    // A heap whose reported budget is 0 falls back to its full size. The result is the largest
    // device-local heap, not the sum: 8 GiB and 256 MiB give 8 GiB.
    uint64_t size = MetalGpu.memory_budget && budget.heapBudget[i] ? budget.heapBudget[i] : m.memoryHeaps[i].size;
    if (size > best) best = size;
  }
  return best;
}

void MetalAccount(const void* object, int category, bool texture, uint64_t allocated, uint64_t length) {
  MetalAllocations++;
  Entry e;
  e.category = uint8_t(category);
  e.texture = texture;
  // A view shares the memory of its texture, so it adds to the count but not to the bytes.
  e.bytes = category == METAL_TEXTURE_VIEWS ? 0 : allocated;
  // A buffer of 5000 bytes in an 8192 byte block has 3192 slack. The comparison keeps the unsigned
  // difference from wrapping.
  e.slack = !texture && allocated > length ? allocated - length : 0;
  Trace trace;
  const bool tracing = Tracing.load();
  // The stack is captured before the lock is taken, which keeps the locked part short.
  if (tracing) trace.count = MetalCaptureStack(trace.frames, 14);
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  if (tracing) r.traces[object] = trace;
  auto it = r.live.find(object);
  if (it != r.live.end()) {  // an overwritten entry is taken out first, so it never counts twice
    Remove(r.now, it->second);
    it->second = e;
  } else {
    r.live.emplace(object, e);
    MetalLiveResources++;  // the live count is the registry's size, never an overwrite or an unknown forget
  }
  r.now.count[e.category] += 1;
  r.now.bytes[e.category] += e.bytes;
  r.now.slack[e.category] += e.slack;
  r.now.tracked += e.bytes;
  if (r.now.tracked > r.peak.tracked) {
    // The peak is a copy of the whole snapshot, so its categories belong to the same moment as its
    // total. Later changes to the running numbers leave it alone.
    r.peak = r.now;
    r.peak.device = MetalCurrentAllocatedSize();
    r.peak.frame = Time.frame;
  }
}

void MetalForgetResource(const void* object) {
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  auto it = r.live.find(object);
  // Unknown objects are ignored, so forgetting twice cannot push the counters below the registry's
  // size.
  if (it == r.live.end()) return;
  MetalLiveResources--;
  Remove(r.now, it->second);
  r.live.erase(it);
  r.traces.erase(object);
}

void MetalSetResourceTracing(bool on) { Tracing = on; }
bool MetalResourceTracing() { return Tracing.load(); }

bool MetalMoveToCategory(const void* object, int category) {
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  auto it = r.live.find(object);
  if (it == r.live.end()) return false;
  Entry& e = it->second;
  if (e.category == category) return true;
  // The tracked total is left alone, because a move changes only which category holds the bytes.
  r.now.count[e.category] -= 1;
  r.now.bytes[e.category] -= e.bytes;
  r.now.slack[e.category] -= e.slack;
  e.category = uint8_t(category);
  r.now.count[category] += 1;
  r.now.bytes[category] += e.bytes;
  r.now.slack[category] += e.slack;
  return true;
}

MetalSnapshot MetalAccountingNow() {
  Registry& r = Reg();
  MetalSnapshot s;
  {
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    s = r.now;
  }
  // The device total is an atomic outside the registry's lock, so it may be slightly newer than
  // the copied numbers.
  s.device = MetalCurrentAllocatedSize();
  s.frame = Time.frame;
  return s;
}

MetalSnapshot MetalAccountingPeak() {
  Registry& r = Reg();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  return r.peak;
}

Str MetalMemoryBreakdownLine(const MetalSnapshot& s, const char* reason) {
  Str line = "METAL_MEMORY_BREAKDOWN why=";
  line += reason;
  line += " frame=";
  line += s.frame;
  line += " device_mb=";
  line += MetalMb(s.device);
  line += " tracked_mb=";
  line += MetalMb(s.tracked);
  line += " other_mb=";
  // Clamped because registered bytes may exceed the device total: 100 against 120 gives 0 rather
  // than a wrapped unsigned value.
  line += MetalMb(s.device > s.tracked ? s.device - s.tracked : 0);
  for (int c = 0; c < METAL_CATEGORY_NUM; c++) {
    if (!s.count[c]) continue;
    line += " | ";
    line += CategoryNames[c];
    line += " n=";
    line += int64_t(s.count[c]);
    line += " mb=";
    line += MetalMb(s.bytes[c]);
    if (s.slack[c]) {
      line += " page_slack_mb=";
      line += MetalMb(s.slack[c]);
    }
  }
  return line;
}

void MetalMemoryBreakdown(const MetalSnapshot& s, const char* reason) { LogLine(MetalMemoryBreakdownLine(s, reason)); }

uint32_t MetalFrameNumber() { return Time.frame; }

void MetalLargestResources(int n, Str (*describe)(const MetalAccountEntry& e), void (*line)(const Str& text)) {
  if (n <= 0) return;
  // Text is collected under the lock but passed to the callback after it is released, so slow
  // output does not hold up other threads.
  std::vector<Str> lines;
  {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    std::vector<MetalAccountEntry> list;
    for (const auto& [object, e] : r.live)
      if (e.bytes) list.push_back(MetalAccountEntry{object, e.category, e.texture, e.bytes, e.slack});
    // Entries of equal size keep the registry's iteration order.
    std::stable_sort(list.begin(), list.end(),
                     [](const MetalAccountEntry& a, const MetalAccountEntry& b) { return a.bytes > b.bytes; });
    for (int i = 0; i < n && i < int(list.size()); i++) {
      lines.push_back(IntToStr(i) + " " + describe(list[i]));
      auto trace = r.traces.find(list[i].object);
      if (trace == r.traces.end() || trace->second.printed) continue;
      // The mark lives in the stored trace, so later calls omit the stack. Registering the object
      // again with tracing on stores a fresh trace, which is listed once more.
      trace->second.printed = 1;
      const std::vector<Str> symbols = MetalStackSymbols(trace->second.frames, trace->second.count);
      for (size_t k = 1; k < symbols.size(); k++) lines.push_back(Str("   ") + symbols[k]);  // from the registering caller
    }
  }
  for (const Str& l : lines) line(l);
}

int MetalLiveResourceList(int n, Str (*describe)(const MetalAccountEntry& e), void (*line)(const Str& text)) {
  std::vector<Str> lines;
  int total = 0;
  {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Taken before the listing is cut off at n, so n of 0 lists nothing and still returns the full
    // count.
    total = int(r.live.size());
    int listed = 0;
    for (const auto& [object, e] : r.live) {
      if (listed++ >= n) break;
      lines.push_back(describe(MetalAccountEntry{object, e.category, e.texture, e.bytes, e.slack}));
      auto trace = r.traces.find(object);
      if (trace == r.traces.end()) continue;
      // Unlike the list of largest resources, this one neither checks nor sets the printed mark,
      // so stacks appear on each call.
      const std::vector<Str> symbols = MetalStackSymbols(trace->second.frames, trace->second.count);
      for (size_t k = 1; k < symbols.size(); k++) lines.push_back(Str("   ") + symbols[k]);
    }
  }
  for (const Str& l : lines) line(l);
  return total;
}

}  // namespace OV
