// Sorting and binary search over arrays of elements of any size, driven by a
// three-way compare callback (negative, 0, positive).
//
// Sort: iterative quicksort (median of three, Hoare partition) that finishes
// ranges of up to 17 elements by insertion, which keeps equal elements of such
// a range in their order. No recursion; the range stack and the pivot live in
// inline buffers on the caller's stack (about 128 KiB together).
#pragma once
#include "engine/memory/memc.h"

namespace OV {

void Sort(void* data, int elms, int elm_size, CompareFunc compare);
void Sort(void* data, int elms, int elm_size, void* user, CompareUserFunc compare);

// compare(element, value). Returns true with the element's index, or false with
// the insertion position: every element before it orders before the value.
bool BinarySearch(const void* data, int elms, int elm_size, const void* value, int& index, CompareFunc compare);

// Three-way compare of two values of T by operator<, for tables of plain values.
template <typename T> int CompareValue(const void* a, const void* b) {
  const T& x = *static_cast<const T*>(a);
  const T& y = *static_cast<const T*>(b);
  return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace OV
