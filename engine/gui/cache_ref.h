// CacheRef: a counted reference to an element of one typed cache. A copy adds a
// reference, an assignment moves it over (Cache::reassign), clear and
// destruction give it back. The cache is named by the function that returns it,
// so the element type may be incomplete where the reference is only held.
#pragma once
#include "engine/base/str.h"
#include "engine/file/cache.h"
#include "engine/misc/uid.h"

namespace OV {

template <typename T, Cache<T>& (*CacheOf)()>
class CacheRef {
 public:
  CacheRef() = default;
  CacheRef(const CacheRef& other) : p_(other.p_) {
    if (p_) CacheOf().addRef(p_);
  }
  ~CacheRef() { clear(); }
  CacheRef& operator=(const CacheRef& other) {
    if (p_ != other.p_) {
      CacheOf().reassign(other.p_, p_);
      p_ = other.p_;
    }
    return *this;
  }

  // The named element (resolved next to path), loaded on first use; the old
  // reference goes after the new one is taken. Null when empty or unloadable.
  T* get(const Str& name, const char16_t* path) {
    T* p = name.is() ? CacheOf().get(name.text(), path, true) : nullptr;
    clear();
    p_ = p;
    return p_;
  }
  T* get(const UID& id, const char16_t* path) {
    T* p = id.valid() ? CacheOf().get(id, path, true) : nullptr;
    clear();
    p_ = p;
    return p_;
  }
  // One more reference on p (an element of the cache, or null).
  CacheRef& set(T* p) {
    if (p != p_) {
      CacheOf().reassign(p, p_);
      p_ = p;
    }
    return *this;
  }
  CacheRef& clear() {
    if (p_) CacheOf().release(p_);
    p_ = nullptr;
    return *this;
  }

  T* operator()() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace OV
