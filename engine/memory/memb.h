// Memb: an array kept in equal blocks of a power-of-two number of elements.
// Growth adds blocks and never moves an element, so pointers to elements stay
// valid for their life. Element i is in block i >> shift at slot i & mask.
//
// Map: _Memb (blocks, size, access, bulk copies, raw I/O) | Memb<T>
#pragma once
#include <cstdint>

#include "engine/base/relocatable.h"
#include "engine/memory/class_func.h"
#include "engine/memory/raw_io.h"

namespace OV {

class _Memb {
 public:
  _Memb(uint32_t elm_size, uint32_t block_elms, ElmCtor ctor = nullptr, ElmDtor dtor = nullptr);
  ~_Memb() { del(); }
  _Memb(const _Memb&) = delete;
  _Memb& operator=(const _Memb&) = delete;

  // Destroys everything and starts again with a new element class.
  void replaceClass(uint32_t elm_size, uint32_t block_elms, ElmCtor ctor = nullptr, ElmDtor dtor = nullptr);

  int elms() const { return count_; }
  uint32_t elmSize() const { return elm_size_; }
  uint32_t blockElms() const { return block_elms_; }
  int blocks() const { return blocks_; }

  void* operator[](int i) const {
    return static_cast<char*>(table_[uint32_t(i) >> shift_]) + uint64_t(uint32_t(i) & (block_elms_ - 1)) * elm_size_;
  }
  int indexOf(const void* elm) const;  // -1 for null or outside the live elements

  void reserve(int64_t n);
  void setNum(int n);
  int addNum(int64_t n);  // returns the old count
  void removeLast();

  void copyTo(void* dest) const;
  void copyFrom(const void* src);  // null zero-fills
  void clear();
  void clearKeepFirst();
  void del();

  template <typename FILE> bool readRaw(FILE& f);

 protected:
  void destroyRange(int from, int to);
  // Visits the live elements block by block: fn(block bytes, element count).
  template <typename FN> void forBlocks(FN fn) const {
    for (int done = 0, b = 0; done < count_; b++) {
      int n = count_ - done < int(block_elms_) ? count_ - done : int(block_elms_);
      fn(table_[b], n);
      done += n;
    }
  }

  int32_t count_ = 0;
  uint32_t elm_size_ = 0;
  uint32_t block_elms_ = 1;
  int32_t blocks_ = 0;
  uint32_t shift_ = 0;
  void** table_ = nullptr;
  ElmCtor ctor_ = nullptr;
  ElmDtor dtor_ = nullptr;
};

template <typename T>
class Memb : public _Memb {
 public:
  explicit Memb(int block_elms = 32) : _Memb(sizeof(T), uint32_t(block_elms), ClassFunc<T>::Ctor(), ClassFunc<T>::Dtor()) {}

  T& operator[](int i) const { return *static_cast<T*>(_Memb::operator[](i)); }
  T& first() const { return (*this)[0]; }
  T& last() const { return (*this)[count_ - 1]; }
  T& New() { return (*this)[addNum(1)]; }
  T& add(const T& v) { T& e = New(); e = v; return e; }
  int indexOf(const T* elm) const { return _Memb::indexOf(elm); }
};

template <typename FILE> bool _Memb::readRaw(FILE& f) {
  uint32_t n = 0;
  f.getVarUInt(n);
  setNum(int32_t(n) < 0 ? 0 : int32_t(n));
  bool ok = true;
  forBlocks([&](void* block, int elms) { ok = ok && detail::GetRaw(f, block, int64_t(elms) * elm_size_); });
  if (ok && f.ok) return true;
  clear();  // the blocks stay for the next use
  return false;
}

// The container holds only pointers to its blocks, never into itself.
template <typename T> struct Relocatable<Memb<T>> : std::true_type {};

}  // namespace OV
