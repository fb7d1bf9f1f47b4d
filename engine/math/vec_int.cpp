/*
 * Holds the integer vector operations that need more than a line: clamping to a rectangle, squared
 * distance, ordering, text output and index reversal.
 */
#include "engine/math/vec_int.h"

#include <utility>

#include "engine/math/rect.h"

namespace OV {

VecI2& VecI2::clamp(const RectI& r) {
  if (x < r.min.x) x = r.min.x;
  else if (x > r.max.x) x = r.max.x;
  if (y < r.min.y) y = r.min.y;
  else if (y > r.max.y) y = r.max.y;
  return *this;
}

int32_t Dist2(const VecI2& a, const VecI2& b) {
  // In 64 bits so that far-apart cells wrap instead of overflowing.
  int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return int32_t(uint32_t(uint64_t(dx * dx) + uint64_t(dy * dy)));
}

// Row by row order: (9, 0) comes before (0, 1), because x decides only within equal y.
int CompareYX(const VecI2& a, const VecI2& b) {
  if (a.y < b.y) return -1;
  if (a.y > b.y) return 1;
  if (a.x < b.x) return -1;
  if (a.x > b.x) return 1;
  return 0;
}

Str& operator+=(Str& s, const VecI2& v) {
  s += v.x;
  s += ", ";
  s += v.y;
  return s;
}

Str operator+(const Str& s, const VecI2& v) {
  // Two 11-character int32 texts and the separator.
  Str r = StrForConcat(s, 24);
  // Appending through += keeps both operators' text identical.
  r += v;
  return r;
}

// --- Reversal ---
void Reverse(VecI2* v, int n) {
  if (!v || n <= 0) return;
  for (int i = 0; i < n; ++i) std::swap(v[i].x, v[i].y);
}

void Reverse(VecI* v, int n) {
  if (!v || n <= 0) return;
  for (int i = 0; i < n; ++i) std::swap(v[i].x, v[i].z);
}

// Swapping two opposite corners walks the same outline backwards: 0, 1, 2, 3 becomes 2, 1, 0, 3.
void Reverse(VecI4* v, int n) {
  if (!v || n <= 0) return;
  for (int i = 0; i < n; ++i) std::swap(v[i].x, v[i].z);
}

}  // namespace OV
