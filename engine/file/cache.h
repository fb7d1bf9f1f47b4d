// Cache<T>: the typed resource cache by name. A caller asks for a name and gets
// the one live object of that name, loaded through the type's loader the first
// time; counted references keep it, and it is destroyed when the last goes,
// unless removals are held or its removal check refuses, in which case it waits
// in the removal queue. _Cache is the untyped core (elements of any size);
// Cache<T> fixes the type, its loader and its element class.
//
// Lock order across the engine: a cache's load lock, then cache locks (in the
// nesting order of loads), then the display lock. Every operation that takes a
// cache's locks first steps out of the display lock (display_lock.h).
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/memory/class_func.h"
#include "engine/memory/memc.h"
#include "engine/memory/memx.h"
#include "engine/misc/atomic.h"
#include "engine/misc/lock.h"
#include "engine/misc/uid.h"

namespace OV {

// What follows every element's T object.
struct CacheElmHeader {
  enum : uint32_t {
    LOADING = 1,    // its loader is running
    PERMANENT = 2,  // handed out without a reference: never destroyed by counting
    QUEUED = 4,     // stands in the removal queue
  };
  Str name;  // relative to DataPath
  uint32_t flags = 0;
  int32_t refs = 0;
};

class _Cache {
 public:
  using Loader = bool (*)(void* data, const Str& name);
  using UserLoader = bool (*)(void* data, const Str& name, void* user);
  using RemovalCheck = bool (*)(void* data);

  _Cache(const char* name, int block_elms);
  ~_Cache();
  _Cache(const _Cache&) = delete;
  _Cache& operator=(const _Cache&) = delete;

  void setLoader(UserLoader loader, void* user);
  void setRemovalCheck(RemovalCheck check);  // under lock()

  // --- Finding and loading (a null or empty name gives null without locking) ---
  void* get(const char16_t* name, const char16_t* path, bool counted);
  void* require(const char16_t* name, const char16_t* path, bool counted);  // fatal on a failed load
  void* get(const UID& id, const char16_t* path, bool counted);
  void* require(const UID& id, const char16_t* path, bool counted);

  // --- Elements ---
  bool contains(const void* data);
  const Str& name(const void* data);
  const char16_t* name(const void* data, const char16_t* path);
  UID id(const void* data);
  void addRef(const void* data);
  void addRefUnlocked(const void* data);  // caller holds the cache lock and knows data is an element
  void reassign(const void* data, const void* old);
  void release(const void* data);

  // --- Iterating: valid while the lock is held ---
  void lock();  // with unlocked loads also waits until no other thread loads here
  void unlock();
  void lockList();  // the cache lock alone
  void unlockList();
  int elms() const { return AtomicLoad(elms_); }
  void* elm(int i) const { return order_[i]; }

  // --- Removals ---
  void pauseRemovals();
  void resumeRemovals();
  void processRemovals();
  int removalHolds() const;
  int queued() const { return queue_.elms(); }

  void del();
  const char* cacheName() const { return name_; }

 protected:
  using ElmFunc = void (*)(void* elm);
  void setup(uint32_t data_size, uint32_t data_align, ElmFunc elm_new, ElmFunc elm_del, Loader loader);

 private:
  CacheElmHeader& header(const void* data) const {
    return *reinterpret_cast<CacheElmHeader*>(static_cast<char*>(const_cast<void*>(data)) + header_offset_);
  }
  bool isElm(const void* data) const;
  void* find(const char16_t* name, const char16_t* path) const;
  void* findExact(const char16_t* name) const;
  int lowerBound(const char16_t* name) const;
  void insertOrdered(void* data);
  void removeOrdered(void* data);
  void take(void* data, bool counted);  // a found element handed out
  void* createAndLoad(const char16_t* name, const char16_t* path, bool counted);
  bool callLoader(void* data);
  void* waitAndLoad(const char16_t* name, const char16_t* path, bool counted);
  void releaseLocked(const void* data);
  void queue(void* data);
  void unqueue(void* data);
  void destroy(void* data);
  int loadsOnThisThread() const;
  bool loadingOnThisThread(const void* data) const;

  uint8_t display_levels_ = 0;  // released by the thread that first took the cache lock
  int32_t elms_ = 0;
  int32_t header_offset_ = 0;
  int32_t holds_ = 0;  // changed atomically
  const char* name_;
  void** order_ = nullptr;  // by name; its capacity follows the container's valid list
  uint32_t order_capacity_ = 0;
  _Memx elements_;
  Memc<void*> queue_;
  RecursiveLock lock_;
  RecursiveLock load_lock_;
  int32_t loads_ = 0;  // elements now flagged loading
  Loader loader_ = nullptr;
  UserLoader user_loader_ = nullptr;
  void* user_ = nullptr;
  RemovalCheck removal_check_ = nullptr;
  ElmFunc elm_del_ = nullptr;
};

template <typename T>
class Cache : public _Cache {
 public:
  explicit Cache(const char* name, int block_elms = 64) : _Cache(name, block_elms) {
    setup(sizeof(T), alignof(T), &ElmNew, &ElmDel, &ClassFunc<T>::LoadName);
  }

  T* get(const char16_t* name, const char16_t* path = nullptr, bool counted = true) {
    return static_cast<T*>(_Cache::get(name, path, counted));
  }
  T* require(const char16_t* name, const char16_t* path = nullptr, bool counted = true) {
    return static_cast<T*>(_Cache::require(name, path, counted));
  }
  T* get(const UID& id, const char16_t* path = nullptr, bool counted = true) {
    return static_cast<T*>(_Cache::get(id, path, counted));
  }
  T* require(const UID& id, const char16_t* path = nullptr, bool counted = true) {
    return static_cast<T*>(_Cache::require(id, path, counted));
  }
  T* elm(int i) const { return static_cast<T*>(_Cache::elm(i)); }

 private:
  static constexpr uint32_t HeaderOffset() {
    constexpr uint32_t a = alignof(CacheElmHeader);
    return (uint32_t(sizeof(T)) + a - 1) & ~(a - 1);
  }
  static void ElmNew(void* elm) {
    new (elm) T;
    new (static_cast<char*>(elm) + HeaderOffset()) CacheElmHeader;
  }
  static void ElmDel(void* elm) {
    reinterpret_cast<CacheElmHeader*>(static_cast<char*>(elm) + HeaderOffset())->~CacheElmHeader();
    static_cast<T*>(elm)->~T();
  }
};

// The per-frame removal step over the caches that queue, in their fixed order.
void UpdateCaches();
// OV_CACHE_UNLOCKED_LOADS, read once: loads run with their cache lock released.
bool CacheUnlockedLoads();
// Replaces the switch's value from now on (-1 reads the environment again);
// for programs and tests that choose the mode themselves.
void SetCacheUnlockedLoads(int state);

extern RecursiveLock CacheRemovalLock;

}  // namespace OV
