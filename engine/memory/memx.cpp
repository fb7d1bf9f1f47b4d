// Memx core: slot reuse (most recently freed first), trailers kept equal to
// valid indexes through every reorder, and address checks that reject foreign
// and stale pointers.
#include "engine/memory/memx.h"

#include "engine/base/exit.h"
#include "engine/base/mem.h"

namespace OV {

namespace {

// Keeps elements in fixed slots while valid_ lists the live ones in order and free_ stacks the
// freed slots. New takes a slot from free_ or extends slots_, then records it in valid_; remove
// takes it out of valid_ and pushes it on free_. A slot's trailer points back into one of those
// lists, so a reorder must change valid_ and the trailers together, or indexOf gives wrong
// answers. This sign bit marks a trailer as free: position 3 is stored as 3 - 2^31.
constexpr int32_t kFreeBit = int32_t(0x80000000u);

uint32_t SlotAlign(uint32_t elm_size, uint32_t align) {
  if (!align) align = elm_size >= 8 ? 8 : 4;
  return align < 4 ? 4 : align;
}

}  // namespace

_Memx::_Memx(uint32_t elm_size, uint32_t block_elms, ElmCtor ctor, ElmDtor dtor, uint32_t align)
    : slots_(0, block_elms), valid_(sizeof(uint32_t)), free_(sizeof(uint32_t)) {
  replaceClass(elm_size, block_elms, ctor, dtor, align);
}

// The trailer follows the element at the next 4-byte boundary, and the slot is
// padded to the element's alignment so every element in a block is aligned.
void _Memx::replaceClass(uint32_t elm_size, uint32_t block_elms, ElmCtor ctor, ElmDtor dtor, uint32_t align) {
  del();
  uint32_t a = SlotAlign(elm_size, align);
  elm_size_ = elm_size;
  trailer_offset_ = (elm_size + 3) & ~3u;
  // With default alignment, a 6-byte element has its trailer at offset 8 and a stride of 12; a
  // 16-byte one has offset 16 and stride 24.
  uint32_t stride = (trailer_offset_ + 4 + a - 1) / a * a;
  slots_.replaceClass(stride, block_elms);
  ctor_ = ctor;
  dtor_ = dtor;
}

// --- Creation and removal ---

void* _Memx::New() {
  int slot;
  if (free_.elms()) {
    slot = int(static_cast<uint32_t*>(free_.data())[free_.elms() - 1]);
    free_.removeLast();
  } else {
    slot = slots_.addNum(1);
  }
  int i = valid_.addNum(1);
  setValid(i, slot);
  void* e = slots_[slot];
  if (ctor_)
    ctor_(e);
  else if (!elm_size_)
    Exit(u"Attempting to create an object of zero size in 'Memx' container.\n"
         u"The container is not initialized or it is abstract and 'replaceClass' hasn't been called.");
  return e;
}

void* _Memx::NewAt(int i) {
  int n = elms();
  if (i < 0) i = 0;
  if (i > n) i = n;
  void* e = New();
  // New appended the element at index n, so neighbour swaps carry it down to i and shift the
  // others up by one: with n = 3 and i = 1 the swaps are (3, 2) and (2, 1). Only indexes change,
  // so e stays valid.
  for (int k = n; k > i; k--) swapElms(k, k - 1);
  return e;
}

void _Memx::remove(int i, bool keep_order) {
  if (i < 0 || i >= elms()) return;
  int slot = validSlot(i);
  if (dtor_) {
    dtor_(slots_[slot]);
    i = trailer(slot);  // the destructor may have removed other elements
  }
  int pos = free_.addNum(1);
  static_cast<uint32_t*>(free_.data())[pos] = uint32_t(slot);
  int last = elms() - 1;
  if (keep_order) {
    valid_.remove(i, true);
    // The entries from i on have moved down one place, so their trailers are rewritten to match.
    for (int k = i; k < last; k++) trailer(validSlot(k)) = k;
  } else {
    if (i < last) setValid(i, validSlot(last));
    valid_.removeLast();
  }
  trailer(slot) = pos | kFreeBit;
}

void _Memx::removeByAddress(const void* elm, bool keep_order) {
  int i = indexOf(elm);
  if (i >= 0) remove(i, keep_order);
}

void _Memx::setNum(int n) {
  if (n < 0) n = 0;
  if (n > elms()) {
    slots_.reserve(n);
    valid_.reserve(n);
    while (elms() < n) New();
    return;
  }
  while (elms() > n) removeLast();
}

// --- Lookup ---

int _Memx::indexOf(const void* elm) const {
  if (!elm || !elms()) return -1;
  int slot = slots_.indexOf(elm);
  if (slot < 0) return -1;
  int32_t t = trailer(slot);
  if (t < 0 || t >= elms()) return -1;
  // Only the exact start of the element matches; an address further inside it gives -1.
  return slots_[validSlot(t)] == elm ? t : -1;
}

int _Memx::slotOf(int i) const { return (i < 0 || i >= elms()) ? -1 : validSlot(i); }

int _Memx::indexOfSlot(int slot) const {
  if (slot < 0 || slot >= slots_.elms()) return -1;
  int32_t t = trailer(slot);
  return t < 0 ? -1 : t;
}

// --- Order ---

void _Memx::swapElms(int i, int j) {
  int n = elms();
  if (i < 0 || j < 0 || i >= n || j >= n || i == j) return;
  int si = validSlot(i), sj = validSlot(j);
  setValid(i, sj);
  setValid(j, si);
}

void _Memx::moveElmDown(int i, int j) {
  int slot = validSlot(i);
  // Trailers are adjusted while valid_ still has the old order: moving 3 to 1 turns trailers 1 and
  // 2 into 2 and 3. The caller must pass j <= i, both in range.
  for (int k = j; k < i; k++) trailer(validSlot(k))++;
  trailer(slot) = j;
  uint32_t temp;
  valid_.moveElmDown(i, j, &temp);
}

// --- Bulk ---

void _Memx::copyFrom(const void* src) {
  const char* in = static_cast<const char*>(src);
  for (int i = 0; i < elms(); i++) Copy((*this)[i], in ? in + int64_t(i) * elm_size_ : nullptr, elm_size_);
}

void _Memx::clear() {
  // Destructors run first, while valid_ can still find the live elements. Freed slots are not
  // listed there, so they are not destroyed a second time.
  if (dtor_)
    for (int i = elms() - 1; i >= 0; i--) dtor_((*this)[i]);
  slots_.clear();
  valid_.clear();
  free_.clear();
}

void _Memx::del() {
  clear();
  slots_.del();
  valid_.del();
  free_.del();
}

}  // namespace OV
