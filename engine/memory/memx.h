// Memx: slots on top of a Memb, with a list of the live elements in a chosen
// order (the valid list) and a stack of freed slots for reuse. Elements are
// created and removed in any order and never move.
//
// Each slot holds the element's bytes and then a 32-bit trailer: the element's
// valid index while it lives, or its free-list position + 2^31 once freed, so
// a live trailer is >= 0 and a free one negative. The slot index (absolute
// index) of an element never changes while it lives.
//
// Map: _Memx (creation, removal, lookup, order, bulk, raw I/O) | Memx<T>
#pragma once
#include <cstdint>

#include "engine/memory/memb.h"
#include "engine/memory/memc.h"

namespace OV {

class _Memx {
 public:
  // align 0 picks 8 for elements of 8 bytes or more, else 4; typed fronts pass alignof.
  _Memx(uint32_t elm_size, uint32_t block_elms, ElmCtor ctor = nullptr, ElmDtor dtor = nullptr, uint32_t align = 0);
  ~_Memx() { del(); }
  _Memx(const _Memx&) = delete;
  _Memx& operator=(const _Memx&) = delete;

  void replaceClass(uint32_t elm_size, uint32_t block_elms, ElmCtor ctor, ElmDtor dtor, uint32_t align = 0);

  int elms() const { return valid_.elms(); }
  uint32_t elmSize() const { return elm_size_; }
  int absElms() const { return slots_.elms(); }     // slots ever used, live or free
  uint32_t validCapacity() const { return valid_.capacity(); }
  uint32_t blockElms() const { return slots_.blockElms(); }

  void* operator[](int i) const { return slots_[validSlot(i)]; }  // no range check
  void* absElm(int slot) const { return slots_[slot]; }

  void* New();
  void* NewAt(int i);
  void remove(int i, bool keep_order = false);
  void removeByAddress(const void* elm, bool keep_order = false);
  void removeLast() { remove(elms() - 1, false); }
  void setNum(int n);

  int indexOf(const void* elm) const;  // valid index, -1 unless a live element of this container
  int slotOf(int i) const;
  int indexOfSlot(int slot) const;

  void swapElms(int i, int j);
  void moveElmDown(int i, int j);
  void sort(CompareFunc compare);
  bool binarySearch(const void* value, int& index, CompareFunc compare) const;

  void copyFrom(const void* src);  // contiguous element bytes in valid order; null zero-fills
  void clear();
  void del();

  template <typename FILE> bool readRaw(FILE& f);

 protected:
  int validSlot(int i) const { return int(static_cast<const uint32_t*>(valid_.data())[i]); }
  int32_t& trailer(int slot) const {
    return *reinterpret_cast<int32_t*>(static_cast<char*>(slots_[slot]) + trailer_offset_);
  }
  void setValid(int i, int slot) {
    static_cast<uint32_t*>(valid_.data())[i] = uint32_t(slot);
    trailer(slot) = i;
  }

  _Memb slots_;
  _Memc valid_;
  _Memc free_;
  ElmCtor ctor_ = nullptr;
  ElmDtor dtor_ = nullptr;
  uint32_t elm_size_ = 0;
  uint32_t trailer_offset_ = 0;
};

template <typename T>
class Memx : public _Memx {
 public:
  explicit Memx(int block_elms = 32)
      : _Memx(sizeof(T), uint32_t(block_elms), ClassFunc<T>::Ctor(), ClassFunc<T>::Dtor(), alignof(T)) {}

  T& operator[](int i) const { return *static_cast<T*>(_Memx::operator[](i)); }
  T& absElm(int slot) const { return *static_cast<T*>(_Memx::absElm(slot)); }
  T& first() const { return (*this)[0]; }
  T& last() const { return (*this)[elms() - 1]; }
  T& New() { return *static_cast<T*>(_Memx::New()); }
  T& NewAt(int i) { return *static_cast<T*>(_Memx::NewAt(i)); }
  int indexOf(const T* elm) const { return _Memx::indexOf(elm); }
  void removeData(const T* elm, bool keep_order = false) { removeByAddress(elm, keep_order); }
};

template <typename FILE> bool _Memx::readRaw(FILE& f) {
  uint32_t n = 0;
  f.getVarUInt(n);
  setNum(int32_t(n) < 0 ? 0 : int32_t(n));
  bool ok = true;
  for (int i = 0; ok && i < elms(); i++) ok = f.get((*this)[i], int(elm_size_));
  if (ok && f.ok) return true;
  clear();
  return false;
}

}  // namespace OV
