// Streamed texture loads: the hand-off from the loader, the "OV.StreamLoad"
// thread and its per-request work, the swaps of the frame, waiting, cancelling
// and shutting down, and the "[TexLoad]" log.
//
// Locks: the request list's, the current load's and the finished list's, each
// its own, nested (where they are) in that order: the thread takes a request
// and records it as current, then later publishes under the current-load lock;
// moving an image's loads takes all three. Cancelling and shutting down take
// them one after another. The display lock comes before all of them.
//
// Map: state | hand-off | the thread | applying | waiting | cancelling and
//      shutting down | load log
#include "engine/image/image_stream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/base/env.h"
#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/file/display_lock.h"
#include "engine/file/log.h"
#include "engine/image/image.h"
#include "engine/image/image_data.h"
#include "engine/image/tex_budget.h"
#include "engine/memory/memc.h"
#include "engine/misc/semaphore.h"
#include "engine/misc/thread.h"
#include "engine/misc/thread_event.h"
#include "engine/misc/thread_safe_memc.h"

namespace OV {

// --- State ---
namespace {

// Loads a texture in two steps: StreamImageLoad creates the image from its smaller mips and queues
// the rest, and a background thread reads the larger ones into a complete replacement. Finish puts
// that replacement on the finished list, and ApplyStreamSets later swaps it into the target.
// IMAGE_STREAM_QUEUED means the outcome is still awaited, IMAGE_STREAM_MISSING that the larger
// mips are absent. Requests refer to images by address, so an image that moves or goes away while
// queued needs SwapImageStreams or CancelImageStream.
struct StreamSet {
  Image* target;
  Image replacement;
};

struct Streams {
  ThreadSafeMemc<StreamLoad*> requests;
  ThreadSafeMemc<StreamSet*> finished;
  std::atomic<int> finishedCount{0};
  // The thread reads it between mips without the lock, as an early exit; the
  // decision to publish is taken under the lock.
  std::atomic<Image*> current{nullptr};
  StreamLoad* inflight = nullptr;  // the request being worked on, under currentLock
  RecursiveLock currentLock;
  ThreadEvent requestEvent{true};
  Semaphore finish;
  std::atomic<int> waiters{0};
  std::atomic<bool> hold{false};
  std::atomic<bool> working{false};
  Thread thread;
};

Streams& S() {
  static Streams* s = new Streams;  // kept for the process: images may be destroyed at exit
  return *s;
}

uint8_t Flags(const Image& image) { return ImageStreamFlags(image); }
void SetFlags(Image& image, uint8_t v) { std::atomic_ref<uint8_t>(image.flags).store(v); }

// Halves a size m times but not below 1: Shr(5, 1) is 2 and Shr(1, 3) is 1. Large m skips the
// shift, which is undefined from 32 on.
int Shr(int v, int m) { return m >= 31 ? 1 : (v >> m) < 1 ? 1 : v >> m; }

// Offsets of mips count-1 .. 0 of an image of padded size (w, h, d), smallest first; the total.
uint64_t MipOffsets(int w, int h, int d, int count, int type, int faces, uint64_t* at) {
  uint64_t total = 0;
  for (int m = count - 1; m >= 0; m--) {
    at[m] = total;
    total += StoredMipBytes(w, h, d, m, type, faces);
  }
  return total;
}

void WakeWaiters() {
  int n = S().waiters.load();
  if (n > 0) S().finish.increase(n);
}

// A cancel clears the current load; only the thread sets it.
bool StillCurrent() { return S().current.load() != nullptr; }

bool StreamLoadThread(Thread& thread);

}  // namespace

uint8_t ImageStreamFlags(const Image& image) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(image.flags)).load();
}

// --- Hand-off ---
bool StreamImageLoad(ImageLoader& l, VecI full, int full_mips, int device, int faces_dest, bool direct, int skip,
                     int taken, int loaded) {
  auto* r = new StreamLoad;
  r->header = l.header;
  r->facesFile = l.facesFile;
  r->W = l.W;
  r->H = l.H;
  r->dataStart = l.dataStart;
  memcpy(r->offset, l.offset, sizeof(r->offset));
  r->device = uint8_t(device);
  r->mode = l.header.mode;
  r->storedType = l.header.type;
  r->direct = direct;
  r->facesDest = faces_dest;
  r->skip = skip;
  r->taken = taken;
  r->loaded = loaded;
  // With full 1024x1024, taken 11 and loaded 8, three mips are deferred and the reduced image is
  // 128x128, whose 8 mips end at 1x1. loadRest indexes mip deferred - 1, so taken must exceed
  // loaded.
  r->deferred = taken - loaded;
  r->fullMips = full_mips;
  r->full = full;
  r->reduced = VecI(Shr(full.x, r->deferred), Shr(full.y, r->deferred), Shr(full.z, r->deferred));

  int Wf = PaddedWidth(full.x, full.y, 0, device), Hf = PaddedHeight(full.x, full.y, 0, device);
  int Wr = PaddedWidth(r->reduced.x, r->reduced.y, 0, device), Hr = PaddedHeight(r->reduced.x, r->reduced.y, 0, device);
  uint64_t at_full[32], at_reduced[32];
  uint64_t full_bytes = MipOffsets(Wf, Hf, full.z, taken, device, faces_dest, at_full);
  uint64_t reduced_bytes = MipOffsets(Wr, Hr, r->reduced.z, loaded, device, faces_dest, at_reduced);
  // One buffer serves both layouts: the reduced mips are read into it now, and loadRest completes
  // the full chain in it later. The size must fit the int that setNum is given.
  uint64_t need = full_bytes > reduced_bytes ? full_bytes : reduced_bytes;
  if (need >= (uint64_t(1) << 31)) {
    delete r;
    return false;
  }
  r->buffer.setNum(int(need));

  int64_t start = l.f.pos();
  const void* mip_data[32] = {};
  // The file stores the smallest mip first, and mip m of the reduced image is stored mip skip +
  // deferred + m.
  for (int m = loaded - 1; m >= 0; m--) {
    uint8_t* out = r->buffer.data() + at_reduced[m];
    if (!l.readMip(skip + r->deferred + m, device, TypeLayout(Wr, Hr, r->reduced.z, m, device), faces_dest, out)) {
      delete r;
      l.f.pos(start);
      return false;
    }
    mip_data[m] = out;
  }
  Image& image = l.image;
  if (!image.createEx(r->reduced.x, r->reduced.y, r->reduced.z, device, l.header.mode, loaded, 1, mip_data)) {
    delete r;
    l.f.pos(start);
    l.f.ok = 1;
    return false;
  }
  image.setType(l.header.type);
  // The image describes the full picture from now on; its texture is the reduced one until the swap.
  image.size = full;
  image.hwSize = VecI(Wf, Hf, full.z);
  image.mips = uint8_t(full_mips);
  image.setPartial();
  // Set before the request is queued: set afterwards, the flags could overwrite a result the
  // thread had already reported, and a waiter would sleep on.
  SetFlags(image, IMAGE_STREAM_QUEUED | IMAGE_STREAM_MISSING);
  r->target = &image;
  r->file.swap(l.f);

  Streams& s = S();
  {
    RecursiveLockGuard guard(s.requests.lock());
    s.requests.add(r);
    // Created on first use, under the list's lock, so that two loads cannot both create it.
    if (!s.thread.created()) s.thread.create(StreamLoadThread, nullptr, 0, false, "OV.StreamLoad");
  }
  s.requestEvent.signal();
  return true;
}

// --- The thread ---
StreamLoad::Result StreamLoad::loadRest(Image& out, bool (*stillWanted)()) {
  int Wf = PaddedWidth(full.x, full.y, 0, device), Hf = PaddedHeight(full.x, full.y, 0, device);
  int Wr = PaddedWidth(reduced.x, reduced.y, 0, device), Hr = PaddedHeight(reduced.x, reduced.y, 0, device);
  uint64_t at[32], at_reduced[32];
  uint64_t total = MipOffsets(Wf, Hf, full.z, taken, device, facesDest, at);
  MipOffsets(Wr, Hr, reduced.z, loaded, device, facesDest, at_reduced);

  // The loaded mips move from the reduced image's layout to the full one's.
  bool same = true;
  // Both layouts begin with the smallest mip, so when padding and row layout agree the loaded mips
  // already lie in the right place and nothing has to move.
  for (int m = 0; m < loaded && same; m++)
    same = at_reduced[m] == at[deferred + m] &&
           TypeLayout(Wr, Hr, reduced.z, m, device) == TypeLayout(Wf, Hf, full.z, deferred + m, device);
  if (!same) {
    // Old and new places can overlap, hence the copy. Zeroing the buffer keeps bytes of the old
    // layout out of any gaps in the new one.
    Mems<uint8_t> temp;
    temp.setNum(buffer.elms());
    memcpy(temp.data(), buffer.data(), size_t(buffer.elms()));
    memset(buffer.data(), 0, size_t(buffer.elms()));
    for (int m = 0; m < loaded; m++)
      CopyImageDataFaces(temp.data() + at_reduced[m], TypeLayout(Wr, Hr, reduced.z, m, device),
                         buffer.data() + at[deferred + m], TypeLayout(Wf, Hf, full.z, deferred + m, device),
                         facesDest);
  }

  // The deferred mips, stored smallest first right after the loaded ones.
  if (!file.pos(dataStart + int64_t(offset[skip + deferred - 1]))) return Failed;
  bool one_read = direct;
  for (int m = 0; m < deferred && one_read; m++)
    one_read = TypeLayout(W, H, header.z, skip + m, header.type) == TypeLayout(Wf, Hf, full.z, m, device);
  if (one_read) {
    // Mip deferred - 1 is the smallest deferred one, so the bytes from its offset to the end are
    // the deferred mips in file order. The int cast holds because StreamImageLoad refuses buffers
    // of 2^31 bytes or more.
    uint64_t bytes = total - at[deferred - 1];
    if (!file.get(buffer.data() + at[deferred - 1], int(bytes))) return Failed;
  } else {
    Image unused;
    ImageLoader reader(unused, file, header, nullptr, false);
    reader.facesFile = facesFile;
    reader.W = W;
    reader.H = H;
    for (int m = deferred - 1; m >= 0; m--) {
      if (!stillWanted()) return Cancelled;
      if (!reader.readMip(skip + m, device, TypeLayout(Wf, Hf, full.z, m, device), facesDest, buffer.data() + at[m]))
        return Failed;
    }
  }
  if (!stillWanted()) return Cancelled;

  const void* mip_data[32] = {};
  for (int m = 0; m < taken; m++) mip_data[m] = buffer.data() + at[m];
  if (!out.createEx(full.x, full.y, full.z, device, mode, fullMips, 1, mip_data)) return Failed;
  out.setType(storedType);
  // Mips beyond those taken from the file are built from the last supplied one, number taken - 1.
  if (taken < out.mips) out.updateMipMaps(FILTER_BEST, IC_CONVERT_GAMMA, taken - 1);
  return Done;
}

namespace {

void Finish(StreamLoad& r, StreamLoad::Result result, Image& full) {
  Streams& s = S();
  RecursiveLockGuard guard(s.currentLock);
  // CancelImageStream clears current, and SwapImageStreams changes current and the request's
  // target together, both under this lock. Equality therefore means the load is still wanted and
  // the target may be written to; after a cancel the image may be gone, so it is left alone.
  if (s.current.load() != r.target || result == StreamLoad::Cancelled) return;
  if (result == StreamLoad::Done) {
    auto* set = new StreamSet{r.target, Image()};
    set->replacement.swapRecords(full);
    RecursiveLockGuard finished(s.finished.lock());
    s.finished.add(set);
    // The target stays queued until ApplyStreamSets swaps it. The count is stored before
    // WakeWaiters reads the number of waiters, while waitStream registers itself before it reads
    // the count, so at least one side sees the other.
    s.finishedCount.store(s.finished.elms());
  } else {
    SetFlags(*r.target, IMAGE_STREAM_MISSING);  // keeps its reduced content
  }
  WakeWaiters();
}

bool StreamLoadThread(Thread& thread) {
  Streams& s = S();
  s.requestEvent.wait();
  while (!thread.stopRequested()) {
    StreamLoad* r;
    {
      RecursiveLockGuard guard(s.requests.lock());
      if (!s.requests.elms() || s.hold.load()) break;
      r = s.requests.last();  // the newest first
      s.requests.removeLast();
      // Taken while the request list is still locked, so cancelling or moving an image finds the
      // request either in the list or as the current load, with no gap between.
      RecursiveLockGuard current(s.currentLock);
      s.current.store(r->target);
      s.inflight = r;
      s.working.store(true);
    }
    Image full;
    StreamLoad::Result result = r->loadRest(full, StillCurrent);
    Finish(*r, result, full);
    {
      // inflight has to be null before the request is deleted, because SwapImageStreams writes
      // through it under this lock.
      RecursiveLockGuard guard(s.currentLock);
      s.current.store(nullptr);
      s.inflight = nullptr;
    }
    delete r;
    s.working.store(false);
  }
  return !thread.stopRequested();
}

}  // namespace

// --- Applying ---
void ApplyStreamSets() {
  TexBudgetUpdate();
  Streams& s = S();
  if (s.finishedCount.load() == 0) return;
  RecursiveLockGuard guard(s.finished.lock());
  for (int i = s.finished.elms() - 1; i >= 0; i--) {
    StreamSet* set = s.finished[i];
    // The target receives the full records and the replacement is left with the reduced ones,
    // deleted below. Both get their flags cleared; with flags at 0, CancelImageStream returns at
    // once for either image.
    set->target->swapRecords(set->replacement);
    set->target->bumpStamp();
    SetFlags(*set->target, 0);
    SetFlags(set->replacement, 0);
  }
  for (StreamSet* set : s.finished) delete set;  // the old reduced images and their textures
  s.finished.clear();
  s.finishedCount.store(0);
}

void UpdateImageStreams() {
  if (S().finishedCount.load() == 0 && !TexBudgetDue()) return;
  if (!DisplayLock) return ApplyStreamSets();
  RecursiveLockGuard guard(*DisplayLock);
  ApplyStreamSets();
}

int ImageStreamsQueued() {
  RecursiveLockGuard guard(S().requests.lock());
  return S().requests.elms();
}

int ImageStreamsFinished() { return S().finishedCount.load(); }

bool ImageStreamsBusy() { return S().working.load(); }

void ImageStreamsHold(bool hold) {
  S().hold.store(hold);
  // A held thread leaves its loop with requests still queued, so lifting the hold has to wake it.
  // A load already under way is not stopped by a hold.
  if (!hold) S().requestEvent.signal();
}

// --- Waiting ---
bool Image::waitStream() {
  if (!(Flags(*this) & IMAGE_STREAM_QUEUED)) return !(Flags(*this) & IMAGE_STREAM_MISSING);
  Streams& s = S();
  auto apply_due = [&] { return s.finishedCount.load() > 0 || TexBudgetDue(); };
  // A caller that holds the display lock does not sleep here: it applies what is ready and gets
  // false if its image is still queued or lacks its larger mips.
  if (DisplayLock && DisplayLock->heldByCaller()) {
    if (apply_due()) ApplyStreamSets();
    return !Flags(*this);
  }
  s.waiters.fetch_add(1);
  for (;;) {
    if (apply_due()) UpdateImageStreams();
    if (!(Flags(*this) & IMAGE_STREAM_QUEUED)) break;
    // A release says only that some load has ended, so the loop checks this image's own flag
    // again.
    s.finish.wait();
  }
  s.waiters.fetch_sub(1);
  return !(Flags(*this) & IMAGE_STREAM_MISSING);
}

// --- Cancelling and shutting down ---
void CancelImageStream(Image& image) {
  uint8_t f = Flags(image);
  if (!f) return;
  if (f & IMAGE_STREAM_QUEUED) {
    // The search follows the path of a request: queued, current, finished. In the opposite order a
    // request could move on into a list that had already been searched.
    Streams& s = S();
    {
      RecursiveLockGuard guard(s.requests.lock());
      for (int i = s.requests.elms() - 1; i >= 0; i--) {
        if (s.requests[i]->target != &image) continue;
        delete s.requests[i];
        s.requests.remove(i);
      }
    }
    {
      RecursiveLockGuard guard(s.currentLock);
      // The thread may still be reading; it stops at its next check, or Finish drops the result,
      // and neither touches this image.
      if (s.current.load() == &image) s.current.store(nullptr);
    }
    RecursiveLockGuard guard(s.finished.lock());
    for (int i = s.finished.elms() - 1; i >= 0; i--) {
      if (s.finished[i]->target != &image) continue;
      delete s.finished[i];
      s.finished.remove(i);
    }
    s.finishedCount.store(s.finished.elms());
  }
  SetFlags(image, 0);
}

void SwapImageStreams(Image& a, Image& b) {
  auto other = [&](Image* t) { return t == &a ? &b : t == &b ? &a : t; };
  Streams& s = S();
  // In the thread's order: requests, the current load, the finished list.
  RecursiveLockGuard requests(s.requests.lock());
  for (StreamLoad* r : s.requests) r->target = other(r->target);
  RecursiveLockGuard current(s.currentLock);
  // current and the request's target change under one lock because Finish compares the two.
  s.current.store(other(s.current.load()));
  if (s.inflight) s.inflight->target = other(s.inflight->target);
  RecursiveLockGuard finished(s.finished.lock());
  for (StreamSet* set : s.finished) set->target = other(set->target);
}

void ShutImageStreams() {
  Streams& s = S();
  s.thread.stop();
  {
    RecursiveLockGuard guard(s.requests.lock());
    // Dropping the queued flag lets waitStream leave its loop; it then returns false, since the
    // larger mips never came.
    for (StreamLoad* r : s.requests) {
      SetFlags(*r->target, IMAGE_STREAM_MISSING);
      delete r;
    }
    s.requests.clear();
  }
  {
    RecursiveLockGuard guard(s.currentLock);
    // Once current is null a load still running cannot publish, so the finished list stays empty
    // after it is cleared below.
    if (Image* target = s.current.load()) SetFlags(*target, IMAGE_STREAM_MISSING);
    s.current.store(nullptr);
  }
  {
    RecursiveLockGuard guard(s.finished.lock());
    for (StreamSet* set : s.finished) {
      SetFlags(*set->target, IMAGE_STREAM_MISSING);
      delete set;
    }
    s.finished.clear();
    s.finishedCount.store(0);
  }
  // Wakes a thread asleep on the event so that it reaches its stop check. Waiters are released
  // last, when the flags of their images no longer say queued.
  s.requestEvent.signal();
  s.thread.del();
  WakeWaiters();
}

// --- Load log ---
namespace {

struct LoadLog {
  RecursiveLock lock;
  std::atomic<int> level{-1};
  uint64_t loads = 0, decompressed = 0, converted = 0;
  uint32_t file[89] = {}, created[89] = {};
};

LoadLog& TheLog() {
  static LoadLog* log = new LoadLog;
  return *log;
}

int LogLevel() {
  LoadLog& log = TheLog();
  int v = log.level.load();
  if (v >= 0) return v;
  const char* e = EnvGet("OV_TEX_LOAD_LOG");
  // An unset, non-numeric or negative value ends up as level 0, which logs nothing.
  v = e ? atoi(e) : 0;
  if (v < 0) v = 0;
  log.level.store(v);
  return v;
}

void AddCounts(Str& line, const uint32_t* counts) {
  for (int t = 0; t < 89; t++) {
    if (!counts[t]) continue;
    line += " ";
    line += ImageTI(t).name;
    line += "=";
    line += uint64_t(counts[t]);
  }
}

void AddSize(Str& line, int x, int y, int mips, const Str* name) {
  line += " ";
  line += x;
  line += "x";
  line += y;
  line += " mips=";
  line += mips;
  line += " \"";
  if (name) line += *name;
  line += "\"";
}

}  // namespace

void TexLoadLogRestart() {
  LoadLog& log = TheLog();
  {
    RecursiveLockGuard guard(log.lock);
    log.loads = log.decompressed = log.converted = 0;
    memset(log.file, 0, sizeof(log.file));
    memset(log.created, 0, sizeof(log.created));
  }
  log.level.store(-1);
  LogLevel();  // read now
}

void TexLoadLog(int stored, int device, int x, int y, int mips, const Str* name) {
  int level = LogLevel();
  if (level < 1 || unsigned(stored) > 88 || unsigned(device) > 88) return;
  Str lines[2];
  LoadLog& log = TheLog();
  {
    RecursiveLockGuard guard(log.lock);
    log.loads++;
    log.file[stored]++;
    log.created[device]++;
    if (stored != device) {
      // Going from a compressed type to an uncompressed one counts as decompressed; every other
      // change of type counts as converted.
      bool decompress = ImageTI(stored).compressed && !ImageTI(device).compressed;
      (decompress ? log.decompressed : log.converted)++;
      // Level 1 logs the first 64 changes of type, this one included in the count; level 2 logs
      // them all.
      if (log.converted + log.decompressed <= 64 || level >= 2) {
        lines[0] = decompress ? "[TexLoad] DECOMPRESS " : "[TexLoad] convert ";
        lines[0] += ImageTI(stored).name;
        lines[0] += " -> ";
        lines[0] += ImageTI(device).name;
        AddSize(lines[0], x, y, mips, name);
      }
    } else if (level >= 2) {
      lines[0] = "[TexLoad] load ";
      lines[0] += ImageTI(stored).name;
      AddSize(lines[0], x, y, mips, name);
    }
    uint64_t n = log.loads;
    // A summary comes at loads 1, 2, 4, 8, 16, 32 and 64, where n & (n - 1) is 0, and then at
    // every multiple of 32: 96, 128 and so on.
    if (n <= 64 ? (n & (n - 1)) == 0 : n % 32 == 0) {
      lines[1] = "[TexLoad] loads=";
      lines[1] += n;
      lines[1] += " decompressed=";
      lines[1] += log.decompressed;
      lines[1] += " converted=";
      lines[1] += log.converted;
      lines[1] += " file:";
      AddCounts(lines[1], log.file);
      lines[1] += " | created:";
      AddCounts(lines[1], log.created);
    }
  }
  // The lines are built under the lock but written after its release, so slow output does not hold
  // up other loads.
  for (const Str& line : lines)
    if (line.length()) LogLine(line);
}

}  // namespace OV
