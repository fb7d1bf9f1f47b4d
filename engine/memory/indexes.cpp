/*
 * Builds and applies index remap tables and rewrites face index arrays for output or flipped
 * winding. RemapFromSelection makes the table that RemapIndexes can then apply, with -1 marking a
 * dropped element in both. The functions keep no state, and the caller owns the arrays.
 */
#include "engine/memory/indexes.h"

namespace OV {

void RemapFromSelection(MemPtr<int> remap, CMemPtr<bool> selection, int count) {
  remap.setNumDiscard(count);
  int selected = selection.count();
  int n = count < selected ? count : selected;
  int next = 0;
  // A selection shorter than count leaves the tail unselected: flags 1, 0, 1 with count 5 give 0,
  // -1, 1, -1, -1.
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

namespace {

template <typename OUT> void FaceIndexesAs(OUT* o, const int* triangles, int triangle_count, const int* quads,
                                           int quad_count) {
  for (int64_t i = 0, n = int64_t(triangle_count) * 3; i < n; i++) o[i] = OUT(triangles[i]);
  o += int64_t(triangle_count) * 3;
  for (int q = 0; q < quad_count; q++, o += 6) {
    const int* f = quads + q * 4;
    // Both halves share the edge f[1]-f[3] and keep the quad's winding.
    o[0] = OUT(f[0]), o[1] = OUT(f[1]), o[2] = OUT(f[3]);
    o[3] = OUT(f[3]), o[4] = OUT(f[1]), o[5] = OUT(f[2]);
  }
}

}  // namespace

void CopyFaceIndexes(void* dest, const int* triangles, int triangle_count, const int* quads, int quad_count,
                     bool bits16) {
  if (bits16) FaceIndexesAs(static_cast<uint16_t*>(dest), triangles, triangle_count, quads, quad_count);
  else FaceIndexesAs(static_cast<int32_t*>(dest), triangles, triangle_count, quads, quad_count);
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
// Swapping slots 0 and 2 flips the winding yet keeps b and d in place, so CopyFaceIndexes still
// splits along the same diagonal.
void ReverseQuadIndexes(int* quads, int n) { SwapEvery(quads, n, 4, 0, 2); }

int IndexWidth(int limit) {
  if (limit <= 0) return 32;
  if (limit <= 256) return 8;
  if (limit <= 65536) return 16;
  if (limit <= 16777216) return 24;
  return 32;
}

}  // namespace OV
