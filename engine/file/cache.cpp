// The resource cache core: lookups in the sorted array, creation and loading,
// the two load modes (loads under the cache lock, or with it released under a
// per-cache load lock), references, the removal queue and UpdateCaches.
//
// Map: process state | display-lock and lock helpers | lookup | loading |
//      get and require | elements | locking | releasing and removals | UpdateCaches
#include "engine/file/cache.h"

#include <cstdlib>

#include "engine/base/alloc.h"
#include "engine/base/env.h"
#include "engine/base/exit.h"
#include "engine/base/number_text.h"
#include "engine/base/text.h"
#include "engine/file/display_lock.h"
#include "engine/file/file_system.h"
#include "engine/file/log.h"
#include "engine/misc/atomic.h"
#include "engine/misc/path.h"
#include "engine/misc/time.h"

namespace OV {

RecursiveLock CacheRemovalLock;

namespace {

// --- Process state ---

int UnlockedLoads = -1;  // -1 not read yet, 0 off, 1 on

// The loads this thread runs with unlocked loads on, innermost last.
constexpr int MaxNestedLoads = 64;
struct CacheLoadStack {
  uint32_t count = 0;
  struct {
    _Cache* cache;
    void* elm;
  } entries[MaxNestedLoads];
};
thread_local CacheLoadStack LoadStack;

// The caches UpdateCaches works off, in its order; a cache of one of these
// names takes its slot when constructed.
constexpr const char* UpdateOrder[] = {
    "Environment", "Object",     "Mesh",       "PhysBody", "Water Material", "Material", "Gui Skin",
    "Panel",       "Panel Image", "Text Style", "Font",     "ImageAtlas",     "Image",
};
constexpr int UpdateCount = int(sizeof(UpdateOrder) / sizeof(UpdateOrder[0]));
_Cache* UpdateSlots[UpdateCount] = {};

int UpdateSlot(const char* name) {
  for (int i = 0; i < UpdateCount; i++)
    if (Compare(name, UpdateOrder[i], true) == 0) return i;
  return -1;
}

// --- Lock helpers ---

int ReleaseAll(RecursiveLock& lock) {
  int levels = 0;
  while (lock.heldByCaller()) {
    lock.unlock();
    levels++;
  }
  return levels;
}

void TakeAgain(RecursiveLock& lock, int levels) {
  for (int i = 0; i < levels; i++) lock.lock();
}

}  // namespace

bool CacheUnlockedLoads() {
  int state = __atomic_load_n(&UnlockedLoads, __ATOMIC_ACQUIRE);
  if (state >= 0) return state;
  const char* v = EnvGet("OV_CACHE_UNLOCKED_LOADS");
  state = v && TextToInt(v) != 0;
  __atomic_store_n(&UnlockedLoads, state, __ATOMIC_RELEASE);
  return state;
}

void SetCacheUnlockedLoads(int state) { __atomic_store_n(&UnlockedLoads, state < 0 ? -1 : int(state != 0), __ATOMIC_RELEASE); }

// --- Construction ---

_Cache::_Cache(const char* name, int block_elms)
    : name_(name), elements_(sizeof(CacheElmHeader), uint32_t(block_elms > 0 ? block_elms : 1)) {
  int slot = UpdateSlot(name);
  if (slot >= 0 && !UpdateSlots[slot]) UpdateSlots[slot] = this;
}

_Cache::~_Cache() {
  del();
  for (_Cache*& slot : UpdateSlots)
    if (slot == this) slot = nullptr;
}

void _Cache::setup(uint32_t data_size, uint32_t data_align, ElmFunc elm_new, ElmFunc elm_del, Loader loader) {
  lock();
  del();
  constexpr uint32_t a = alignof(CacheElmHeader);
  header_offset_ = int32_t((data_size + a - 1) & ~(a - 1));
  // Elements are destroyed by the cache itself, before their slot is given
  // back, so a destructor that releases further elements never runs inside
  // the container's own bookkeeping.
  elements_.replaceClass(uint32_t(header_offset_) + sizeof(CacheElmHeader), elements_.blockElms(), elm_new, nullptr,
                         data_align > a ? data_align : a);
  elm_del_ = elm_del;
  loader_ = loader;
  user_loader_ = nullptr;
  user_ = nullptr;
  unlock();
}

void _Cache::setLoader(UserLoader loader, void* user) {
  user_loader_ = loader;
  user_ = user;
}

void _Cache::setRemovalCheck(RemovalCheck check) { removal_check_ = check; }

// --- Lookup (cache lock held) ---

bool _Cache::isElm(const void* data) const { return data && elements_.indexOf(data) >= 0; }

int _Cache::lowerBound(const char16_t* name) const {
  int lo = 0, hi = elms_;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (PathCompare(header(order_[mid]).name.text(), name, false) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

void* _Cache::findExact(const char16_t* name) const {
  int i = lowerBound(name);
  if (i < elms_ && PathCompare(header(order_[i]).name.text(), name, false) == 0) return order_[i];
  return nullptr;
}

void* _Cache::find(const char16_t* name, const char16_t* path) const {
  const Str& data_path = DataPath();
  if (path && *path && !IsAbsolutePath(name)) {
    const char16_t* rel = data_path.is() ? PathAfterPrefix(path, data_path.text()) : path;
    if (rel && *rel) {
      char16_t joined[PathBufferLength];
      JoinPath(joined, rel, name, PathBufferLength);
      if (void* e = findExact(joined)) return e;
    }
  }
  if (void* e = findExact(name)) return e;
  if (data_path.is()) {
    const char16_t* below = PathBelowFolder(name, data_path.text());
    if (below && *below) return findExact(below);
  }
  return nullptr;
}

void _Cache::insertOrdered(void* data) {
  int i = lowerBound(header(data).name.text());
  Copy(order_ + i + 1, order_ + i, int64_t(elms_ - i) * int64_t(sizeof(void*)));
  order_[i] = data;
  AtomicIncrement(elms_);  // read without the lock by the reference calls
}

void _Cache::removeOrdered(void* data) {
  int i = lowerBound(header(data).name.text());
  for (; i < elms_ && order_[i] != data; i++) {}
  if (i >= elms_) {
    // Not at its name's place (its name changed between tries): search all.
    for (i = 0; i < elms_ && order_[i] != data; i++) {}
    if (i >= elms_) return;
  }
  Copy(order_ + i, order_ + i + 1, int64_t(elms_ - i - 1) * int64_t(sizeof(void*)));
  AtomicDecrement(elms_);
}

void _Cache::take(void* data, bool counted) {
  CacheElmHeader& h = header(data);
  if (counted) h.refs++;
  else h.flags |= CacheElmHeader::PERMANENT;
}

int _Cache::loadsOnThisThread() const {
  int n = 0;
  for (uint32_t i = 0; i < LoadStack.count; i++) n += LoadStack.entries[i].cache == this;
  return n;
}

bool _Cache::loadingOnThisThread(const void* data) const {
  for (uint32_t i = 0; i < LoadStack.count; i++)
    if (LoadStack.entries[i].cache == this && LoadStack.entries[i].elm == data) return true;
  return false;
}

// --- Loading ---

bool _Cache::callLoader(void* data) {
  const Str& name = header(data).name;
  auto run = [&]() { return user_loader_ ? user_loader_(data, name, user_) : loader_ && loader_(data, name); };
  if (!CacheUnlockedLoads()) return run();

  CacheLoadStack& stack = LoadStack;
  if (stack.count >= uint32_t(MaxNestedLoads))
    Exit(Str("Cache \"") + name_ + "\": loads nested too deep, at \"" + name + "\"");
  stack.entries[stack.count++] = {this, data};
  uint8_t saved = display_levels_;
  display_levels_ = 0;
  int levels = ReleaseAll(lock_);
  bool loaded = run();
  TakeAgain(lock_, levels);
  display_levels_ = saved;
  stack.count--;
  return loaded;
}

void* _Cache::createAndLoad(const char16_t* name, const char16_t* path, bool counted) {
  void* data = elements_.New();
  CacheElmHeader& h = header(data);
  h.flags = counted ? 0u : uint32_t(CacheElmHeader::PERMANENT);
  h.refs = counted ? 1 : 0;
  if (elements_.validCapacity() > order_capacity_) {
    uint32_t capacity = elements_.validCapacity();
    Realloc(order_, int64_t(capacity) * int64_t(sizeof(void*)), int64_t(order_capacity_) * int64_t(sizeof(void*)));
    order_capacity_ = capacity;
  }

  const Str& data_path = DataPath();
  const char16_t* plain = data_path.is() ? PathAfterPrefix(name, data_path.text()) : name;
  if (!plain) plain = name;
  h.flags |= CacheElmHeader::LOADING;
  loads_++;

  bool loaded = false;
  if (path && *path) {
    const char16_t* rel = data_path.is() ? PathAfterPrefix(path, data_path.text()) : path;
    if (rel && *rel) {
      char16_t joined[PathBufferLength];
      JoinPath(joined, rel, plain, PathBufferLength);
      h.name = joined;
      insertOrdered(data);
      loaded = callLoader(data);
      if (!loaded) removeOrdered(data);
    }
  }
  if (!loaded) {
    h.name = plain;
    insertOrdered(data);
    loaded = callLoader(data);
  }
  h.flags &= ~CacheElmHeader::LOADING;
  loads_--;
  if (loaded) return data;
  removeOrdered(data);
  destroy(data);
  return nullptr;
}

void* _Cache::waitAndLoad(const char16_t* name, const char16_t* path, bool counted) {
  // The display-lock field belongs to the thread holding the cache lock: only
  // a holder saves it, and clears it before letting the cache lock go, so the
  // next thread to take the lock never gives back levels it did not release.
  const bool held = lock_.heldByCaller();
  uint8_t saved = held ? display_levels_ : 0;
  if (held) display_levels_ = 0;
  int cache_levels = ReleaseAll(lock_);
  int load_levels = ReleaseAll(load_lock_);
  // Waiting here while holding the load lock of the cache whose loader asked
  // would let two threads wait for each other's load locks.
  _Cache* outer = nullptr;
  int outer_levels = 0;
  if (LoadStack.count && LoadStack.entries[LoadStack.count - 1].cache != this) {
    outer = LoadStack.entries[LoadStack.count - 1].cache;
    outer_levels = ReleaseAll(outer->load_lock_);
  }

  load_lock_.lock();
  lock_.lock();
  void* result = nullptr;
  for (;;) {
    void* e = find(name, path);
    if (!e) {
      result = createAndLoad(name, path, counted);
      break;
    }
    if (!(header(e).flags & CacheElmHeader::LOADING)) {
      take(e, counted);
      result = e;
      break;
    }
    if (loadingOnThisThread(e)) break;
    // Loading on another thread that stepped out of this load lock to wait
    // for an inner cache.
    lock_.unlock();
    load_lock_.unlock();
    TimeClass::sleep(1);
    load_lock_.lock();
    lock_.lock();
  }
  lock_.unlock();
  load_lock_.unlock();

  if (outer) TakeAgain(outer->load_lock_, outer_levels);
  TakeAgain(load_lock_, load_levels);
  TakeAgain(lock_, cache_levels);
  if (held) display_levels_ = saved;
  return result;
}

// --- get and require ---

void* _Cache::get(const char16_t* name, const char16_t* path, bool counted) {
  if (!name || !*name) return nullptr;
  int display = StepOutOfDisplayLock();
  void* result = nullptr;
  lock_.lock();
  void* e = find(name, path);
  if (!CacheUnlockedLoads()) {
    if (!e) result = createAndLoad(name, path, counted);
    else if (!(header(e).flags & CacheElmHeader::LOADING)) take(e, counted), result = e;
    lock_.unlock();
  } else {
    bool wait = false;
    if (!e) wait = true;
    else if (!(header(e).flags & CacheElmHeader::LOADING)) take(e, counted), result = e;
    else wait = !loadingOnThisThread(e);
    lock_.unlock();
    if (wait) result = waitAndLoad(name, path, counted);
  }
  StepIntoDisplayLock(display);
  return result;
}

void* _Cache::require(const char16_t* name, const char16_t* path, bool counted) {
  void* data = get(name, path, counted);
  if (data || !name || !*name) return data;
  LogLine(Str("Can't load.."));
  bool polish = ExitConfig.language == 21;
  Str message = polish ? Str(u"Nie można wczytać \"") + name + "\""
                       : Str("Can't load ") + name_ + " \"" + name + "\"";
  if (path && *path) message = message + '\n' + (polish ? u"Dodatkowa ścieżka \"" : u"Additional path \"") + path + "\"";
  LogLine(message);
  Exit(message);
}

void* _Cache::get(const UID& id, const char16_t* path, bool counted) {
  if (!id.valid()) return nullptr;
  char16_t text[UID::TextLength + 1];
  return get(id.toText(text), path, counted);
}

void* _Cache::require(const UID& id, const char16_t* path, bool counted) {
  if (!id.valid()) return nullptr;
  char16_t text[UID::TextLength + 1];
  return require(id.toText(text), path, counted);
}

// --- Elements ---

bool _Cache::contains(const void* data) {
  int display = StepOutOfDisplayLock();
  lock_.lock();
  bool is = isElm(data);
  lock_.unlock();
  StepIntoDisplayLock(display);
  return is;
}

const Str& _Cache::name(const void* data) {
  int display = StepOutOfDisplayLock();
  lock_.lock();
  const Str* result = &EmptyStr;
  if (isElm(data) && !(header(data).flags & CacheElmHeader::LOADING)) result = &header(data).name;
  lock_.unlock();
  StepIntoDisplayLock(display);
  return *result;
}

const char16_t* _Cache::name(const void* data, const char16_t* path) {
  int display = StepOutOfDisplayLock();
  lock_.lock();
  const char16_t* result = nullptr;
  if (isElm(data) && !(header(data).flags & CacheElmHeader::LOADING)) {
    result = header(data).name.text();
    const Str& data_path = DataPath();
    const char16_t* rel = path && data_path.is() ? PathAfterPrefix(path, data_path.text()) : path;
    if (rel && *rel) result = PathAfterPrefix(result, rel);
  }
  lock_.unlock();
  StepIntoDisplayLock(display);
  return result;
}

UID _Cache::id(const void* data) {
  int display = StepOutOfDisplayLock();
  lock_.lock();
  UID id;
  if (isElm(data)) {
    PathBuffer buffer;
    if (!id.parseText(GetBase(header(data).name.text(), false, buffer))) id.zero();
  }
  lock_.unlock();
  StepIntoDisplayLock(display);
  return id;
}

void _Cache::addRef(const void* data) {
  if (!AtomicLoad(elms_)) return;  // nothing to look up, without taking the lock
  int display = StepOutOfDisplayLock();
  lock_.lock();
  if (isElm(data)) header(data).refs++;
  lock_.unlock();
  StepIntoDisplayLock(display);
}

void _Cache::addRefUnlocked(const void* data) { header(data).refs++; }

void _Cache::reassign(const void* data, const void* old) {
  if (!AtomicLoad(elms_)) return;  // nothing to look up, without taking the lock
  int display = StepOutOfDisplayLock();
  lock_.lock();
  if (isElm(data)) header(data).refs++;
  releaseLocked(old);
  lock_.unlock();
  StepIntoDisplayLock(display);
}

void _Cache::release(const void* data) {
  if (!AtomicLoad(elms_)) return;  // nothing to look up, without taking the lock
  int display = StepOutOfDisplayLock();
  lock_.lock();
  releaseLocked(data);
  lock_.unlock();
  StepIntoDisplayLock(display);
}

// --- Locking ---

void _Cache::lockList() {
  if (lock_.heldByCaller()) {
    lock_.lock();
    return;
  }
  int display = StepOutOfDisplayLock();
  lock_.lock();
  if (display % 256) display_levels_ = uint8_t(display);
}

void _Cache::unlockList() {
  uint8_t saved = display_levels_;
  display_levels_ = 0;
  lock_.unlock();
  if (lock_.heldByCaller()) display_levels_ = saved;
  else StepIntoDisplayLock(saved);
}

void _Cache::lock() {
  lockList();
  if (!CacheUnlockedLoads()) return;
  // The load lock comes before the cache lock.
  if (load_lock_.heldByCaller()) {
    load_lock_.lock();
  } else {
    uint8_t saved = display_levels_;
    display_levels_ = 0;  // the cache lock is let go: see waitAndLoad
    int levels = ReleaseAll(lock_);
    load_lock_.lock();
    TakeAgain(lock_, levels);
    display_levels_ = saved;
  }
  while (loads_ > loadsOnThisThread()) {
    uint8_t saved = display_levels_;
    display_levels_ = 0;
    int cache_levels = ReleaseAll(lock_);
    int load_levels = ReleaseAll(load_lock_);
    TimeClass::sleep(1);
    TakeAgain(load_lock_, load_levels);
    TakeAgain(lock_, cache_levels);
    display_levels_ = saved;
  }
}

void _Cache::unlock() {
  if (CacheUnlockedLoads()) load_lock_.unlock();
  unlockList();
}

// --- Releasing and removals ---

void _Cache::queue(void* data) {
  CacheElmHeader& h = header(data);
  if (h.flags & CacheElmHeader::QUEUED) return;
  h.flags |= CacheElmHeader::QUEUED;
  queue_.add(data);
}

void _Cache::unqueue(void* data) {
  for (int i = queue_.elms() - 1; i >= 0; i--) {
    if (queue_[i] != data) continue;
    queue_.remove(i, false);
    break;
  }
  header(data).flags &= ~CacheElmHeader::QUEUED;
}

void _Cache::destroy(void* data) {
  // Destroyed first, then its slot freed: the destructor may release (and so
  // destroy) further elements of this cache.
  if (elm_del_) elm_del_(data);
  elements_.removeByAddress(data, false);
}

void _Cache::releaseLocked(const void* data) {
  if (!isElm(data)) return;
  void* e = const_cast<void*>(data);
  CacheElmHeader& h = header(e);
  if (--h.refs != 0) return;
  if (h.flags & CacheElmHeader::PERMANENT) return;
  if (removalHolds() > 0 || (removal_check_ && !removal_check_(e))) {
    queue(e);
    return;
  }
  if (h.flags & CacheElmHeader::QUEUED) unqueue(e);
  removeOrdered(e);
  destroy(e);
}

int _Cache::removalHolds() const { return __atomic_load_n(&holds_, __ATOMIC_ACQUIRE); }

void _Cache::pauseRemovals() { AtomicIncrement(holds_); }

void _Cache::resumeRemovals() {
  if (AtomicDecrement(holds_) == 1 && queue_.elms() && removalHolds() == 0) processRemovals();
}

void _Cache::processRemovals() {
  if (!queue_.elms()) return;
  int display = StepOutOfDisplayLock();
  CacheRemovalLock.lock();
  lock_.lock();
  for (int i = queue_.elms() - 1; i >= 0;) {
    void* e = queue_[i];
    if (removal_check_ && !removal_check_(e)) {
      i--;
      continue;
    }
    queue_.remove(i, false);
    CacheElmHeader& h = header(e);
    if (h.refs > 0 || (h.flags & CacheElmHeader::PERMANENT)) {
      h.flags &= ~CacheElmHeader::QUEUED;
    } else {
      removeOrdered(e);
      destroy(e);
    }
    // Destructors may have shrunk the queue.
    i = i - 1 < queue_.elms() - 1 ? i - 1 : queue_.elms() - 1;
  }
  lock_.unlock();
  CacheRemovalLock.unlock();
  StepIntoDisplayLock(display);
}

void _Cache::del() {
  lock();
  // No elements first: releases from the destructors below return at once.
  int n = AtomicExchange(elms_, 0);
  for (int i = 0; i < n; i++)
    if (elm_del_) elm_del_(order_[i]);
  elements_.clear();
  queue_.clear();
  Free(order_);
  order_capacity_ = 0;
  unlock();
}

// --- UpdateCaches ---

void UpdateCaches() {
  for (_Cache* cache : UpdateSlots)
    if (cache && cache->queued() && cache->removalHolds() == 0) cache->processRemovals();
}

}  // namespace OV
