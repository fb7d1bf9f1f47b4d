/*
 * Keeps a polygon as a cyclic list of vertex indices that triangulation can cut down link by link.
 * Adding links makes the cached angles and winding stale; the angles are computed in one pass and
 * the winding is derived from them on demand. Removing a link repairs just the two angles beside
 * the gap, while joining a hole rebuilds the list. The vertex array must be set before angles are
 * computed.
 */
#include "engine/geometry/poly.h"

#include <cmath>

#include "engine/math/angle.h"
#include "engine/memory/memt.h"

namespace OV {

Poly& Poly::del() {
  links.del();
  angles_valid = 0;
  winding = WINDING_UNKNOWN;
  return *this;
}

Poly& Poly::set(const Vec* v, int new_id) {
  del();
  vertices = v;
  id = new_id;
  return *this;
}

PolyLink& Poly::add(int vertex, int edge) {
  angles_valid = 0;
  winding = WINDING_UNKNOWN;
  return links.add({vertex, edge, 0});
}

// --- Angles ---
void Poly::computeAngle(MemlNode* p, MemlNode* at, MemlNode* n) const {
  const Vec2 here = vertices[Meml<PolyLink>::elm(at).vertex].xy();
  const Vec2 to_prev = vertices[Meml<PolyLink>::elm(p).vertex].xy() - here;
  const Vec2 to_next = vertices[Meml<PolyLink>::elm(n).vertex].xy() - here;
  // The signed angle is turned into whole turns, and dropping the floor wraps it into one turn:
  // -π/2 becomes -0.25, then 0.75, then 3π/2.
  const float a = AngleDelta(to_prev, to_next) * 0.15915494f;
  Meml<PolyLink>::elm(at).angle = (a - std::floor(a)) * 6.2831855f;
}

void Poly::computeAngles() {
  if (!links.elms()) return;
  for (MemlNode* n = links.first(); n; n = n->next) computeAngle(prev(n), n, next(n));
  angles_valid = 1;
}

bool Poly::reversedWinding() {
  if (winding != WINDING_UNKNOWN) return winding == WINDING_TRUE;
  if (!links.elms()) return false;
  if (!angles_valid) computeAngles();
  float sum = 0;
  int count = 0;
  for (MemlNode* n = links.first(); n; n = n->next) {
    const float a = Meml<PolyLink>::elm(n).angle;
    if (!(a > 1.0f / 32768 && a < 6.283155f)) continue;  // spikes and straight-back turns
    sum += a;
    count++;
  }
  // A square's four angles sum to 2π one way round and 6π the other, against a limit of 4π. A
  // skipped corner is missing from both sum and count.
  const bool reversed = sum > float(count) * 3.1415927f;
  winding = reversed ? WINDING_TRUE : WINDING_FALSE;
  return reversed;
}

// --- Editing ---
float Poly::removeLink(MemlNode* link) {
  MemlNode* p = prev(link);
  MemlNode* n = next(link);
  links.remove(link);
  if (!links.elms()) {
    winding = WINDING_UNKNOWN;
    angles_valid = 0;
    return 0;
  }
  if (!angles_valid) return 0;
  // Only these two angles depended on the removed vertex. The cached winding is kept.
  computeAngle(prev(p), p, n);
  computeAngle(p, n, next(n));
  return Meml<PolyLink>::elm(n).angle;
}

void Poly::joinHole(const Poly& hole, MemlNode* l, MemlNode* h) {
  Memt<PolyLink, 64> joined;
  const auto append = [&](MemlNode* from, MemlNode* to) {  // from .. to, inclusive
    for (MemlNode* n = from; n; n = n == to ? nullptr : n->next) {
      joined.setNum(joined.elms() + 1);
      joined.last() = Meml<PolyLink>::elm(n);
    }
  };
  // l and h each enter twice, so 4 outer and 3 hole links give 9. The temporary copy is needed
  // because links is emptied before it is refilled.
  append(links.first(), l);
  append(h, hole.links.last());
  append(hole.links.first(), h);
  append(l, links.last());
  const bool angles = angles_valid || hole.angles_valid;
  links.del();
  for (const PolyLink& link : joined) links.add(link);
  winding = WINDING_UNKNOWN;
  angles_valid = 0;
  if (angles) computeAngles();
}

}  // namespace OV
