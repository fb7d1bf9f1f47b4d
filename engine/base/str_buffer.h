// The buffer work Str and Str8 share, over their character type: replacing the
// text, growing to a new capacity and appending, with sources of either width
// (8-bit bytes widen to units, units narrow to their low byte). Internal to
// the two string classes.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/base/alloc.h"
#include "engine/base/exit.h"
#include "engine/base/str.h"

namespace OV::str_buffer {

// A source longer than the longest string cannot be held; like growth past it, fatal.
inline void CheckLength(int64_t n) {
  if (n >= StrMaxCapacity) Exit(u"Str size too big");
}

template <class C>
C* Allocate(int32_t capacity) {
  return static_cast<C*>(Alloc(int64_t(capacity) * int64_t(sizeof(C))));
}

// n elements of src into dst: moved as they are (overlap allowed) or converted.
template <class C, class S>
void Put(C* dst, const S* src, int64_t n) {
  if constexpr (std::is_same_v<C, S>) {
    std::memmove(dst, src, size_t(n) * sizeof(C));
  } else {
    for (int64_t i = 0; i < n; ++i) dst[i] = C(static_cast<std::make_unsigned_t<S>>(src[i]));
  }
}

// Replaces the text; a new buffer of exactly n + 1 only when the old one is too small.
template <class C, class S>
void Assign(C*& data, int32_t& capacity, int32_t& length, const S* src, int64_t n) {
  CheckLength(n);
  if (n >= capacity) {
    // A source inside this buffer is always shorter than its capacity, so it is
    // never freed before it is read.
    Free(data);
    capacity = int32_t(n + 1);
    data = Allocate<C>(capacity);
  }
  Put(data, src, n);
  length = int32_t(n);
  data[length] = 0;
}

// Moves the text into a new buffer of new_capacity units.
template <class C>
void Regrow(C*& data, int32_t& capacity, int32_t length, int32_t new_capacity) {
  C* fresh = Allocate<C>(new_capacity);
  if (data) std::memcpy(fresh, data, size_t(length) * sizeof(C));
  fresh[length] = 0;
  if (data) Free(data);
  data = fresh;
  capacity = new_capacity;
}

// Appends n elements after growing by the strings' rule; a source inside the
// buffer is re-based when the buffer moves.
template <class C, class S>
void Append(C*& data, int32_t& capacity, int32_t& length, const S* src, int64_t n,
            int32_t (*growth)(int32_t, int32_t, int64_t)) {
  if (n <= 0) return;
  ptrdiff_t offset = -1;
  if constexpr (std::is_same_v<C, S>) {
    const uintptr_t at = uintptr_t(src), start = uintptr_t(data);
    if (data && at >= start && at < start + uintptr_t(capacity) * sizeof(C)) offset = src - data;
  }
  const int32_t grown = growth(capacity, length, n);
  if (grown != capacity) Regrow(data, capacity, length, grown);
  if constexpr (std::is_same_v<C, S>) {
    if (offset >= 0) src = data + offset;
  }
  Put(data + length, src, n);
  length += int32_t(n);
  data[length] = 0;
}

}  // namespace OV::str_buffer
