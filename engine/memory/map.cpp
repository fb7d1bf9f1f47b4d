// Map core: the key search, creation by mode (with re-entrant callbacks),
// removal through the pointer table and re-keying.
#include "engine/memory/map.h"

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/mem.h"

namespace OV {

_Map::_Map(int block_elms, CompareFunc compare, MapCreateFunc create, void* user, ElmCopy copy_key)
    : elms_(0, uint32_t(block_elms)), user_(user), compare_(compare), create_(create), copy_key_(copy_key) {}

void _Map::setClass(int data_size, int key_offset, int flag_offset, uint32_t align, ElmCtor ctor, ElmDtor dtor) {
  del();
  data_size_ = data_size;
  key_offset_ = key_offset;
  flag_offset_ = flag_offset;
  elms_.replaceClass(uint32_t(flag_offset + 4), elms_.blockElms(), ctor, dtor, align);
}

void _Map::RequireFailed() { Exit(u"Can't create object in 'Map' from key"); }

// --- Search and table ---

void _Map::insert(int index, void* elm) {
  Copy(order_ + index + 1, order_ + index, int64_t(count_ - index) * int64_t(sizeof(void*)));
  order_[index] = elm;
  count_++;
}

void _Map::takeOut(int index) {
  count_--;
  Copy(order_ + index, order_ + index + 1, int64_t(count_ - index) * int64_t(sizeof(void*)));
}

// --- Lookup and creation ---

void* _Map::find(const void* key) const {
  int i;
  return search(key, i) ? present(i) : nullptr;
}

void* _Map::get(const void* key) {
  int i;
  if (search(key, i)) return present(i);
  if (mode_ == MAP_FIND) return nullptr;

  void* elm = elms_.New();
  if (elms_.validCapacity() != order_capacity_) {
    Realloc(order_, int64_t(elms_.validCapacity()) * int64_t(sizeof(void*)), int64_t(count_) * int64_t(sizeof(void*)));
    order_capacity_ = elms_.validCapacity();
  }
  if (mode_ == MAP_DUMMY_ONLY) {
    flag(elm) = DUMMY;
    copy_key_(elmKey(elm), key);
    insert(i, elm);
    return elm;
  }

  flag(elm) = CREATING;
  copy_key_(elmKey(elm), key);
  insert(i, elm);
  if (!create_ || create_(elm, elmKey(elm), user_)) {
    flag(elm) &= ~uint32_t(CREATING);
    return elm;
  }

  // The callback may have added or removed elements of this map: find the
  // element's place again before taking it out.
  if (search(key, i)) {
    takeOut(i);
    flag(elm) &= ~uint32_t(CREATING);
  }
  if (mode_ == MAP_DUMMY) {
    flag(elm) |= DUMMY;
    copy_key_(elmKey(elm), key);
    insert(i, elm);
    return elm;
  }
  elms_.removeByAddress(elm);
  return nullptr;
}

void* _Map::require(const void* key) {
  void* data = get(key);
  if (!data && mode_ == MAP_EXIT) RequireFailed();
  return data;
}

// --- Removal ---

void _Map::remove(int i) {
  if (i < 0 || i >= count_) return;
  void* elm = order_[i];
  takeOut(i);
  elms_.removeByAddress(elm);
}

void _Map::removeKey(const void* key) {
  int i;
  if (search(key, i)) remove(i);
}

void _Map::removeByData(const void* data) {
  if (elms_.indexOf(data) < 0) return;  // not a live element of this map
  int i;
  if (search(elmKey(const_cast<void*>(data)), i)) remove(i);
}

// --- Re-keying ---

bool _Map::swapKeys(const void* key_a, const void* key_b) {
  int pa, pb;
  bool has_a = search(key_a, pa), has_b = search(key_b, pb);
  if (!has_a && !has_b) return false;
  if (has_a && has_b) {
    void* a = order_[pa];
    void* b = order_[pb];
    if (a == b) return true;
    Swap(elmKey(a), elmKey(b), int64_t(flag_offset_ - key_offset_));
    order_[pa] = b;
    order_[pb] = a;
    return true;
  }
  // One side exists: it takes the other key and moves to that key's place.
  int from = has_a ? pa : pb;
  int to = has_a ? pb : pa;
  copy_key_(elmKey(order_[from]), has_a ? key_b : key_a);
  if (to > from) to--;
  MoveElement(order_, count_, int(sizeof(void*)), from, to);
  return true;
}

// --- Whole map ---

void _Map::clear() {
  elms_.clear();
  count_ = 0;
}

void _Map::del() {
  elms_.del();
  count_ = 0;
  Free(order_);
  order_capacity_ = 0;
}

}  // namespace OV
