// Integer index arrays: selection-to-remap tables, remapping, triangle output
// with quads split, and the compact save form (one width byte: 8, 16, 24 or
// 32 bits per index, then every index's low bytes, least significant first;
// the count is stored by the caller's format).
#pragma once
#include <cstdint>

#include "engine/base/mem.h"
#include "engine/memory/mem_ptr.h"
#include "engine/memory/memt.h"
#include "engine/memory/raw_io.h"

namespace OV {

// remap[i] = number of selected elements before i when i is selected, else -1.
void RemapFromSelection(MemPtr<int> remap, CMemPtr<bool> selection, int count);
// Each index v becomes remap[v] when 0 <= v < remap count, else -1.
void RemapIndexes(CMemPtr<int> remap, int* indexes, int count);
// Triangles as they are, then each quad (a, b, c, d) as (a, b, d) and (d, b, c).
void CopyFaceIndexes(void* dest, const int* triangles, int triangle_count, const int* quads, int quad_count,
                     bool bits16);

// In place over n pairs, triples or quadruples of int32; null or n <= 0 does nothing.
void SwapPairs(int* pairs, int n);           // (a, b) -> (b, a)
void ReverseTriIndexes(int* tris, int n);    // (a, b, c) -> (c, b, a)
void ReverseQuadIndexes(int* quads, int n);  // (a, b, c, d) -> (c, b, a, d)

// Bits per index for values below limit: 256 values still fit in 8 bits.
int IndexWidth(int limit);

// FILE is the engine's File (a template so the containers sit below the file library).
template <typename FILE> bool SaveIndexes(FILE& f, const int* indexes, int count, int limit) {
  uint8_t width = uint8_t(IndexWidth(limit));
  const int unit = width / 8;
  f.put(&width, 1);
  if (width == 32) {
    detail::PutRaw(f, indexes, int64_t(count) * unit);
    return f.ok;
  }
  // Narrowed a piece at a time, so no count makes a buffer past an int of bytes.
  constexpr int Piece = 16384;
  Memt<uint8_t, Piece * 3> temp;
  temp.setNum(Piece * unit);
  for (int done = 0; done < count && f.ok; done += Piece) {
    int n = count - done < Piece ? count - done : Piece;
    if (width == 8) Copy32To8(temp.data(), indexes + done, n);
    if (width == 16) Copy32To16(temp.data(), indexes + done, n);
    if (width == 24) Copy32To24(temp.data(), indexes + done, n);
    f.put(temp.data(), n * unit);
  }
  return f.ok;
}

// Reads into the start of indexes and widens in place; an unknown width reads nothing more.
template <typename FILE> bool LoadIndexes(FILE& f, int* indexes, int count) {
  uint8_t width = 0;
  if (!f.get(&width, 1)) width = 0;
  if (width != 8 && width != 16 && width != 24 && width != 32) return false;
  if (!detail::GetRaw(f, indexes, int64_t(count) * (width / 8))) return false;
  if (width == 8) Copy8To32(indexes, indexes, count);
  if (width == 16) Copy16To32(indexes, indexes, count);
  if (width == 24) Copy24To32(indexes, indexes, count);
  return f.ok;
}

}  // namespace OV
