// Map: the sorted dictionary. Elements (data, then key, then a flag word) live
// in a Memx, so their addresses stay valid; a table of element pointers kept in
// key order is searched by binary search. A missing key can be created on
// demand through a creation callback; the mode says what happens otherwise.
//
// A creation callback may use the same map: the new element is in the table
// while its callback runs but counts as absent, so asking for its own key
// gives null instead of recursing, and other keys can be created.
//
// Map: modes and flags | _Map (lookup, creation, removal, re-keying) | Map<KEY, DATA>
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/base/str.h"
#include "engine/base/text.h"
#include "engine/memory/memx.h"

namespace OV {

// What get/require do on a key that is not in the map.
enum MapMode : uint8_t {
  MAP_EXIT = 0,        // create; require ends the program when creation fails
  MAP_NULL = 1,        // create; null when creation fails
  MAP_DUMMY = 2,       // create; a failed element stays as a dummy and is returned
  MAP_FIND = 3,        // never create
  MAP_DUMMY_ONLY = 4,  // insert a dummy without calling the creation callback
};

using MapCreateFunc = bool (*)(void* data, const void* key, void* user);

class _Map {
 public:
  enum Flag : uint32_t { DUMMY = 1, CREATING = 2 };

  _Map(int block_elms, CompareFunc compare, MapCreateFunc create, void* user, ElmCopy copy_key);
  ~_Map() { del(); }
  _Map(const _Map&) = delete;
  _Map& operator=(const _Map&) = delete;

  MapMode mode() const { return MapMode(mode_); }
  void mode(MapMode m) { mode_ = m; }
  int elms() const { return count_; }
  void* user() const { return user_; }
  void user(void* u) { user_ = u; }

  void* find(const void* key) const;
  void* get(const void* key);
  void* require(const void* key);
  [[noreturn]] static void RequireFailed();  // for wrappers that check require's result themselves

  void* key(int i) const { return static_cast<char*>(order_[i]) + key_offset_; }  // no range check
  void* operator[](int i) const { return order_[i]; }                             // no range check
  uint32_t flags(int i) const { return flag(order_[i]); }

  void remove(int i);
  void removeKey(const void* key);
  void removeByData(const void* data);
  bool swapKeys(const void* key_a, const void* key_b);

  void clear();
  void del();

 protected:
  // Sets the element class: data of data_size bytes, the key at key_offset,
  // the flag word at flag_offset; the element ends after the flag word.
  void setClass(int data_size, int key_offset, int flag_offset, uint32_t align, ElmCtor ctor, ElmDtor dtor);

  void* elmKey(void* elm) const { return static_cast<char*>(elm) + key_offset_; }
  uint32_t& flag(void* elm) const { return *reinterpret_cast<uint32_t*>(static_cast<char*>(elm) + flag_offset_); }
  bool search(const void* key, int& index) const { return searchWith(key, index, compare_); }
  // The binary search over the order table. The searched key is always
  // compare's first argument; mid is an unsigned sum so it cannot overflow.
  // Typed maps pass their default compare directly so it can be inlined.
  template <typename CMP> bool searchWith(const void* key, int& index, CMP compare) const {
    uint32_t lo = 0, hi = uint32_t(count_);
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      int r = compare(key, static_cast<const char*>(order_[mid]) + key_offset_);
      if (r == 0) {
        index = int(mid);
        return true;
      }
      if (r < 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    index = int(lo);
    return false;
  }
  void* present(int index) const { return (flag(order_[index]) & CREATING) ? nullptr : order_[index]; }
  void insert(int index, void* elm);
  void takeOut(int index);

  uint8_t mode_ = MAP_EXIT;
  int32_t count_ = 0;
  int32_t key_offset_ = 0;
  int32_t flag_offset_ = 0;
  int32_t data_size_ = 0;
  void** order_ = nullptr;
  uint32_t order_capacity_ = 0;  // follows the capacity of the elements' valid list
  _Memx elms_;
  void* user_;
  CompareFunc compare_;
  MapCreateFunc create_;
  ElmCopy copy_key_;
};

// Default key order: the text order for strings (case-insensitive, as names
// are compared), Compare(a, b) where a key type provides one, else operator<.
template <typename KEY> int MapCompare(const void* a, const void* b) {
  const KEY& x = *static_cast<const KEY*>(a);
  const KEY& y = *static_cast<const KEY*>(b);
  if constexpr (std::is_same_v<KEY, Str> || std::is_same_v<KEY, Str8>)
    return Compare(x.text(), y.text());
  else if constexpr (requires { { Compare(x, y) } -> std::convertible_to<int>; })
    return Compare(x, y);
  else
    return x < y ? -1 : (y < x ? 1 : 0);
}

template <typename KEY, typename DATA>
class Map : public _Map {
 public:
  struct Elm {
    DATA data;
    KEY key;
    uint32_t flag;
  };

  // create receives (DATA*, const KEY*, user).
  explicit Map(MapCreateFunc create = nullptr, void* user = nullptr, CompareFunc compare = &MapCompare<KEY>,
               int block_elms = 64)
      : _Map(block_elms, compare, create, user, &ClassFunc<KEY>::Copy) {
    // DATA may be a class with virtual functions (world objects): Elm has no
    // virtual base, so the offsets are well defined with g++.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    setClass(int(sizeof(DATA)), int(offsetof(Elm, key)), int(offsetof(Elm, flag)), alignof(Elm),
             &ClassFunc<Elm>::New, &ClassFunc<Elm>::Del);
#pragma GCC diagnostic pop
  }

  DATA* find(const KEY& key) const {
    if (compare_ != &MapCompare<KEY>) return static_cast<DATA*>(_Map::find(&key));
    int i;
    if (!searchWith(&key, i, [](const void* a, const void* b) { return MapCompare<KEY>(a, b); })) return nullptr;
    return static_cast<DATA*>(present(i));
  }
  DATA* get(const KEY& key) { return static_cast<DATA*>(_Map::get(&key)); }
  DATA* require(const KEY& key) { return static_cast<DATA*>(_Map::require(&key)); }
  const KEY& key(int i) const { return *static_cast<const KEY*>(_Map::key(i)); }
  DATA& operator[](int i) const { return *static_cast<DATA*>(_Map::operator[](i)); }
  void removeKey(const KEY& key) { _Map::removeKey(&key); }
  void removeData(const DATA* data) { removeByData(data); }
  bool swapKeys(const KEY& a, const KEY& b) { return _Map::swapKeys(&a, &b); }
  // The key an element of this map is stored under.
  static const KEY& dataKey(const DATA* data) { return reinterpret_cast<const Elm*>(data)->key; }
};

}  // namespace OV
