// Axis-aligned rectangles: Rect (floats) and RectI (integers, inclusive: both
// its min and its max cell belong to it). A Rect is meant to have min <= max on
// each axis; an intersection that leaves min > max stands for the empty
// rectangle, and nothing here repairs it.
//
// Map: Rect | RectI | overlap and containment | gaps
#pragma once
#include "engine/math/vec2.h"
#include "engine/math/vec_int.h"

namespace OV {

class MeshBase;
struct Tri2;
struct Color;
struct Vec4;

// --- Rect ---
struct Rect {
  Vec2 min, max;

  Rect() = default;  // fields left undefined, as the containers expect
  constexpr Rect(const Vec2& min, const Vec2& max) : min(min), max(max) {}
  constexpr Rect(float min_x, float min_y, float max_x, float max_y) : min(min_x, min_y), max(max_x, max_y) {}
  explicit Rect(const Tri2& t);  // bounds of the three corners (engine/math/tri.h)
  // The x and y ranges of the mesh's position bounds; zero without vertexes (engine/mesh).
  explicit Rect(const MeshBase& m);

  Rect& set(float min_x, float min_y, float max_x, float max_y) {
    min.set(min_x, min_y);
    max.set(max_x, max_y);
    return *this;
  }

  float w() const { return max.x - min.x; }
  float h() const { return max.y - min.y; }
  Vec2 size() const { return max - min; }
  Vec2 center() const { return (min + max) * 0.5f; }

  Rect& intersect(const Rect& r);  // may leave the rectangle empty (min > max)
  Rect& include(const Rect& r);
  Rect& include(const Vec2& p);    // per axis: below min → min = p, else above max → max = p

  Rect& extend(float d) { min -= d; max += d; return *this; }
  Rect& extend(const Vec2& d) { min -= d; max += d; return *this; }
  Rect& extendX(float d) { min.x -= d; max.x += d; return *this; }
  Rect& extendY(float d) { min.y -= d; max.y += d; return *this; }
  Rect& moveY(float d) { min.y += d; max.y += d; return *this; }

  // The greatest signed distance of the rectangle from the line through point
  // with the given normal.
  float farDist(const Vec2& point, const Vec2& normal) const;

  // A rectangle of the given aspect (width / height) derived from this one.
  // mode bits 0-2 choose the rule: 0 unchanged, 1 fit inside, 2 cover,
  // 3 always cut the height, 4-7 always cut the width. Bits 3-4 place a width
  // cut and bits 5-6 a height cut: 1 keeps the min side, 2 the max side,
  // anything else centres. Each axis keeps the input's orientation.
  Rect fitAspect(unsigned mode, float aspect) const;

  // Drawn through the 2D batch (engine/render/rect_draw.cpp): filled, or a
  // one-pixel outline inset by half a pixel; the border is a frame of the
  // given width outside the rectangle.
  void draw(const Color& color, bool fill = true) const;
  void draw(const Vec4& color, bool fill = true) const;
  void drawBorder(const Color& color, float width) const;
};

constexpr bool operator==(const Rect& a, const Rect& b) { return a.min == b.min && a.max == b.max; }
constexpr bool operator!=(const Rect& a, const Rect& b) { return a.min != b.min || a.max != b.max; }

inline constexpr unsigned FitKeepMinX = 8, FitKeepMaxX = 16, FitKeepMinY = 32, FitKeepMaxY = 64;

// --- RectI ---
struct RectI {
  VecI2 min, max;

  RectI() = default;
  constexpr RectI(const VecI2& min, const VecI2& max) : min(min), max(max) {}
  constexpr RectI(int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y)
      : min(min_x, min_y), max(max_x, max_y) {}

  RectI& set(int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y) {
    min.set(min_x, min_y);
    max.set(max_x, max_y);
    return *this;
  }

  RectI& include(const VecI2& p);  // per axis: below min → min = p, else above max → max = p
  RectI& extend(int32_t d) {
    min.x -= d; min.y -= d;
    max.x += d; max.y += d;
    return *this;
  }
};

constexpr bool operator==(const RectI& a, const RectI& b) { return a.min == b.min && a.max == b.max; }
constexpr bool operator!=(const RectI& a, const RectI& b) { return a.min != b.min || a.max != b.max; }

// Three-way, by min.x, min.y, max.x, then max.y (first field first).
int Compare(const RectI& a, const RectI& b);

// --- Overlap and containment ---
// Touching edges count (for RectI a shared border cell overlaps).
bool Overlap(const Rect& a, const Rect& b);
bool Overlap(const RectI& a, const RectI& b);
// Touching edges do not count; the X and Y forms test one axis only.
bool OverlapStrict(const Rect& a, const Rect& b);
bool OverlapX(const Rect& a, const Rect& b);
bool OverlapY(const Rect& a, const Rect& b);

// Inside r widened by EqualEps on every side.
bool Inside(const Vec2& p, const Rect& r);
bool Inside(const Rect& a, const Rect& b);
bool Inside(const RectI& a, const RectI& b);

// Signed gap from a to b on one axis: positive when b lies beyond a's max,
// negative when b lies before a's min, 0 when the ranges meet.
float GapX(const Rect& a, const Rect& b);
float GapY(const Rect& a, const Rect& b);

inline constexpr Rect RectZero(0, 0, 0, 0);
inline constexpr Rect RectUnit(0, 0, 1, 1);

}  // namespace OV
