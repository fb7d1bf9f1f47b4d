// The texture budget at run time.
//
// Map: state | life | tracking | stand-ins and what loads ask | the pass |
//      reloads, commits and failures | for programs and tests
#include "engine/image/tex_budget.h"

#include <atomic>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/base/text.h"
#include "engine/file/cache.h"
#include "engine/file/log.h"
#include "engine/image/image.h"
#include "engine/image/image_file.h"
#include "engine/image/image_stream.h"
#include "engine/image/tex_budget_gpu.h"
#include "engine/misc/lock.h"
#include "engine/misc/time.h"

namespace OV {

// --- State ---
namespace {

constexpr double Interval = 0.125;  // at most eight passes a second
// TexBudgetReload compares with a strict greater-than, so a reload may start while three are
// pending and the list can reach four.
constexpr size_t MaxPending = 3;

// One registration of an image. The id tells it from a later registration at the same address,
// failures counts consecutive failures, and unmanageable stays set until the entry is replaced or
// erased.
struct Entry {
  uint64_t id = 0;
  uint32_t lastUse = 0;
  uint8_t level = 0, unmanageable = 0, failures = 0, reloading = 0;
  float need = 0;
  double retryAt = 0;
};

// A reload whose destination is still streaming.
struct Pending {
  Image dest;
  Image* target = nullptr;  // holds a counted cache reference
  // Both are snapshots from StartReload. Commit compares them again to notice that the entry or
  // the image's content changed while the destination was loading.
  uint64_t id = 0, stamp = 0;
  Str name;
  int level = 0;
  ~Pending() {
    if (target) ImageCache().release(target);
  }
};

// The entries in address order (the pass's order) with a hash index for the
// per-draw lookups; map nodes never move, so the index points into them.
class EntryMap {
 public:
  Entry* find(const Image* image) {
    auto it = index_.find(image);
    return it == index_.end() ? nullptr : it->second;
  }
  Entry& make(const Image* image) {
    Entry& e = ordered_[image];
    index_[image] = &e;
    return e;
  }
  void erase(const Image* image) {
    // Both containers hold the same keys, so a miss in the index means there is nothing to erase
    // from the map either.
    if (!index_.erase(image)) return;
    ordered_.erase(image);
  }
  void clear() {
    index_.clear();
    ordered_.clear();
  }
  size_t size() const { return ordered_.size(); }
  auto begin() { return ordered_.begin(); }
  auto end() { return ordered_.end(); }

 private:
  std::map<const Image*, Entry> ordered_;
  std::unordered_map<const Image*, Entry*> index_;
};

struct Counters {
  uint64_t passes = 0, candidateTotal = 0, registrations = 0, commits = 0, attempts = 0, failed = 0;
  uint64_t injected = 0, abandoned = 0, standInLoads = 0, raised = 0;
  double reloadWait = 0;
};

struct Budget {
  // Read without the lock by On(), so the per-draw calls cost little while the budget is off.
  std::atomic<bool> active{false};
  bool switchesRead = false;
  TexBudgetSwitches sw;
  int failReloads = 0;
  RecursiveLock lock;
  EntryMap entries;
  std::vector<Pending*> pending;
  Memc<Image*> useImages;
  Memc<uint32_t> useFrames;
  Memc<float> useNeeds;
  double nextUpdate = 0;
  // Until usageSeen is set the planner demotes nothing, because without one reported draw every
  // image would look old.
  bool usageSeen = false, noBudgetSaid = false;
  // TexBudgetReset leaves this running, so an id taken before a reset does not match an entry made
  // after it.
  uint64_t serial = 0;
  Counters n;
  TexBudgetStatus last;
};

Budget& B() {
  static Budget* b = new Budget;  // kept for the process: images are destroyed at exit
  return *b;
}

// Describes the reload running on this thread. The pointers borrow from the Pending that
// TexBudgetReload holds, so they are valid only until it restores the previous context.
struct ReloadContext {
  const Str* name = nullptr;
  int level = 0;
  const Image* dest = nullptr;
};
thread_local ReloadContext Reload;
thread_local int StandInScope = 0;
thread_local const Image* StandInTarget = nullptr;
thread_local int StandInLevel = 0;

bool Configured(const Budget& b) { return b.sw.automatic || b.sw.budgetBytes > 0; }
// The acquire load pairs with the release store at the end of TexBudgetReset: a thread that sees
// the budget active also sees the switches read before it.
bool On() {
  Budget& b = B();
  return b.active.load(std::memory_order_acquire) && Configured(b);
}

uint64_t NextId(Budget& b) {
  if (++b.serial == 0) ++b.serial;  // 0 never names an entry
  return b.serial;
}

// The caller holds the budget lock. An entry already at the address is wiped and gets a new id,
// which cuts off any reload started for the old one.
Entry& MakeEntry(Budget& b, const Image* image, uint32_t last_use) {
  Entry& e = b.entries.make(image);
  e = Entry();
  e.id = NextId(b);
  e.lastUse = last_use;
  b.n.registrations++;
  return e;
}

// Clamps at frame 0 instead of wrapping: at frame 1000, 256 frames back is 744, and at frame 100
// it is 0. A loaded but undrawn image so starts out old, open to the first demotion pass and too
// old to be promoted.
uint32_t FrameBack(uint32_t frames) { return Time.frame > frames ? Time.frame - frames : 0; }

// The id must match as well as the address, since an image destroyed during a reload can be
// followed by another at the same address.
Entry* Find(Budget& b, const Image* image, uint64_t id) {
  Entry* e = b.entries.find(image);
  return e && e->id == id ? e : nullptr;
}

// Outside the budget lock: releasing a cache reference takes the cache's lock.
void ClearPending(Budget& b) {
  std::vector<Pending*> list;
  // Swapping first leaves the shared list empty before any destructor runs.
  list.swap(b.pending);
  for (Pending* p : list) delete p;  // cancels their streams, releases their references
}

}  // namespace

ImageBudgetHooks ImageBudget{
    [](const Image& image, const Str& name, const ImageHeader& header) {
      int a = TexBudgetReloadReduction(name);
      return a + TexBudgetStandIn(image, name, header, a);
    },
    [](Image& image, const Str&, bool ok) { TexBudgetLoaded(image, ok); },
};

// --- Life ---
void TexBudgetReset() {
  Budget& b = B();
  if (TexBudgetGpu.residencyReset) TexBudgetGpu.residencyReset(0);
  // Turned off before the state is torn down, so tracking calls that arrive meanwhile return
  // early. It goes on again only after the switches, counters and usage arrays are ready.
  b.active.store(false, std::memory_order_release);
  ClearPending(b);
  {
    RecursiveLockGuard guard(b.lock);
    b.entries.clear();
  }
  Reload = ReloadContext();
  if (!b.switchesRead) {
    b.sw = TexBudgetReadSwitches(EnvGet);
    b.switchesRead = true;
  }
  b.n = Counters();
  b.last = TexBudgetStatus();
  b.nextUpdate = Time.frame_time + Interval;
  b.failReloads = TexBudgetFailReloads(EnvGet);
  b.useImages.clear();
  b.useFrames.clear();
  b.useNeeds.clear();
  b.usageSeen = false;
  // OV_TEX_BUDGET=0 turns automatic mode off and leaves zero bytes, so the budget stays off even
  // when OV_TEX_BUDGET2 is set.
  if (!Configured(b)) return;
  b.active.store(true, std::memory_order_release);
  if (TexBudgetGpu.residencyReset) TexBudgetGpu.residencyReset(1);
}

void TexBudgetShut() {
  Budget& b = B();
  if (TexBudgetGpu.residencyReset) TexBudgetGpu.residencyReset(0);
  // The exchange makes a repeated shutdown stop after the array cleanup. The last status is kept,
  // so TexBudgetStatistics still answers afterwards.
  bool was = b.active.exchange(false);
  b.useImages.del();
  b.useFrames.del();
  b.useNeeds.del();
  if (!was) return;
  ClearPending(b);
  {
    RecursiveLockGuard guard(b.lock);
    b.entries.clear();
  }
  Reload = ReloadContext();
  b.failReloads = 0;
}

// --- Tracking ---
void TexBudgetRegister(const Image* image) {
  if (!image || !On()) return;
  Budget& b = B();
  RecursiveLockGuard guard(b.lock);
  // An existing entry is left alone, so registering an image again does not make a recently drawn
  // one look old.
  if (!b.entries.find(image)) MakeEntry(b, image, FrameBack(256));
}

void TexBudgetTouch(const Image* image) {
  if (!image || !On()) return;
  Budget& b = B();
  RecursiveLockGuard guard(b.lock);
  if (Entry* e = b.entries.find(image)) e->lastUse = Time.frame;
  else MakeEntry(b, image, Time.frame);
}

void TexBudgetUnregister(const Image* image) {
  if (!On()) return;
  Budget& b = B();
  RecursiveLockGuard guard(b.lock);
  b.entries.erase(image);
}

// --- Stand-ins and what loads ask ---
int TexBudgetReloadReduction(const Str& name) {
  if (!Reload.name || !On()) return 0;
  return Compare(Reload.name->text(), name.text()) == 0 ? Reload.level : 0;
}

bool TexBudgetIsReloadTarget(const Image* image) { return image && Reload.dest == image && On(); }

int* TexBudgetStandInScope() { return &StandInScope; }

int TexBudgetStandIn(const Image& image, const Str& name, const ImageHeader& h, int a) {
  Budget& b = B();
  int S = b.sw.standIn;
  if (S <= 0 || StandInScope <= 0 || !On() || !name.length() || !IsHW(h.mode) || Reload.name) return 0;
  int mips = h.mips > 0 ? h.mips : TotalMipMaps(h.x, h.y, h.z);
  int largest = h.x > h.y ? (h.x > h.z ? h.x : h.z) : (h.y > h.z ? h.y : h.z);
  // Avoids a shift by the width of int or more; the resulting 0 then fails the size test below.
  int e = a >= 31 ? 0 : largest >> a;
  if (e <= S) return 0;
  int k = 1;
  while (k < 6 && (e >> k) > S) k++;
  if (a + k >= mips) k--;  // at least one mip stays
  if (k <= 0 || !ImageCache().contains(&image)) return 0;
  // Left for TexBudgetLoaded on the same thread, which records the level once the load has
  // succeeded.
  StandInTarget = &image;
  StandInLevel = k;
  return k;
}

// Takes the note left by TexBudgetStandIn and clears it even when the load failed, so it cannot be
// applied to a later load. The recorded level is what lets the pass see that the image is short of
// its wanted level and promote it.
void TexBudgetLoaded(Image& image, bool ok) {
  if (StandInTarget != &image) return;
  StandInTarget = nullptr;
  int k = StandInLevel;
  StandInLevel = 0;
  if (!ok || k <= 0 || !On()) return;
  Budget& b = B();
  RecursiveLockGuard guard(b.lock);
  Entry* found = b.entries.find(&image);
  Entry& e = found ? *found : MakeEntry(b, &image, FrameBack(256));
  e.level = uint8_t(k);
  e.failures = e.reloading = 0;
  e.retryAt = 0;
  b.n.standInLoads++;
}

// --- Reloads, commits and failures ---
namespace {

// Counts the failure even if the entry is gone or has another id; only a matching entry gets the
// backoff. Clearing reloading makes the image a candidate again once retryAt has passed.
void ReloadFailed(const Image* image, uint64_t id, bool injected, const char* reason) {
  Budget& b = B();
  b.n.failed++;
  if (injected) b.n.injected++;
  RecursiveLockGuard guard(b.lock);
  Entry* e = Find(b, image, id);
  if (!e) return;
  // Stops at 255, since wrapping to 0 would drop the retry delay.
  if (e->failures < 255) e->failures++;
  e->reloading = 0;
  e->retryAt = Time.frame_time + TexBudgetRetryDelay(e->failures);
  if (b.sw.debug >= 2)
    LogLine(Str(TexBudgetFailureLine(injected ? "injected" : reason, e->failures, e->retryAt).c_str()));
}

// Puts a finished destination into the cache image, or gives up if anything changed since
// StartReload. The list lock is held from the membership test to the swap, so the answer cannot go
// stale in between. The caller still owns and deletes the Pending.
bool Commit(Pending& p) {
  Budget& b = B();
  Cache<Image>& cache = ImageCache();
  cache.lockList();
  // The name is compared too, so pixels loaded from one file do not end up in an image cached
  // under another name.
  bool member = cache.contains(p.target) && Compare(cache.name(p.target).text(), p.name.text()) == 0;
  if (!member) {
    {
      RecursiveLockGuard guard(b.lock);
      if (Entry* e = Find(b, p.target, p.id)) {
        e->reloading = 0;
        // No retry could succeed without cache membership, so the entry leaves the candidates for
        // good. This counts as abandoned but not as failed, while the races below count as both.
        e->unmanageable = 1;
      }
    }
    cache.unlockList();
    b.n.abandoned++;
    return false;
  }
  // A live stream or a changed stamp means something else wrote to the image after the reload
  // began; swapping now would throw that newer content away.
  const char* race = ImageStreamFlags(*p.target) ? "live-stream-race" : p.target->stamp() != p.stamp ? "content-race" : nullptr;
  if (!race) {
    RecursiveLockGuard guard(b.lock);
    Entry* e = Find(b, p.target, p.id);
    if (e && e->reloading && !e->unmanageable) {
      // Swapping contents keeps the cache image at its address, so pointers held to it stay valid.
      p.target->swap(p.dest);  // the old image goes with the pending reload
      e->level = uint8_t(p.level);
      e->failures = e->reloading = 0;
      e->retryAt = 0;
      p.target->bumpStamp();
      b.n.commits++;
      cache.unlockList();
      return true;
    }
    // Reached when the entry was removed, was registered anew under another id, or is no longer
    // marked as reloading.
    race = "registration-race";
  }
  ReloadFailed(p.target, p.id, false, race);
  cache.unlockList();
  b.n.abandoned++;
  return false;
}

// Under the cache's list lock: a pending reload of the cache image, or null.
Pending* StartReload(Budget& b, Image* image, uint64_t id, int level) {
  Cache<Image>& cache = ImageCache();
  if (!cache.contains(image)) {
    RecursiveLockGuard guard(b.lock);
    if (Entry* e = Find(b, image, id)) e->unmanageable = 1;
    return nullptr;
  }
  const Str& name = cache.name(image);
  if (!name.length()) return nullptr;
  RecursiveLockGuard guard(b.lock);
  Entry* e = Find(b, image, id);
  if (!e || e->unmanageable || e->reloading || ImageStreamFlags(*image)) return nullptr;
  // The list lock is already held here. The reference keeps the target in existence while its
  // replacement streams, possibly over several passes; the Pending's destructor gives it back.
  cache.addRefUnlocked(image);
  auto* p = new Pending;
  p->target = image;
  p->id = id;
  p->stamp = image->stamp();
  p->name = name;
  p->level = level;
  e->reloading = 1;
  b.n.attempts++;
  return p;
}

}  // namespace

// Loads the file into a separate image and swaps it in only on success, so the visible image keeps
// its old content through a failure. The id comes from the caller's snapshot and is checked again
// under the locks.
bool TexBudgetReload(Image* image, uint64_t id, int level) {
  Budget& b = B();
  if (b.pending.size() > MaxPending || !On()) return false;
  Cache<Image>& cache = ImageCache();
  cache.lockList();
  Pending* p = StartReload(b, image, id, level);
  cache.unlockList();
  if (!p) return false;
  // Injected after StartReload, so the forced failure passes through the same attempt count,
  // reloading flag and backoff as a real one.
  if (b.failReloads > 0) {
    b.failReloads--;
    ReloadFailed(image, id, true, "injected");
    delete p;
    return false;
  }
  ReloadContext saved = Reload;
  // The load finds its level through this context, by way of TexBudgetReloadReduction; the saved
  // one is put back afterwards so nested use unwinds correctly.
  Reload = ReloadContext{&p->name, level, &p->dest};
  double t0 = Time.currentTime();
  bool ok = p->dest.load(p->name);
  b.n.reloadWait += Time.currentTime() - t0;
  Reload = saved;
  if (ok && (ImageStreamFlags(p->dest) & IMAGE_STREAM_QUEUED)) {
    // The entry's reloading flag stays set until FinishPending settles the stream, which keeps the
    // image from being picked twice.
    b.pending.push_back(p);  // finished by a later pass
    return true;
  }
  bool committed = false;
  if (ok && !(ImageStreamFlags(p->dest) & IMAGE_STREAM_MISSING)) committed = Commit(*p);
  else ReloadFailed(image, id, false, "load");
  delete p;
  return committed;
}

// --- The pass ---
bool TexBudgetDue() { return On() && Time.frame_time >= B().nextUpdate; }

namespace {

void FinishPending(Budget& b) {
  // Walks backwards so that erasing an element does not shift those still to be visited.
  for (size_t i = b.pending.size(); i-- > 0;) {
    Pending* p = b.pending[i];
    if (ImageStreamFlags(p->dest) & IMAGE_STREAM_QUEUED) continue;
    if (ImageStreamFlags(p->dest) & IMAGE_STREAM_MISSING) ReloadFailed(p->target, p->id, false, "load");
    else Commit(*p);
    b.pending.erase(b.pending.begin() + ptrdiff_t(i));
    delete p;
  }
}

void CollectUsage(Budget& b) {
  if (!TexBudgetGpu.residencyCollect) return;
  TexBudgetGpu.residencyCollect(b.useImages, b.useFrames, b.useNeeds);
  RecursiveLockGuard guard(b.lock);
  for (int i = 0; i < b.useImages.elms(); i++) {
    Entry* e = b.entries.find(b.useImages[i]);
    if (!e) continue;
    e->lastUse = b.useFrames[i];
    // A report without a need keeps the last known one instead of making the image want its top
    // level.
    if (b.useNeeds[i] > 0) e->need = b.useNeeds[i];
  }
  if (b.useImages.elms()) b.usageSeen = true;
}

struct Candidates {
  std::vector<TexBudgetCandidate> c;
  std::vector<const Image*> images;
  std::vector<uint64_t> ids;
  uint64_t g = 0;
};

// In ascending image address, so ties go to the lowest address.
Candidates MakeCandidates(Budget& b, uint32_t frame, double now) {
  Candidates out;
  RecursiveLockGuard guard(b.lock);
  out.c.reserve(b.entries.size());
  out.images.reserve(b.entries.size());
  out.ids.reserve(b.entries.size());
  for (auto& [image, e] : b.entries) {
    // Skipped images are missing from the total g as well, so in automatic mode their memory
    // counts as belonging to others.
    if (e.unmanageable || ImageStreamFlags(*image)) continue;
    TexBudgetCandidate x;
    x.bytes = image->gpuMemUsage();
    // The unsigned subtraction stays right when the frame counter wraps: frame 5 with last use
    // 0xFFFFFFFE gives age 7.
    x.age = int32_t(frame - e.lastUse);
    x.level = e.level;
    x.wanted = uint8_t(TexBudgetWantedLevel(image->w(), image->h(), e.level, e.need, b.sw.needBias));
    // An image that is reloading or backing off cannot be picked, but its bytes still count toward
    // the total.
    x.eligible = !e.reloading && now >= e.retryAt;
    x.need = e.need;
    out.c.push_back(x);
    out.images.push_back(image);
    out.ids.push_back(e.id);
    out.g += x.bytes;
  }
  b.n.candidateTotal += out.c.size();
  return out;
}

void WriteStatus(Budget& b, const Candidates& cs, uint64_t g, uint64_t bytes, uint64_t A, uint64_t R,
                 uint32_t frame) {
  TexBudgetStatus& s = b.last;
  s = TexBudgetStatus();
  s.frame = frame;
  {
    RecursiveLockGuard guard(b.lock);
    s.tracked = b.entries.size();
    for (auto& [image, e] : b.entries) s.demoted += e.level > 0;
  }
  s.bindless = TexBudgetGpu.bindlessCount ? TexBudgetGpu.bindlessCount() : 0;
  s.candidates = cs.c.size();
  s.services = b.n.passes;
  s.candidateTotal = b.n.candidateTotal;
  s.registrations = b.n.registrations;
  s.commits = b.n.commits;
  s.attempts = b.n.attempts;
  s.failed = b.n.failed;
  s.injected = b.n.injected;
  s.abandoned = b.n.abandoned;
  s.pending = b.pending.size();
  s.g = g;
  s.b = bytes;
  // Counts images drawn within the last 32 frames that are loaded coarser than they want.
  for (const TexBudgetCandidate& x : cs.c) s.shortCount += x.wanted < x.level && x.age < 32;
  s.standIns = b.sw.standIn > 0;
  s.standInLoads = b.n.standInLoads;
  s.raised = b.n.raised;
  s.reloadWaitMs = b.n.reloadWait * 1000;
  s.allocated = A;
  s.recommended = R;
  // Level 1 logs every eighth pass, about once a second at the shortest interval; level 2 logs
  // each pass.
  int every = b.sw.debug >= 2 ? 1 : 8;
  if (b.sw.debug >= 1 && b.n.passes % every == 0) LogLine(Str(TexBudgetStatusLine(s).c_str()));
}

}  // namespace

void TexBudgetUpdate() {
  Budget& b = B();
  double now = Time.frame_time;
  if (!On() || now < b.nextUpdate) return;
  // Counted from now and not from the previous due time, so a long stall is followed by one pass
  // and not a burst.
  b.nextUpdate = now + Interval;
  b.n.passes++;
  uint32_t frame = Time.frame;

  // The order matters: finishing reloads first updates levels and flags, and collecting usage next
  // updates ages and needs, so the candidates are built from current values.
  FinishPending(b);
  CollectUsage(b);
  Candidates cs = MakeCandidates(b, frame, now);

  uint64_t A = 0, R = 0;
  if (b.sw.automatic) TexBudgetMemoryInfo(A, R);
  uint64_t bytes = TexBudgetBytes(b.sw, A, R, cs.g, frame);
  // Returning here leaves the previous status in place, though finished streams have already been
  // committed.
  if (bytes == 0) {
    if (b.sw.debug >= 1 && !b.noBudgetSaid) LogLine(Str(TexBudgetNoBudgetLine(frame).c_str()));
    b.noBudgetSaid = true;
    return;
  }
  // Runs without the budget lock, because each reload takes the cache's list lock first and
  // holding the budget's here would reverse the lock order.
  TexBudgetPassResult r = TexBudgetPlan(cs.c, cs.g, bytes, b.usageSeen, b.sw.standIn > 0, [&](size_t i, int level) {
    return TexBudgetReload(const_cast<Image*>(cs.images[i]), cs.ids[i], level);
  });
  b.n.raised += uint64_t(r.raised);
  WriteStatus(b, cs, r.g, bytes, A, R, frame);
}

// --- For programs and tests ---
void TexBudgetRereadSwitches() { B().switchesRead = false; }

// Works while the budget is off too, when the map is empty after a shutdown; out is untouched if
// the image has no entry.
bool TexBudgetEntryOf(const Image* image, TexBudgetEntryInfo& out) {
  Budget& b = B();
  RecursiveLockGuard guard(b.lock);
  const Entry* found = b.entries.find(image);
  if (!found) return false;
  const Entry& e = *found;
  out = TexBudgetEntryInfo{e.id, e.lastUse, e.level, e.unmanageable, e.failures, e.reloading, e.need, e.retryAt};
  return true;
}

int TexBudgetPendingReloads() { return int(B().pending.size()); }

TexBudgetStatus TexBudgetStatistics() { return B().last; }

}  // namespace OV
