/*
 * Rectangle arithmetic on plain min and max corners, with the x and y axes handled independently
 * nearly everywhere. The in-place methods return *this so calls can be chained, while the free
 * functions only read their arguments. Only fitAspect accepts swapped ends and sorts them first;
 * the other functions compare min and max as given.
 */
#include "engine/math/rect.h"

#include <algorithm>

namespace OV {

// --- Rect ---
Rect& Rect::intersect(const Rect& r) {
  // Disjoint ranges cross over: [0, 1] with [3, 4] gives min 3 and max 1.
  min.x = std::max(min.x, r.min.x);
  min.y = std::max(min.y, r.min.y);
  max.x = std::min(max.x, r.max.x);
  max.y = std::min(max.y, r.max.y);
  return *this;
}

Rect& Rect::include(const Rect& r) {
  min.x = std::min(min.x, r.min.x);
  min.y = std::min(min.y, r.min.y);
  max.x = std::max(max.x, r.max.x);
  max.y = std::max(max.y, r.max.y);
  return *this;
}

Rect& Rect::include(const Vec2& p) {
  // The else relies on min <= max, where a point cannot lie beyond both ends. On an inverted range
  // a single point may move just one end.
  if (p.x < min.x) min.x = p.x;
  else if (p.x > max.x) max.x = p.x;
  if (p.y < min.y) min.y = p.y;
  else if (p.y > max.y) max.y = p.y;
  return *this;
}

float Rect::farDist(const Vec2& point, const Vec2& normal) const {
  // The signs of the normal pick the corner farthest along it, so one dot product suffices. The
  // result scales with the normal's length, and a negative one means the whole rectangle lies
  // behind the line.
  Vec2 corner(normal.x >= 0 ? max.x : min.x, normal.y >= 0 ? max.y : min.y);
  return Dot(corner - point, normal);
}

namespace {
// Moves the ends of [lo, hi] inwards by cut (outwards when negative), keeping
// the lo end (place 1), the hi end (place 2), or centred (anything else).
void CutRange(float& lo, float& hi, float cut, unsigned place) {
  if (place == 1) {
    hi -= cut;
  } else if (place == 2) {
    lo += cut;
  } else {
    lo += cut * 0.5f;
    hi -= cut * 0.5f;
  }
}
}  // namespace

Rect Rect::fitAspect(unsigned mode, float aspect) const {
  unsigned rule = mode & 7;
  if (rule == 0) return *this;
  // Sorted ends keep w and h from being negative; the swaps at the end restore the flipped axes.
  float min_x = std::min(min.x, max.x), max_x = std::max(min.x, max.x);
  float min_y = std::min(min.y, max.y), max_y = std::max(min.y, max.y);
  float w = max_x - min_x, h = max_y - min_y;

  bool cut_width;
  switch (rule) {
    // For a 4 by 2 rectangle and aspect 1, w / h is 2. Fit cuts the width by 4 - 2 * 1 = 2, giving
    // 2 by 2; cover cuts the height by 2 - 4 / 1 = -2, giving 4 by 4.
    case 1: cut_width = !(aspect > w / h); break;  // fit inside
    case 2: cut_width = aspect >= w / h; break;    // cover: a negative cut grows
    case 3: cut_width = false; break;
    default: cut_width = true; break;
  }
  if (cut_width) {
    CutRange(min_x, max_x, w - h * aspect, (mode >> 3) & 3);
  } else {
    CutRange(min_y, max_y, h - w / aspect, (mode >> 5) & 3);
  }

  Rect r(min_x, min_y, max_x, max_y);
  if (min.x > max.x) std::swap(r.min.x, r.max.x);
  if (min.y > max.y) std::swap(r.min.y, r.max.y);
  return r;
}

// --- RectI ---
RectI& RectI::include(const VecI2& p) {
  if (p.x < min.x) min.x = p.x;
  else if (p.x > max.x) max.x = p.x;
  if (p.y < min.y) min.y = p.y;
  else if (p.y > max.y) max.y = p.y;
  return *this;
}

int Compare(const RectI& a, const RectI& b) {
  const int32_t ka[4] = {a.min.x, a.min.y, a.max.x, a.max.y};
  const int32_t kb[4] = {b.min.x, b.min.y, b.max.x, b.max.y};
  for (int i = 0; i < 4; ++i) {
    if (ka[i] < kb[i]) return -1;
    if (ka[i] > kb[i]) return 1;
  }
  return 0;
}

// --- Overlap and containment ---
bool Overlap(const Rect& a, const Rect& b) {
  return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y;
}

bool Overlap(const RectI& a, const RectI& b) {
  return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y;
}

// Ranges [0, 1] and [1, 2] fail because 1 < 1 is false.
bool OverlapX(const Rect& a, const Rect& b) { return b.max.x > a.min.x && b.min.x < a.max.x; }
bool OverlapY(const Rect& a, const Rect& b) { return b.max.y > a.min.y && b.min.y < a.max.y; }
bool OverlapStrict(const Rect& a, const Rect& b) { return OverlapX(a, b) && OverlapY(a, b); }

bool Inside(const Vec2& p, const Rect& r) {
  return p.x >= r.min.x - EqualEps && p.x <= r.max.x + EqualEps && p.y >= r.min.y - EqualEps &&
         p.y <= r.max.y + EqualEps;
}

bool Inside(const Rect& a, const Rect& b) {
  return a.min.x >= b.min.x - EqualEps && a.max.x <= b.max.x + EqualEps && a.min.y >= b.min.y - EqualEps &&
         a.max.y <= b.max.y + EqualEps;
}

bool Inside(const RectI& a, const RectI& b) {
  return a.min.x >= b.min.x && a.min.y >= b.min.y && a.max.x <= b.max.x && a.max.y <= b.max.y;
}

// --- Gaps ---
namespace {
// With a = [0, 2] and b = [5, 6] the gap is 3; exchanging them gives 2 - 5 = -3.
float Gap(float a_min, float a_max, float b_min, float b_max) {
  if (b_min > a_max) return b_min - a_max;
  if (b_max >= a_min) return 0;
  return b_max - a_min;
}
}  // namespace

float GapX(const Rect& a, const Rect& b) { return Gap(a.min.x, a.max.x, b.min.x, b.max.x); }
float GapY(const Rect& a, const Rect& b) { return Gap(a.min.y, a.max.y, b.min.y, b.max.y); }

}  // namespace OV
