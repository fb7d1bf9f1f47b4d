// Memc: the growable contiguous array. The untyped core `_Memc` keeps the
// element size and the element callbacks as data; `Memc<T>` is a thin typed
// front. Capacity grows to powers of two; elements are relocated by copying
// their bytes, never by copy or move constructors, so element types must
// survive a byte-wise move.
//
// Map: _Memc (size, growth, insertion, removal, order, raw I/O) | Memc<T>
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/base/relocatable.h"
#include "engine/memory/class_func.h"
#include "engine/memory/raw_io.h"

namespace OV {

using CompareFunc = int (*)(const void* a, const void* b);
using CompareUserFunc = int (*)(const void* a, const void* b, void* user);

class _Memc {
 public:
  explicit _Memc(uint32_t elm_size = 0, ElmCtor ctor = nullptr, ElmDtor dtor = nullptr)
      : elm_size_(elm_size), ctor_(ctor), dtor_(dtor) {}
  ~_Memc() { del(); }
  _Memc(const _Memc&) = delete;
  _Memc& operator=(const _Memc&) = delete;

  // Destroys everything and sets a new element class (abstract element types
  // get their real size and callbacks this way before first use).
  void replaceClass(uint32_t elm_size, ElmCtor ctor, ElmDtor dtor);

  // --- Size ---
  int elms() const { return count_; }
  uint32_t elmSize() const { return elm_size_; }
  uint32_t capacity() const { return capacity_; }  // up to 2^31, hence unsigned
  void* data() const { return data_; }
  void* elm(int i) const { return static_cast<char*>(data_) + int64_t(i) * elm_size_; }

  void reserve(int64_t n);
  void setNum(int n);
  void setNumDiscard(int n);
  int addNum(int64_t n);  // returns the old count, the index of the first new element
  // addNum(1) returning the new element's address. Appending with room left
  // is the hot path of the engine's queues and lists, so it stays inline.
  void* addOne() {
    if (uint32_t(count_) < capacity_) {
      void* e = elm(count_++);
      if (ctor_) ctor_(e);
      return e;
    }
    return elm(addNum(1));  // grows the block: the address is taken after the move
  }

  // --- Insertion and removal ---
  void* NewAt(int i);
  void removeLast() {
    if (count_ <= 0) return;
    if (dtor_) dtor_(elm(count_ - 1));
    count_--;
  }
  // Without keep order the last element's bytes fill the hole: constant time.
  void remove(int i, bool keep_order = false) {
    if (i < 0 || i >= count_) return;
    if (keep_order) {
      removeKeepOrder(i);
      return;
    }
    if (dtor_) dtor_(elm(i));
    int last = --count_;
    if (i < last) std::memcpy(elm(i), elm(last), elm_size_);
  }
  void removeRange(int i, int n, bool keep_order = false);
  void removeByAddress(const void* elm, bool keep_order = false);
  int indexOf(const void* elm) const;  // -1 when not inside the elements

  // --- Order ---
  void swapElms(int i, int j);
  void moveElmDown(int elm, int new_index, void* temp);
  void sort(CompareFunc compare);
  void sort(void* user, CompareUserFunc compare);
  bool binarySearch(const void* value, int& index, CompareFunc compare) const;

  // --- Bulk ---
  void copyFrom(const void* src);  // count x element size bytes; null zero-fills
  void clear();
  void del();

  // --- Raw element bytes in files: var-uint count (readRaw) or 32-bit count ---
  template <typename FILE> bool readRaw(FILE& f);
  template <typename FILE> bool readRaw32(FILE& f);
  template <typename FILE> bool writeRaw32(FILE& f) const;

 protected:
  [[noreturn]] static void ZeroSizeExit();
  void destroyRange(int from, int to);  // elements [from, to), last first
  void removeKeepOrder(int i);
  bool finishRead(bool ok);

  int32_t count_ = 0;
  uint32_t elm_size_ = 0;
  uint32_t capacity_ = 0;
  void* data_ = nullptr;
  ElmCtor ctor_ = nullptr;
  ElmDtor dtor_ = nullptr;
};

template <typename T>
class Memc : public _Memc {
 public:
  Memc() : _Memc(sizeof(T), ClassFunc<T>::Ctor(), ClassFunc<T>::Dtor()) {}

  T* data() const { return static_cast<T*>(data_); }
  T& operator[](int i) const { return data()[i]; }
  T& first() const { return data()[0]; }
  T& last() const { return data()[count_ - 1]; }
  T* begin() const { return data(); }
  T* end() const { return data() + count_; }

  // The typed fast path: the element class of a Memc<T> is T's, so the
  // address is computed with sizeof(T) and trivially constructible types
  // skip the (null) constructor callback without testing it.
  T& New() {
    if (uint32_t(count_) < capacity_) {
      T* e = data() + count_++;
      if constexpr (!std::is_trivially_default_constructible_v<T>) ctor_(e);
      return *e;
    }
    return *static_cast<T*>(addOne());
  }
  T& NewAt(int i) { return *static_cast<T*>(_Memc::NewAt(i)); }
  // v may be an element of this container, which growth would move.
  T& add(const T& v) {
    if (uint32_t(count_) < capacity_) {  // no growth, so v stays where it is
      T& e = New();
      e = v;
      return e;
    }
    int vi = indexOf(&v);
    T& e = New();
    e = vi >= 0 ? (*this)[vi] : v;
    return e;
  }
  // Without keep order the last element's bytes fill the hole, copied here
  // with the constant size of T.
  void remove(int i, bool keep_order = false) {
    if (keep_order || i < 0 || i >= count_) {
      _Memc::remove(i, keep_order);
      return;
    }
    T* d = data();
    if constexpr (!std::is_trivially_destructible_v<T>) dtor_(d + i);
    int last = --count_;
    if (i < last) std::memcpy(static_cast<void*>(d + i), static_cast<const void*>(d + last), sizeof(T));
  }
  int indexOf(const T* elm) const { return _Memc::indexOf(elm); }
  void removeData(const T* elm, bool keep_order = false) { removeByAddress(elm, keep_order); }
  bool has(const T& v) const {
    for (const T& e : *this)
      if (e == v) return true;
    return false;
  }
};

template <typename FILE> bool _Memc::readRaw(FILE& f) {
  uint32_t n = 0;
  f.getVarUInt(n);
  setNum(int32_t(n) < 0 ? 0 : int32_t(n));
  return finishRead(detail::GetRaw(f, data_, int64_t(count_) * elm_size_) && f.ok);
}
template <typename FILE> bool _Memc::readRaw32(FILE& f) {
  int32_t n = 0;
  f.get(&n, 4);
  setNum(n < 0 ? 0 : n);
  return finishRead(detail::GetRaw(f, data_, int64_t(count_) * elm_size_) && f.ok);
}
template <typename FILE> bool _Memc::writeRaw32(FILE& f) const {
  int32_t n = count_;
  f.put(&n, 4);
  detail::PutRaw(f, data_, int64_t(count_) * elm_size_);
  return f.ok;
}

// The container holds only pointers to its blocks, never into itself.
template <typename T> struct Relocatable<Memc<T>> : std::true_type {};

}  // namespace OV
