/*
 * Filters and scores the rectangles a directional move could go to, and trims them as windows turn
 * out to lie over them. The origin, direction, minimum distance and start rectangle must be set
 * before add or ahead is called. The order of calls matters: cover cuts only candidates already in
 * the list, so a window has to be passed after what lies beneath it and before what lies above.
 * Cutting changes a candidate's visible rectangle but not its scores, which stay as add computed
 * them.
 */
#include "engine/gui/nav_search.h"

#include "engine/math/angle.h"

namespace OV {

namespace {

float Area(const Rect& r) { return r.w() * r.h(); }
bool OverlapsStrict(float a0, float a1, float b0, float b1) { return a0 < b1 && b0 < a1; }
bool OverlapsStrict(const Rect& a, const Rect& b) {
  return OverlapsStrict(a.min.x, a.max.x, b.min.x, b.max.x) && OverlapsStrict(a.min.y, a.max.y, b.min.y, b.max.y);
}

// The gap from the start's range to v's on one axis: 0 when they overlap.
float Gap(float v0, float v1, float s0, float s1) {
  // The sign tells the side: against a start range of 1 to 3, a range of 5 to 7 gives 2 and one of
  // -4 to -2 gives -3.
  if (v0 >= s1) return v0 - s1;
  if (v1 <= s0) return v1 - s0;
  return 0;
}

}  // namespace

bool RectSubtractLargest(Rect& r, const Rect& c) {
  Rect best{0, 0, 0, 0};
  float best_area = -1;
  auto consider = [&](const Rect& piece) {
    if (piece.w() <= 0 || piece.h() <= 0) return;
    float a = Area(piece);
    if (a >= best_area) {  // on equal areas the later piece wins
      best = piece;
      best_area = a;
    }
  };
  // Each piece is a full-length strip, so strips may share corners and only one survives. Cutting
  // (6,1)-(12,3) from (0,0)-(10,4) leaves 24 on the left against 10 below and 10 above, so the
  // left is kept.
  if (c.min.x > r.min.x) consider(Rect(r.min.x, r.min.y, c.min.x < r.max.x ? c.min.x : r.max.x, r.max.y));
  if (c.max.x < r.max.x) consider(Rect(c.max.x > r.min.x ? c.max.x : r.min.x, r.min.y, r.max.x, r.max.y));
  if (c.min.y > r.min.y) consider(Rect(r.min.x, r.min.y, r.max.x, c.min.y < r.max.y ? c.min.y : r.max.y));
  if (c.max.y < r.max.y) consider(Rect(r.min.x, c.max.y > r.min.y ? c.max.y : r.min.y, r.max.x, r.max.y));
  if (best_area < 0) return false;
  r = best;
  return true;
}

bool NavSearch::add(const Rect& visible, GuiObj* object, float fullArea) {
  const float min_area = fullArea * MinVisibleFactor;
  if (!(Area(visible) >= min_area)) return false;
  const Vec2 delta = visible.center() - origin;
  const float along = Dot(direction, delta);
  if (!(along > minDistance)) return false;

  // Without overlap across the direction, the centre offset stands in for the gap.
  Vec2 gap = delta;
  const Rect& s = startRect;
  if (direction.x != 0 && OverlapsStrict(s.min.y, s.max.y, visible.min.y, visible.max.y))
    gap = Vec2(Gap(visible.min.x, visible.max.x, s.min.x, s.max.x), 0);
  else if (direction.y != 0 && OverlapsStrict(s.min.x, s.max.x, visible.min.x, visible.max.x))
    gap = Vec2(0, Gap(visible.min.y, visible.max.y, s.min.y, s.max.y));
  const float gap_along = Dot(direction, gap);
  // A zero gap, from touching or overlapping, is kept; a nonzero one must point forward.
  if (gap_along <= 0 && (gap.x != 0 || gap.y != 0)) return false;

  NavCandidate& c = candidates.New();
  c.covered = 0;
  c.minVisibleArea = min_area;
  c.centreScore = DistByAngle(Dot(delta, delta), along);
  c.edgeScore = DistByAngle(Dot(gap, gap), gap_along);
  c.visibleRect = visible;
  c.object = object;
  return true;
}

bool NavSearch::ahead(const Rect& r) const {
  if (r.min.x > r.max.x || r.min.y > r.max.y) return false;
  // This is the corner farthest along the direction, so if it fails, no point of r can pass.
  const Vec2 corner(direction.x >= 0 ? r.max.x : r.min.x, direction.y >= 0 ? r.max.y : r.min.y);
  return Dot(direction, corner - origin) > minDistance;
}

void NavSearch::cover(const Rect& w) {
  // Going backwards means the element moved into a freed place has already been checked.
  for (int i = candidates.elms() - 1; i >= 0; --i) {
    NavCandidate& c = candidates[i];
    if (!OverlapsStrict(c.visibleRect, w)) continue;
    if (RectSubtractLargest(c.visibleRect, w) && Area(c.visibleRect) >= c.minVisibleArea) {
      c.covered = 1;
      continue;
    }
    c = candidates.last();  // the last moves into its place
    candidates.removeLast();
  }
  if (state == 0 || !OverlapsStrict(startRect, w)) return;
  state = 2;
  // A fully covered start shrinks to the origin, and later gaps are measured from that point.
  if (!RectSubtractLargest(startRect, w)) startRect = Rect(origin, origin);
}

}  // namespace OV
