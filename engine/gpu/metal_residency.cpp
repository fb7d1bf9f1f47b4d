/*
 * Keeps a map from image to its latest use, and a queue of the images used since the last
 * collection. Noting a use fills both, collecting empties the queue but keeps the map, and
 * untracking removes an image from both. An image is in the queue exactly while its entry's queued
 * flag is set, so it is there at most once. Map and queue are touched only under the registry's
 * lock.
 */
#include "engine/gpu/metal_residency.h"

#include <atomic>
#include <unordered_map>

#include "engine/gpu/metal_material_table.h"
#include "engine/gpu/metal_memory.h"
#include "engine/image/tex_budget.h"
#include "engine/misc/lock.h"

namespace OV {

namespace {

struct Entry {
  uint32_t frame;
  // The highest need noted since the last collection, which sets it back to 0.
  float need;
  bool queued;
};

struct Registry {
  RecursiveLock lock;
  std::unordered_map<Image*, Entry> map;
  Memc<Image*> queue;
  Registry() { map.max_load_factor(1.0f); }
};

std::atomic<uint8_t> State{0};

Registry& Reg() {
  static Registry* r = new Registry();  // kept for the process: images may be untracked at exit
  return *r;
}

bool On() { return State.load(std::memory_order_acquire) == 1; }

}  // namespace

void MetalResidencyReset(uint8_t state) {
  Registry& r = Reg();
  RecursiveLockGuard guard(r.lock);
  // Stored under the lock, so a thread that waits for the lock in MetalNoteTextureUse sees the new
  // state on its second check.
  State.store(state, std::memory_order_release);
  r.map.clear();
  r.queue.clear();
}

void MetalNoteTextureUse(Image* image, float need) {
  if (!On()) return;
  Registry& r = Reg();
  RecursiveLockGuard guard(r.lock);
  // Tracking may have been turned off while this thread waited; without this check an entry would
  // land in the registry just cleared.
  if (!On()) return;
  uint32_t frame = MetalFrameNumber();
  auto it = r.map.find(image);
  if (it != r.map.end()) {
    Entry& e = it->second;
    if (need > e.need) {
      e.need = need;
      e.frame = frame;
    } else {
      bool seen = e.frame == frame;
      e.frame = frame;
      // With need 2 noted in frame 7, a second use in frame 7 with need 1 stops here, while need 3
      // raises the entry. After a collection need is 0, so a positive need queues the image again
      // even in the same frame.
      if (seen) return;  // this frame's use is already recorded
    }
    if (!e.queued) {
      e.queued = true;
      r.queue.add(image);
    }
    return;
  }
  r.map.emplace(image, Entry{frame, need, true});
  r.queue.add(image);
  TexBudgetTouch(image);
}

// The three arrays run in parallel: index i describes one image in each. They come back empty
// while tracking is off.
void MetalResidencyCollect(Memc<Image*>& images, Memc<uint32_t>& frames, Memc<float>& needs) {
  images.clear();
  frames.clear();
  needs.clear();
  if (!On()) return;
  Registry& r = Reg();
  RecursiveLockGuard guard(r.lock);
  for (Image* image : r.queue) {
    auto it = r.map.find(image);
    if (it == r.map.end()) continue;
    images.add(image);
    frames.add(it->second.frame);
    needs.add(it->second.need);
    it->second.need = 0;
    it->second.queued = false;
  }
  r.queue.clear();
}

uint32_t MetalResidencyCount() {
  if (!On()) return 0;
  Registry& r = Reg();
  RecursiveLockGuard guard(r.lock);
  return uint32_t(r.map.size());
}

uint32_t MetalBindlessCount() { return MetalMaterialTableStats().entries; }

void MetalUntrackImage(Image* image) {
  if (!On()) return;
  {
    Registry& r = Reg();
    RecursiveLockGuard guard(r.lock);
    auto it = r.map.find(image);
    if (it != r.map.end()) {
      if (it->second.queued) {
        // One removal is enough, as the queue holds an image only once.
        for (int i = r.queue.elms() - 1; i >= 0; i--) {
          if (r.queue[i] != image) continue;
          r.queue.remove(i, true);
          break;
        }
      }
      r.map.erase(it);
    }
  }
  // Called after the guard's block has ended, and also for an image the map did not hold.
  TexBudgetUnregister(image);
}

bool MetalBudgetQuery(uint64_t& allocated, uint64_t& working_set) {
  allocated = MetalCurrentAllocatedSize();
  working_set = MetalRecommendedMaxWorkingSetSize();
  // Both outputs are written even when the result is false.
  return working_set != 0;
}

bool MetalCurrentUsage(uint64_t& allocated) {
  allocated = MetalCurrentAllocatedSize();
  return allocated != 0;
}

bool MetalCurrentUsageFallback(uint64_t& allocated) { return MetalCurrentUsage(allocated); }

bool MetalBudgetCeiling(uint64_t& ceiling) {
  ceiling = 0;
  return false;  // no ceiling above the working set
}

bool MetalSystemReserve(uint64_t& held, uint64_t& total) {
  held = total = 0;
  return false;
}

}  // namespace OV
