// Memb core: block allocation (table and memory double together), element
// construction order and the bulk copies.
#include "engine/memory/memb.h"

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/mem.h"
#include "engine/memory/capacity.h"

namespace OV {

_Memb::_Memb(uint32_t elm_size, uint32_t block_elms, ElmCtor ctor, ElmDtor dtor) {
  replaceClass(elm_size, block_elms, ctor, dtor);
}

// del runs first because destroying the old elements needs the old destructor, element size and
// shift. From the constructor it finds the fields at their empty defaults and has nothing to
// destroy.
void _Memb::replaceClass(uint32_t elm_size, uint32_t block_elms, ElmCtor ctor, ElmDtor dtor) {
  del();
  elm_size_ = elm_size;
  ctor_ = ctor;
  dtor_ = dtor;
  block_elms_ = detail::CapacityFor(block_elms);
  if (block_elms_ > (uint32_t(1) << 30)) block_elms_ = uint32_t(1) << 30;  // keeps the mask within int
  shift_ = detail::Log2Of(block_elms_);
}

// Scans the used blocks in turn, so the cost grows with their number. A pointer inside an element
// gives that element's index: with 4 elements of 16 bytes per block, byte 40 of block 1 gives 4 +
// 40 / 16 = 6.
int _Memb::indexOf(const void* elm) const {
  if (!elm || !elm_size_) return -1;
  const char* p = static_cast<const char*>(elm);
  int64_t block_bytes = int64_t(block_elms_) * elm_size_;
  int used_blocks = int((int64_t(count_) + block_elms_ - 1) >> shift_);
  for (int b = 0; b < used_blocks; b++) {
    const char* start = static_cast<const char*>(table_[b]);
    if (p < start || p >= start + block_bytes) continue;
    int64_t i = (int64_t(b) << shift_) + int64_t(uint64_t(p - start) / elm_size_);
    return i < count_ ? int(i) : -1;  // a spare slot of the last block is not an element
  }
  return -1;
}

void _Memb::reserve(int64_t n) {
  if (n <= 0) return;
  // Rounds up to whole blocks: with 32 per block, n = 100 gives 131 >> 5 = 4.
  int64_t needed = (n + block_elms_ - 1) >> shift_;
  if (blocks_ >= needed) return;
  if (!elm_size_)
    Exit(u"Attempting to create an object of zero size in 'Memb' container.\n"
         u"The container is not initialized or it is abstract and 'replaceClass' hasn't been called.");
  int64_t table = detail::CapacityFor(needed);
  Realloc(table_, table * int64_t(sizeof(void*)), int64_t(blocks_) * int64_t(sizeof(void*)));
  int64_t block_bytes = int64_t(block_elms_) * elm_size_;
  // Every new table slot gets its block at once, so blocks_ is both the table's capacity and the
  // number of allocated blocks.
  for (int64_t b = blocks_; b < table; b++) table_[b] = Alloc(block_bytes);
  blocks_ = int(table);
}

void _Memb::destroyRange(int from, int to) {
  if (!dtor_) return;
  // Last element first, the reverse of construction order.
  for (int i = to - 1; i >= from; i--) dtor_((*this)[i]);
}

void _Memb::setNum(int n) {
  if (n < 0) n = 0;
  if (n < count_) {
    destroyRange(n, count_);
    // The blocks stay allocated, so growing again reuses them; without a constructor, reused slots
    // still hold their old bytes.
    count_ = n;
    return;
  }
  if (n == count_) return;
  reserve(n);
  int old = count_;
  // The count is raised before the constructors run, so one that looks at this container sees the
  // new size.
  count_ = n;
  if (ctor_)
    for (int i = old; i < n; i++) ctor_((*this)[i]);
}

int _Memb::addNum(int64_t n) {
  int64_t sum = int64_t(count_) + n;
  if (sum > detail::kMaxElms) Exit(u"'Memb.addNum' size too big");
  int old = count_;
  // A negative n shrinks, stopping at zero: count 3 with n = -5 leaves 0 and returns 3.
  setNum(sum < 0 ? 0 : int(sum));
  return old;
}

void _Memb::removeLast() {
  if (count_ <= 0) return;
  if (dtor_) dtor_((*this)[count_ - 1]);
  count_--;
}

void _Memb::copyTo(void* dest) const {
  if (!dest) return;
  char* out = static_cast<char*>(dest);
  forBlocks([&](void* block, int elms) {
    int64_t bytes = int64_t(elms) * elm_size_;
    Copy(out, block, bytes);
    out += bytes;
  });
}

// Fills the present elements only, so set the size first; src must hold that many elements back to
// back.
void _Memb::copyFrom(const void* src) {
  const char* in = static_cast<const char*>(src);
  forBlocks([&](void* block, int elms) {
    int64_t bytes = int64_t(elms) * elm_size_;
    Copy(block, in, bytes);  // a null source zero-fills
    if (in) in += bytes;
  });
}

void _Memb::clear() {
  destroyRange(0, count_);
  count_ = 0;
}

void _Memb::clearKeepFirst() {
  clear();
  if (blocks_ <= 1) return;
  for (int b = blocks_ - 1; b >= 1; b--) Free(table_[b]);
  Realloc(table_, int64_t(sizeof(void*)), int64_t(blocks_) * int64_t(sizeof(void*)));
  blocks_ = 1;
}

void _Memb::del() {
  // Destructors must run while the blocks still exist. The element class stays set, so the
  // container can be filled again.
  clear();
  for (int b = blocks_ - 1; b >= 0; b--) Free(table_[b]);
  Free(table_);
  blocks_ = 0;
}

}  // namespace OV
