// MemPtr<T>: a view that lets a function read and fill an array of T whatever
// container the caller keeps it in (a pointer with a count, Mems, Memc, Memt,
// Memb, Memx or Meml). Each operation is forwarded to the container; a plain
// pointer view cannot change its size. CMemPtr<T> is the read-only form.
#pragma once
#include <cstdint>

#include "engine/base/exit.h"
#include "engine/memory/memb.h"
#include "engine/memory/memc.h"
#include "engine/memory/meml.h"
#include "engine/memory/mems.h"
#include "engine/memory/memt.h"
#include "engine/memory/memx.h"

namespace OV {

// PTR means target_ is the array itself; the other modes mean it is the address of a container
// object. The switches below handle PTR in their default branch.
enum MemPtrMode : int32_t { PTR, MEMS, MEMC, MEMT, MEMB, MEMX, MEML };

// A non-owning view: it stores one untyped address and a mode, and each call switches on the mode
// to cast the address back. The viewed array or container must outlive the view.
template <typename T>
class CMemPtr {
 public:
  CMemPtr() = default;
  CMemPtr(const T* data, int count) : target_(data), mode_(PTR), count_(count) {}
  CMemPtr(const Mems<T>& c) : target_(&c), mode_(MEMS) {}
  // The cast to the untyped base comes before the address turns into void*, because memc() casts
  // it back to exactly _Memc. Storing the derived pointer would be wrong wherever the base sits at
  // another address.
  CMemPtr(const Memc<T>& c) : target_(static_cast<const _Memc*>(&c)), mode_(MEMC) {}
  CMemPtr(const _Memt<T>& c) : target_(&c), mode_(MEMT) {}
  CMemPtr(const Memb<T>& c) : target_(static_cast<const _Memb*>(&c)), mode_(MEMB) {}
  CMemPtr(const Memx<T>& c) : target_(static_cast<const _Memx*>(&c)), mode_(MEMX) {}
  CMemPtr(const Meml<T>& c) : target_(static_cast<const _Meml*>(&c)), mode_(MEML) {}

  MemPtrMode mode() const { return MemPtrMode(mode_); }

  // Container modes ask the container on each call, so a resize made elsewhere shows through the
  // view. A PTR view keeps the count it was built with.
  int count() const {
    switch (mode_) {
      case MEMS: return mems().elms();
      case MEMC: return memc().elms();
      case MEMT: return memt().elms();
      case MEMB: return memb().elms();
      case MEMX: return memx().elms();
      case MEML: return meml().elms();
      default: return count_;
    }
  }

  const T& operator[](int i) const { return *at(i); }  // no range check

  // Needs one contiguous array. The modes that cannot offer one end the program instead of
  // returning a pointer that would be valid for part of the elements.
  const T* data() const {
    switch (mode_) {
      case MEMS: return mems().data();
      case MEMC: return static_cast<const T*>(memc().data());
      case MEMT: return memt().data();
      case MEMB: Exit(u"'CMemPtr.data' does not support MEMB mode");
      case MEMX: Exit(u"'CMemPtr.data' does not support MEMX mode");
      case MEML: Exit(u"'CMemPtr.data' does not support MEML mode");
      default: return static_cast<const T*>(target_);
    }
  }

  // Selection arrays: the low bit of element i, false out of range.
  bool isSet(int i) const { return uint32_t(i) < uint32_t(count()) && (*reinterpret_cast<const uint8_t*>(at(i)) & 1); }
  // Adds up the first byte of each element, so the sum equals the number of selected elements only
  // while those bytes are 0 or 1. A byte of 3 adds 3 here, whereas isSet looks at its low bit
  // alone.
  int countSet() const {
    int sum = 0;
    for (int i = 0, n = count(); i < n; i++) sum += *reinterpret_cast<const uint8_t*>(at(i));
    return sum;
  }

 protected:
  // Returns a mutable pointer even from a const view. CMemPtr hands it out as const, and MemPtr
  // may expose it for writing because its constructors accept only non-const sources.
  T* at(int i) const {
    switch (mode_) {
      case MEMS: return &mems()[i];
      case MEMC: return static_cast<T*>(memc().elm(i));
      case MEMT: return &memt()[i];
      case MEMB: return static_cast<T*>(memb()[i]);
      case MEMX: return static_cast<T*>(memx()[i]);
      case MEML: return static_cast<T*>(meml()[i]);
      default: return const_cast<T*>(static_cast<const T*>(target_)) + i;
    }
  }

  // These accessors undo the constructors' conversion to void*. Each one is valid only in its own
  // mode, and its cast type must match the pointer type stored for that mode.
  Mems<T>& mems() const { return *static_cast<Mems<T>*>(const_cast<void*>(target_)); }
  _Memc& memc() const { return *static_cast<_Memc*>(const_cast<void*>(target_)); }
  _Memt<T>& memt() const { return *static_cast<_Memt<T>*>(const_cast<void*>(target_)); }
  _Memb& memb() const { return *static_cast<_Memb*>(const_cast<void*>(target_)); }
  _Memx& memx() const { return *static_cast<_Memx*>(const_cast<void*>(target_)); }
  _Meml& meml() const { return *static_cast<_Meml*>(const_cast<void*>(target_)); }

  const void* target_ = nullptr;
  int32_t mode_ = PTR;
  int32_t count_ = 0;
};

// Adds no fields to CMemPtr, so passing a MemPtr where a CMemPtr is expected copies the whole view
// and loses nothing.
template <typename T>
class MemPtr : public CMemPtr<T> {
  using Base = CMemPtr<T>;

 public:
  MemPtr() = default;
  MemPtr(T* data, int count) : Base(data, count) {}
  MemPtr(Mems<T>& c) : Base(c) {}
  MemPtr(Memc<T>& c) : Base(c) {}
  MemPtr(_Memt<T>& c) : Base(c) {}
  MemPtr(Memb<T>& c) : Base(c) {}
  MemPtr(Memx<T>& c) : Base(c) {}
  MemPtr(Meml<T>& c) : Base(c) {}

  T& operator[](int i) const { return *this->at(i); }  // no range check
  T* data() const { return const_cast<T*>(Base::data()); }

  void setNum(int n) {
    switch (this->mode_) {
      case MEMS: this->mems().setNum(n); return;
      case MEMC: this->memc().setNum(n); return;
      case MEMT: this->memt().setNum(n); return;
      case MEMB: this->memb().setNum(n); return;
      case MEMX: this->memx().setNum(n); return;
      case MEML: this->meml().setNum(n); return;
      default:
        // Asking for the present size is accepted, so a function that sizes its output first also
        // works on a plain array of exactly that size: a view of 10 takes setNum(10) and exits on
        // 9 or 11.
        if (n != this->count_) Exit(u"'MemPtr.setNum' does not support PTR mode");
    }
  }

  // For callers that overwrite the whole array, as RemapFromSelection does. Don't rely on the old
  // values afterwards, nor on their being gone: the last three container modes use plain setNum,
  // and Memb keeps its existing elements there.
  void setNumDiscard(int n) {
    switch (this->mode_) {
      case MEMS: this->mems().setNumDiscard(n); return;
      case MEMC: this->memc().setNumDiscard(n); return;
      case MEMT: this->memt().setNumDiscard(n); return;
      case MEMB: this->memb().setNum(n); return;
      case MEMX: this->memx().setNum(n); return;
      case MEML: this->meml().setNum(n); return;
      default:
        if (n != this->count_) Exit(u"'MemPtr.setNumDiscard' does not support PTR mode");
    }
  }

  void clear() {
    switch (this->mode_) {
      // Mems is emptied through del, while the other containers go through their own clear.
      case MEMS: this->mems().del(); return;
      case MEMC: this->memc().clear(); return;
      case MEMT: this->memt().clear(); return;
      case MEMB: this->memb().clear(); return;
      case MEMX: this->memx().clear(); return;
      case MEML: this->meml().clear(); return;
      default:
        // An empty pointer view has nothing to clear and passes quietly; one with elements exits.
        if (this->count_) Exit(u"'MemPtr.clear' does not support PTR mode");
    }
  }

  T& New() {
    switch (this->mode_) {
      case MEMS: return this->mems().New();
      case MEMC: return *static_cast<T*>(this->memc().elm(this->memc().addNum(1)));
      case MEMT: return this->memt().New();
      // addNum returns the count before growth, which is the new element's index: with 5 elements
      // it returns 5.
      case MEMB: return *static_cast<T*>(this->memb()[this->memb().addNum(1)]);
      case MEMX: return *static_cast<T*>(this->memx().New());
      case MEML: return *static_cast<T*>(this->meml().New());
      // Unlike setNum and clear, no pointer view gets through here, not even an empty one.
      default: Exit(u"'MemPtr.New' does not support PTR mode");
    }
  }

  void removeLast() {
    switch (this->mode_) {
      case MEMS: this->mems().removeLast(); return;
      case MEMC: this->memc().removeLast(); return;
      case MEMT: this->memt().removeLast(); return;
      case MEMB: this->memb().removeLast(); return;
      case MEMX: this->memx().removeLast(); return;
      case MEML: this->meml().removeLast(); return;
      default:
        if (this->count_) Exit(u"'MemPtr.removeLast' does not support PTR mode");
    }
  }
};

}  // namespace OV
