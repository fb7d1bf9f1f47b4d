// Mems<T>: the exact-size array, a pointer and a count. Every change of size
// reallocates to exactly the new count, so no memory goes to spare capacity;
// it is for data whose size is set once. An empty Mems holds no block.
#pragma once
#include <cstdint>

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/mem.h"
#include "engine/memory/capacity.h"
#include "engine/base/relocatable.h"
#include "engine/memory/class_func.h"

namespace OV {

template <typename T>
class Mems {
 public:
  Mems() = default;
  ~Mems() { del(); }
  Mems(const Mems&) = delete;
  Mems& operator=(const Mems&) = delete;

  int elms() const { return count_; }
  T* data() const { return data_; }
  T& operator[](int i) const { return data_[i]; }
  T& first() const { return data_[0]; }
  T& last() const { return data_[count_ - 1]; }
  T* begin() const { return data_; }
  T* end() const { return data_ + count_; }

  void setNum(int n) {
    if (n < 0) n = 0;
    if (n == count_) return;
    int keep = n < count_ ? n : count_;
    destroy(keep, count_);
    resize(n, keep);
    construct(keep, n);
  }

  // Drops the contents when the size changes: the old block is freed first.
  void setNumDiscard(int n) {
    if (n < 0) n = 0;
    if (n == count_) return;
    del();
    resize(n, 0);
    construct(0, n);
  }

  int addNum(int64_t n) {
    int64_t sum = int64_t(count_) + n;
    if (sum > detail::kMaxElms) Exit(u"'Mems.addNum' size too big");
    int old = count_;
    setNum(sum < 0 ? 0 : int(sum));
    return old;
  }

  T& New() {
    int i = addNum(1);  // reallocates
    return data_[i];
  }
  // v may be an element of this container, which growth would move.
  T& add(const T& v) {
    int vi = (&v >= begin() && &v < end()) ? int(&v - begin()) : -1;
    T& e = New();
    e = vi >= 0 ? (*this)[vi] : v;
    return e;
  }

  void remove(int i) {
    if (i < 0 || i >= count_) return;
    destroy(i, i + 1);
    T* block = static_cast<T*>(Alloc(int64_t(count_ - 1) * int64_t(sizeof(T))));
    Copy(block, data_, int64_t(i) * int64_t(sizeof(T)));
    Copy(block + i, data_ + i + 1, int64_t(count_ - 1 - i) * int64_t(sizeof(T)));
    Free(data_);
    data_ = block;
    count_--;
  }
  void removeLast() { remove(count_ - 1); }

  // Byte arrays: a var-uint count, then that many bytes; a count past the
  // bytes left, or a short read, leaves the array empty. FILE is the engine's
  // File (a template so the containers sit below the file library).
  template <typename FILE>
    requires(sizeof(T) == 1)
  bool load(FILE& f) {
    uint32_t n = 0;
    f.getVarUInt(n);
    if (!f.ok || int64_t(n) > f.left() || n > uint32_t(detail::kMaxElms)) {
      del();
      return false;
    }
    setNumDiscard(int(n));
    if (f.get(data_, int(n))) return true;
    del();
    return false;
  }

  void del() {
    destroy(0, count_);
    Free(data_);
    count_ = 0;
  }
  void clear() { del(); }

  // Exchanges the block with one the caller holds (from Alloc, count
  // elements, already constructed): a hand-over without a copy.
  void swapBlock(T*& block, int32_t& count) {
    T* b = data_;
    data_ = block;
    block = b;
    int32_t c = count_;
    count_ = count;
    count = c;
  }

 private:
  void resize(int n, int keep) {
    T* block = static_cast<T*>(Alloc(int64_t(n) * int64_t(sizeof(T))));
    Copy(block, data_, int64_t(keep) * int64_t(sizeof(T)));
    Free(data_);
    data_ = block;
    count_ = n;
  }
  void construct(int from, int to) {
    if (ElmCtor c = ClassFunc<T>::Ctor())
      for (int i = from; i < to; i++) c(data_ + i);
  }
  void destroy(int from, int to) {
    if (ElmDtor d = ClassFunc<T>::Dtor())
      for (int i = to - 1; i >= from; i--) d(data_ + i);
  }

  T* data_ = nullptr;
  int32_t count_ = 0;
};

// The container holds only pointers to its blocks, never into itself.
template <typename T> struct Relocatable<Mems<T>> : std::true_type {};

}  // namespace OV
