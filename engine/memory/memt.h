// Memt<T, N>: a temporary array with an inline buffer of N elements, meant to
// live on the stack. It moves to a heap block (power-of-two capacity) only
// when it outgrows the buffer, and returns to the buffer on del.
//
// `_Memt<T>` holds everything that does not depend on N, so a view can work on
// any Memt of T; `Memt<T, N>` adds the buffer. Neither is copyable or movable:
// the base points at the derived object's buffer.
#pragma once
#include <cstdint>

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/mem.h"
#include "engine/memory/capacity.h"
#include "engine/memory/class_func.h"

namespace OV {

template <typename T>
class _Memt {
 public:
  _Memt(const _Memt&) = delete;
  _Memt& operator=(const _Memt&) = delete;

  int elms() const { return count_; }
  int capacity() const { return capacity_; }
  bool onHeap() const { return data_ != nullptr; }
  T* data() const { return data_ ? data_ : inline_; }
  T& operator[](int i) const { return data()[i]; }
  T& first() const { return data()[0]; }
  T& last() const { return data()[count_ - 1]; }
  T* begin() const { return data(); }
  T* end() const { return data() + count_; }

  void reserve(int64_t n) {
    if (n <= capacity_) return;
    uint32_t cap = detail::CapacityFor(n);
    T* block = static_cast<T*>(Alloc(int64_t(cap) * int64_t(sizeof(T))));
    Copy(block, data(), int64_t(count_) * int64_t(sizeof(T)));
    if (data_) Free(data_);
    data_ = block;
    capacity_ = int(cap > uint32_t(detail::kMaxElms) ? uint32_t(detail::kMaxElms) : cap);
  }

  void setNum(int n) {
    if (n < 0) n = 0;
    if (n < count_) {
      destroy(n, count_);
      count_ = n;
      return;
    }
    reserve(n);
    int old = count_;
    count_ = n;
    construct(old, n);
  }

  // Drops the contents when the capacity must grow: nothing is copied.
  void setNumDiscard(int n) {
    if (n < 0) n = 0;
    if (n <= capacity_) {
      setNum(n);
      return;
    }
    destroy(0, count_);
    count_ = 0;
    reserve(n);
    count_ = n;
    construct(0, n);
  }

  int addNum(int64_t n) {
    int64_t sum = int64_t(count_) + n;
    if (sum > detail::kMaxElms) Exit(u"'Memt.addNum' size too big");
    int old = count_;
    setNum(sum < 0 ? 0 : int(sum));
    return old;
  }

  T& New() {
    int i = addNum(1);  // may move the block
    return data()[i];
  }
  // v may be an element of this container, which growth would move.
  T& add(const T& v) {
    int vi = (&v >= begin() && &v < end()) ? int(&v - begin()) : -1;
    T& e = New();
    e = vi >= 0 ? (*this)[vi] : v;
    return e;
  }

  T& NewAt(int i) {
    if (i < 0) i = 0;
    if (i > count_) i = count_;
    if (count_ == detail::kMaxElms) Exit(u"'Memt.NewAt' size too big");
    reserve(int64_t(count_) + 1);
    T* d = data();
    Copy(d + i + 1, d + i, int64_t(count_ - i) * int64_t(sizeof(T)));
    count_++;
    construct(i, i + 1);
    return d[i];
  }

  // The element at i, growing the count to i+1 first when i is beyond the end.
  T& operator()(int i) {
    if (i < 0) Exit(u"i<0 inside 'Memt.operator()(Int i)'");
    if (i >= count_) setNum(i + 1);
    return data()[i];
  }

  void removeLast() {
    if (count_ <= 0) return;
    destroy(count_ - 1, count_);
    count_--;
  }

  void clear() {
    destroy(0, count_);
    count_ = 0;
  }

  void del() {
    clear();
    if (data_) Free(data_);
    capacity_ = inline_elms_;
  }

 protected:
  _Memt(T* inline_buf, int inline_elms) : capacity_(inline_elms), inline_(inline_buf), inline_elms_(inline_elms) {}
  ~_Memt() { del(); }

  void construct(int from, int to) {
    if (ElmCtor c = ClassFunc<T>::Ctor())
      for (int i = from; i < to; i++) c(data() + i);
  }
  void destroy(int from, int to) {
    if (ElmDtor d = ClassFunc<T>::Dtor())
      for (int i = to - 1; i >= from; i--) d(data() + i);
  }

  T* data_ = nullptr;  // null while the inline buffer is in use
  int32_t count_ = 0;
  int32_t capacity_;
  T* inline_;
  int32_t inline_elms_;
};

template <typename T, int N>
class Memt : public _Memt<T> {
  static_assert(N > 0, "a Memt needs an inline buffer");

 public:
  Memt() : _Memt<T>(reinterpret_cast<T*>(buffer_), N) {}
  ~Memt() { this->del(); }  // while the buffer still belongs to this object

 private:
  alignas(T) unsigned char buffer_[sizeof(T) * size_t(N)];
};

}  // namespace OV
