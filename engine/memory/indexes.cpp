#include "engine/memory/indexes.h"

namespace OV {

void RemapFromSelection(MemPtr<int> remap, CMemPtr<bool> selection, int count) {
  remap.setNumDiscard(count);
  int selected = selection.count();
  int n = count < selected ? count : selected;
  int next = 0;
  for (int i = 0; i < n; i++) remap[i] = selection.isSet(i) ? next++ : -1;
  for (int i = n; i < count; i++) remap[i] = -1;
}

void RemapIndexes(CMemPtr<int> remap, int* indexes, int count) {
  int n = remap.count();
  for (int i = 0; i < count; i++) {
    int v = indexes[i];
    indexes[i] = (v >= 0 && v < n) ? remap[v] : -1;
  }
}

void CopyFaceIndexes(void* dest, const int* triangles, int triangle_count, const int* quads, int quad_count,
                     bool bits16) {
  int64_t out = 0;
  auto put = [&](int v) {
    if (bits16)
      static_cast<uint16_t*>(dest)[out++] = uint16_t(v);
    else
      static_cast<int32_t*>(dest)[out++] = v;
  };
  for (int i = 0; i < triangle_count * 3; i++) put(triangles[i]);
  for (int q = 0; q < quad_count; q++) {
    const int* f = quads + q * 4;
    put(f[0]), put(f[1]), put(f[3]);
    put(f[3]), put(f[1]), put(f[2]);
  }
}

namespace {

void SwapEvery(int* v, int n, int stride, int a, int b) {
  if (!v || n <= 0) return;
  for (int i = 0; i < n; i++, v += stride) {
    int t = v[a];
    v[a] = v[b];
    v[b] = t;
  }
}

}  // namespace

void SwapPairs(int* pairs, int n) { SwapEvery(pairs, n, 2, 0, 1); }
void ReverseTriIndexes(int* tris, int n) { SwapEvery(tris, n, 3, 0, 2); }
void ReverseQuadIndexes(int* quads, int n) { SwapEvery(quads, n, 4, 0, 2); }

int IndexWidth(int limit) {
  if (limit <= 0) return 32;
  if (limit <= 256) return 8;
  if (limit <= 65536) return 16;
  if (limit <= 16777216) return 24;
  return 32;
}

}  // namespace OV
