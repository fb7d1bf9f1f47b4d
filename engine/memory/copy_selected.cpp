/*
 * Compacts an array by a parallel array of flags, whose count sets how many elements are examined.
 */
#include "engine/memory/copy_selected.h"

#include "engine/base/mem.h"

namespace OV {

void CopySelected(void* dest, const void* src, CMemPtr<bool> selection, int elm_size) {
  if (!dest || !src || elm_size <= 0) return;
  int n = selection.count();
  // Tests the raw byte, so a flag holding 2 selects nothing.
  auto flag = [&](int i) { return *reinterpret_cast<const uint8_t*>(&selection[i]) == 1; };
  // Direct paths for bytes and 32-bit values, the common selection targets.
  if (elm_size == 1) {
    auto* d = static_cast<uint8_t*>(dest);
    auto* s = static_cast<const uint8_t*>(src);
    // The write position moves only on a selected element: flags 1, 0, 1 over a, b, c leave a, c.
    for (int i = 0; i < n; i++)
      if (flag(i)) *d++ = s[i];
    return;
  }
  if (elm_size == 4) {
    auto* d = static_cast<uint32_t*>(dest);
    auto* s = static_cast<const uint32_t*>(src);
    for (int i = 0; i < n; i++)
      if (flag(i)) *d++ = s[i];
    return;
  }
  auto* d = static_cast<char*>(dest);
  auto* s = static_cast<const char*>(src);
  for (int i = 0; i < n; i++) {
    if (!flag(i)) continue;
    // The offset is computed in 64 bits, since index times size can exceed an int.
    Copy(d, s + int64_t(i) * elm_size, int64_t(elm_size));
    d += elm_size;
  }
}

}  // namespace OV
