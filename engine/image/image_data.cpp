/*
 * Moves mip pixels between memory layouts, and from a File into memory. A caller describes each
 * side with a MipLayout, taken from a locked image or computed from size and type, and hands both
 * to a copy or read routine. Reading steps over surplus file bytes with the same skip routine that
 * callers can use, and failure travels in the File's ok flag.
 */
#include "engine/image/image_data.h"

#include <cstring>

#include "engine/file/file.h"
#include "engine/image/image.h"

namespace OV {
namespace {

int Min(int a, int b) { return a < b ? a : b; }

}  // namespace

// A short File is moved to its end and marked as failed. A zero or negative n moves nothing and
// just reports the flag.
bool SkipImageData(File& f, int64_t n) {
  if (n <= 0) return f.ok;
  if (f.left() < n) {
    f.pos(f.size());
    f.ok = 0;
    return false;
  }
  if (!f.pos(f.pos() + n)) f.ok = 0;
  return f.ok;
}

namespace {

}  // namespace

MipLayout LockedLayout(const Image& image) {
  return {int(image.pitch), image.softBlocksY(image.lockMip), int64_t(image.pitch2), image.lockSize.z};
}

// Slices are packed without gaps. Depth halves per mip but stays at least 1: d = 8 gives 2 at mip
// 2 and 1 at mip 5. The test for 31 keeps the shift within an int's width.
MipLayout TypeLayout(int w, int h, int d, int m, int type) {
  int pitch = ImagePitch(w, h, m, type), rows = ImageBlocksY(w, h, m, type);
  int depth = m >= 31 ? 1 : d >> m;
  return {pitch, rows, int64_t(pitch) * rows, depth < 1 ? 1 : depth};
}

void CopyImageData(const uint8_t* src, const MipLayout& s, uint8_t* dest, const MipLayout& d) {
  if (s == d) {
    memcpy(dest, src, size_t(s.slice) * size_t(s.depth));
    return;
  }
  int depth = Min(s.depth, d.depth), rows = Min(s.rows, d.rows), n = Min(s.pitch, d.pitch);
  for (int z = 0; z < depth; z++) {
    const uint8_t* sp = src + size_t(z) * s.slice;
    uint8_t* dp = dest + size_t(z) * d.slice;
    for (int y = 0; y < rows; y++) {
      memcpy(dp + size_t(y) * d.pitch, sp + size_t(y) * s.pitch, size_t(n));
      if (d.pitch > n) memset(dp + size_t(y) * d.pitch + n, 0, size_t(d.pitch - n));
    }
    // This clears whole rows only; bytes of a slice beyond rows * pitch stay as they were.
    for (int y = rows; y < d.rows; y++) memset(dp + size_t(y) * d.pitch, 0, size_t(d.pitch));
  }
  for (int z = depth; z < d.depth; z++) memset(dest + size_t(z) * d.slice, 0, size_t(d.slice));
}

void CopyImageDataFaces(const uint8_t* src, const MipLayout& s, uint8_t* dest, const MipLayout& d, int faces) {
  if (s == d) {
    memcpy(dest, src, size_t(s.slice) * size_t(s.depth) * size_t(faces));
    return;
  }
  for (int f = 0; f < faces; f++)
    CopyImageData(src + size_t(f) * s.slice * s.depth, s, dest + size_t(f) * d.slice * d.depth, d);
}

bool ReadImageData(File& f, const MipLayout& s, uint8_t* dest, const MipLayout& d) {
  // The length is passed as an int, so larger data goes row by row even when the layouts match.
  if (s == d && s.slice * s.depth <= INT32_MAX) return f.get(dest, int(s.slice * s.depth));
  int depth = Min(s.depth, d.depth), rows = Min(s.rows, d.rows), n = Min(s.pitch, d.pitch);
  // Walks the whole file layout, not just the common part, so the File ends up right after this
  // mip.
  for (int z = 0; z < s.depth; z++) {
    if (z >= depth) {
      SkipImageData(f, s.slice);
      continue;
    }
    uint8_t* dp = dest + size_t(z) * d.slice;
    for (int y = 0; y < s.rows; y++) {
      if (y >= rows) {
        SkipImageData(f, s.pitch);
        continue;
      }
      f.get(dp + size_t(y) * d.pitch, n);
      if (s.pitch > n) SkipImageData(f, s.pitch - n);
      if (d.pitch > n) memset(dp + size_t(y) * d.pitch + n, 0, size_t(d.pitch - n));
    }
    for (int y = rows; y < d.rows; y++) memset(dp + size_t(y) * d.pitch, 0, size_t(d.pitch));
    int64_t skip = s.slice - int64_t(s.rows) * s.pitch;
    if (skip > 0) SkipImageData(f, skip);
  }
  for (int z = depth; z < d.depth; z++) memset(dest + size_t(z) * d.slice, 0, size_t(d.slice));
  return f.ok;
}

}  // namespace OV
