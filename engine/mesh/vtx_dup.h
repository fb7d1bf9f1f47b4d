// The duplicate search over any list of positions: every element gets the
// index of its representative, itself or the first qualifying earlier element
// near it (per axis within eps, in the same or a neighbouring cell of a grid
// laid over box for the element count) that is a representative itself.
#pragma once
#include <cstdint>
#include <functional>

#include "engine/geometry/box.h"
#include "engine/memory/mem_ptr.h"

namespace OV {

using DupEqual = std::function<bool(int element, int candidate)>;  // empty: positions alone decide

// Positions at *positions with pos_stride bytes between them, representatives
// written at rep with rep_stride; returns the number of representatives.
int DupSearch(int n, const Box& box, const Vec* const* positions, int pos_stride, int32_t* rep, int rep_stride,
              float eps, const DupEqual& equal = {});

// Records that start with a Vec position followed by an int representative.
template <typename T> int SetVtxDup(MemPtr<T> records, const Box& box, float eps) {
  static_assert(sizeof(T) >= sizeof(Vec) + sizeof(int32_t), "a record holds a position and an index");
  T* data = records.data();
  const Vec* first = reinterpret_cast<const Vec*>(data);
  return DupSearch(records.count(), box, &first, int(sizeof(T)),
                   reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(data) + sizeof(Vec)), int(sizeof(T)), eps);
}

}  // namespace OV
