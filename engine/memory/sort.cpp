// Sort and binary search. One quicksort drives both the contiguous arrays
// (elements swapped and shifted as bytes, pivot copied out) and Memx (valid
// list positions reordered, pivot used in place because elements never move).
#include "engine/memory/sort.h"

#include <cstddef>

#include "engine/base/mem.h"
#include "engine/memory/memt.h"
#include "engine/memory/memx.h"

namespace OV {

namespace {

struct Range {
  int first, last;
};

constexpr int kInsertionSpan = 16;  // last - first: ranges of up to 17 elements

// Ops: compare(i, j), comparePivot(i), swap(i, j), moveDown(from, to), setPivot(i).
template <typename Ops>
void QuickSort(Ops& ops, int elms) {
  if (elms < 2) return;
  Memt<Range, 8192> stack;
  stack.add({0, elms - 1});
  while (stack.elms()) {
    Range r = stack.last();
    stack.removeLast();
    int first = r.first, last = r.last;

    if (last - first <= kInsertionSpan) {
      for (int k = first + 1; k <= last; k++) {
        int p = k;
        while (p > first && ops.compare(p - 1, k) > 0) p--;
        if (p != k) ops.moveDown(k, p);
      }
      continue;
    }

    int mid = int((uint32_t(first) + uint32_t(last)) / 2);
    if (ops.compare(first, last) > 0) ops.swap(first, last);
    if (ops.compare(first, mid) > 0) ops.swap(first, mid);
    if (ops.compare(mid, last) > 0) ops.swap(mid, last);
    ops.setPivot(mid);

    // The bounds only matter for an inconsistent compare: they keep the scan
    // inside the range so the sort always ends without touching other memory.
    int i = first, j = last;
    do {
      while (i < last && ops.comparePivot(i) < 0) i++;
      while (j > first && ops.comparePivot(j) > 0) j--;
      if (i <= j) {
        ops.swap(i, j);
        i++;
        j--;
      }
    } while (i <= j);

    if (first < j) stack.add({first, j});
    if (i < last) stack.add({i, last});  // taken next
  }
}

struct ArrayOps {
  ArrayOps(void* d, int elm_size, CompareFunc c, CompareUserFunc cu, void* u)
      : data(static_cast<char*>(d)), size(elm_size), cmp(c), cmp_user(cu), user(u) {}

  char* data;
  int64_t size;
  CompareFunc cmp;
  CompareUserFunc cmp_user;
  void* user;
  // The pivot is handed to compare as an element, so it is aligned as the
  // allocator aligns the array's own blocks. Also the temporary of the
  // insertion moves.
  using PivotUnit = std::max_align_t;
  Memt<PivotUnit, 65536 / sizeof(PivotUnit)> pivot;

  void* at(int i) const { return data + i * size; }
  int call(const void* a, const void* b) const { return cmp ? cmp(a, b) : cmp_user(a, b, user); }
  int compare(int i, int j) const { return call(at(i), at(j)); }
  int comparePivot(int i) const { return call(at(i), pivot.data()); }
  void swap(int i, int j) { Swap(at(i), at(j), size); }
  void moveDown(int from, int to) { MoveElmDown(data, int(size), from, to, pivot.data()); }
  void setPivot(int i) { Copy(pivot.data(), at(i), size); }
};

void SortArray(ArrayOps& ops, int elms) {
  if (elms < 2 || ops.size <= 0) return;
  // An element above 64 KiB gets a heap block.
  ops.pivot.setNum(int((ops.size + int64_t(sizeof(ArrayOps::PivotUnit)) - 1) / int64_t(sizeof(ArrayOps::PivotUnit))));
  QuickSort(ops, elms);
}

struct MemxOps {
  _Memx& memx;
  CompareFunc cmp;
  const void* pivot = nullptr;

  int compare(int i, int j) const { return cmp(memx[i], memx[j]); }
  int comparePivot(int i) const { return cmp(memx[i], pivot); }
  void swap(int i, int j) { memx.swapElms(i, j); }
  void moveDown(int from, int to) { memx.moveElmDown(from, to); }
  void setPivot(int i) { pivot = memx[i]; }
};

template <typename AT>
bool Search(int elms, const void* value, int& index, CompareFunc compare, AT at) {
  if (elms < 1) {
    index = 0;
    return false;
  }
  int lo = 0, hi = elms;
  for (;;) {
    int mid = int((uint32_t(lo) + uint32_t(hi)) / 2);
    int r = compare(at(mid), value);
    if (r == 0) {
      index = mid;
      return true;
    }
    if (r < 0) {
      lo = mid + 1;
      if (lo >= hi) break;
    } else {
      if (lo >= mid) break;
      hi = mid;
    }
  }
  index = lo;
  return false;
}

}  // namespace

void Sort(void* data, int elms, int elm_size, CompareFunc compare) {
  ArrayOps ops(data, elm_size, compare, nullptr, nullptr);
  SortArray(ops, elms);
}

void Sort(void* data, int elms, int elm_size, void* user, CompareUserFunc compare) {
  ArrayOps ops(data, elm_size, nullptr, compare, user);
  SortArray(ops, elms);
}

bool BinarySearch(const void* data, int elms, int elm_size, const void* value, int& index, CompareFunc compare) {
  const char* d = static_cast<const char*>(data);
  return Search(elms, value, index, compare, [&](int i) { return d + int64_t(i) * elm_size; });
}

void _Memx::sort(CompareFunc compare) {
  MemxOps ops{*this, compare};
  QuickSort(ops, elms());
}

bool _Memx::binarySearch(const void* value, int& index, CompareFunc compare) const {
  return Search(elms(), value, index, compare, [&](int i) { return (*this)[i]; });
}

}  // namespace OV
