// CacheRef<T, CacheOf>: a counted reference to an element of a typed cache. A
// copy adds a reference, an assignment moves it over (Cache::reassign), clear
// and destruction give it back.
#pragma once
#include "engine/file/cache.h"

namespace OV {

template <typename T, Cache<T>& (*CacheOf)()>
class CacheRef {
 public:
  CacheRef() = default;
  CacheRef(const CacheRef& other) : data_(other.data_) {
    if (data_) CacheOf().addRef(data_);
  }
  CacheRef(CacheRef&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  ~CacheRef() { clear(); }
  CacheRef& operator=(const CacheRef& other) {
    if (data_ != other.data_) {
      CacheOf().reassign(other.data_, data_);
      data_ = other.data_;
    }
    return *this;
  }
  CacheRef& operator=(CacheRef&& other) noexcept {
    if (this != &other) {
      clear();
      data_ = other.data_;
      other.data_ = nullptr;
    }
    return *this;
  }

  // A counted reference to the named element, loaded on first use; null when it fails.
  bool get(const Str& name, const char16_t* path = nullptr) {
    return take(name.is() ? CacheOf().get(name.text(), path) : nullptr);
  }
  // The same, but a failed load ends the program (the cache's required mode);
  // an empty name or the zero UID is no error and leaves the reference null.
  bool require(const Str& name, const char16_t* path = nullptr) {
    return take(name.is() ? CacheOf().require(name.text(), path) : nullptr);
  }
  bool require(const UID& id, const char16_t* path = nullptr) { return take(CacheOf().require(id, path)); }

  // Takes over a counted reference the cache handed out, then gives back the old one.
  CacheRef& adopt(T* counted) {
    T* old = data_;
    data_ = counted;
    if (old) CacheOf().release(old);
    return *this;
  }
  // Drops the reference (nothing when null).
  CacheRef& clear() {
    if (data_) CacheOf().release(data_);
    data_ = nullptr;
    return *this;
  }

  T* operator()() const { return data_; }
  T* operator->() const { return data_; }
  T& operator*() const { return *data_; }
  explicit operator bool() const { return data_ != nullptr; }
  bool operator==(const CacheRef& other) const { return data_ == other.data_; }

 private:
  // Holds data, already counted; the old reference goes after the new one is taken.
  bool take(T* data) {
    clear();
    data_ = data;
    return data_ != nullptr;
  }

  T* data_ = nullptr;
};

}  // namespace OV
