// Memc core: growth to powers of two, insertion and the removal orders.
#include "engine/memory/memc.h"

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/mem.h"
#include "engine/memory/capacity.h"
#include "engine/memory/sort.h"

namespace OV {

// Grows and edits one contiguous block of elements whose size and callbacks are known only at run
// time. Growth goes through reserve or NewAt, which take a capacity from detail::CapacityFor and
// relocate elements as bytes, running no constructor or destructor for the move. Callbacks run
// only where an element begins or ends. Shrinking lowers count_ and keeps the block for reuse
// until del. An element size must be set before the first growth, or the program exits here.
void _Memc::ZeroSizeExit() {
  Exit(u"Attempting to create an object of zero size in 'Memc' container.\n"
       u"The container is not initialized or it is abstract and 'replaceClass' hasn't been called.");
}

// del runs first because destroying the old elements needs the old size and destructor, and the
// capacity is counted in elements of the old size.
void _Memc::replaceClass(uint32_t elm_size, ElmCtor ctor, ElmDtor dtor) {
  del();
  elm_size_ = elm_size;
  ctor_ = ctor;
  dtor_ = dtor;
}

void _Memc::destroyRange(int from, int to) {
  if (!dtor_) return;
  for (int i = to - 1; i >= from; i--) dtor_(elm(i));
}

// --- Size ---

void _Memc::reserve(int64_t n) {
  if (n <= int64_t(capacity_)) return;
  if (!elm_size_) ZeroSizeExit();
  uint32_t cap = detail::CapacityFor(n);
  // Byte sizes in 64 bits: 2^31 elements of any size must not wrap.
  Realloc(data_, int64_t(cap) * elm_size_, int64_t(count_) * elm_size_);
  capacity_ = cap;
}

void _Memc::setNum(int n) {
  if (n < 0) n = 0;
  if (n < count_) {
    destroyRange(n, count_);
    count_ = n;
    return;
  }
  if (n == count_) return;
  // reserve must come before count_ changes, since it copies count_ existing elements: going from
  // 3 to 10 relocates 3 and then constructs indexes 3 to 9.
  reserve(n);
  int old = count_;
  count_ = n;
  if (ctor_)
    for (int i = old; i < n; i++) ctor_(elm(i));
}

void _Memc::setNumDiscard(int n) {
  if (n < 0) n = 0;
  if (n <= int64_t(capacity_)) {
    setNum(n);
    return;
  }
  destroyRange(0, count_);
  count_ = 0;
  reserve(n);  // nothing kept, so nothing copied
  count_ = n;
  if (ctor_)
    for (int i = 0; i < n; i++) ctor_(elm(i));
}

int _Memc::addNum(int64_t n) {
  // The sum is taken in 64 bits so that adding to a large count cannot wrap past the limit test. A
  // negative n shrinks the array, stopping at 0.
  int64_t sum = int64_t(count_) + n;
  if (sum > detail::kMaxElms) Exit(u"'Memc.addNum' size too big");
  int old = count_;
  setNum(sum < 0 ? 0 : int(sum));
  return old;
}

// --- Insertion and removal ---

void* _Memc::NewAt(int i) {
  if (i < 0) i = 0;
  if (i > count_) i = count_;
  if (count_ == detail::kMaxElms) Exit(u"'Memc.NewAt' size too big");
  if (int64_t(count_) + 1 > int64_t(capacity_)) {
    if (!elm_size_) ZeroSizeExit();
    uint32_t cap = detail::CapacityFor(int64_t(count_) + 1);
    // A new block lets both parts go straight to their final places, each element copied once:
    // with 4 elements and i = 1, element 0 keeps its index and 1 to 3 land at 2 to 4.
    void* block = Alloc(int64_t(cap) * elm_size_);
    char* dest = static_cast<char*>(block);
    Copy(dest, data_, int64_t(i) * elm_size_);
    Copy(dest + int64_t(i + 1) * elm_size_, elm(i), int64_t(count_ - i) * elm_size_);
    Free(data_);
    data_ = block;
    capacity_ = cap;
  } else {
    Copy(elm(i + 1), elm(i), int64_t(count_ - i) * elm_size_);
  }
  count_++;
  void* e = elm(i);
  if (ctor_) ctor_(e);
  return e;
}

void _Memc::removeKeepOrder(int i) {
  if (dtor_) dtor_(elm(i));
  int last = count_ - 1;
  if (i < last) Copy(elm(i), elm(i + 1), int64_t(last - i) * elm_size_);
  count_--;
}

void _Memc::removeRange(int i, int n, bool keep_order) {
  if (i < 0) {
    // The part of the range before index 0 is cut off: i = -2, n = 5 becomes elements 0 to 2.
    n += i;
    i = 0;
  }
  if (n <= 0 || i >= count_) return;
  if (n > count_ - i) n = count_ - i;
  destroyRange(i, i + n);
  int following = count_ - (i + n);
  if (following > 0) {
    if (keep_order) {
      Copy(elm(i), elm(i + n), int64_t(following) * elm_size_);
    } else {
      // With 10 elements, i = 2 and n = 3, elements 7 to 9 fill 2 to 4. With i = 6 only element 9
      // follows the gap, so it alone moves to 6.
      int moved = n < following ? n : following;  // the gap is filled from the end
      Copy(elm(i), elm(count_ - moved), int64_t(moved) * elm_size_);
    }
  }
  count_ -= n;
}

int _Memc::indexOf(const void* e) const {
  if (!e || !data_ || !elm_size_) return -1;
  const char* p = static_cast<const char*>(e);
  const char* start = static_cast<const char*>(data_);
  if (p < start || p >= start + int64_t(count_) * elm_size_) return -1;
  // Division rounds down, so an address inside an element also gives that element's index.
  return int(uint64_t(p - start) / elm_size_);
}

void _Memc::removeByAddress(const void* e, bool keep_order) {
  int i = indexOf(e);
  if (i >= 0) remove(i, keep_order);
}

// --- Order ---

void _Memc::swapElms(int i, int j) {
  if (i < 0 || j < 0 || i >= count_ || j >= count_) return;
  Swap(elm(i), elm(j), int64_t(elm_size_));
}

void _Memc::moveElmDown(int e, int new_index, void* temp) { MoveElmDown(data_, int(elm_size_), e, new_index, temp); }

void _Memc::sort(CompareFunc compare) { Sort(data_, count_, int(elm_size_), compare); }

void _Memc::sort(void* user, CompareUserFunc compare) { Sort(data_, count_, int(elm_size_), user, compare); }

bool _Memc::binarySearch(const void* value, int& index, CompareFunc compare) const {
  return BinarySearch(data_, count_, int(elm_size_), value, index, compare);
}

// --- Bulk ---

void _Memc::copyFrom(const void* src) { Copy(data_, src, int64_t(count_) * elm_size_); }

void _Memc::clear() {
  destroyRange(0, count_);
  count_ = 0;
}

void _Memc::del() {
  clear();
  Free(data_);
  capacity_ = 0;
}

bool _Memc::finishRead(bool ok) {
  if (ok) return true;
  clear();  // a failed load leaves an empty container but keeps the block
  return false;
}

}  // namespace OV
