#include "engine/geometry/convex_hull.h"

#include <cmath>

#include "engine/memory/memt.h"
#include "engine/memory/sort.h"

namespace OV {

namespace {

struct HullPoint {
  float x, z;
  float slope;  // dz/dx from the pivot
  float dist;   // |dx| + |dz|
};

// Larger first, NaN after everything, so that the order stays total.
int CompareDescending(float a, float b) {
  const bool an = std::isnan(a), bn = std::isnan(b);
  if (an || bn) return int(an) - int(bn);
  return a > b ? -1 : (a < b ? 1 : 0);
}

int CompareHullPoints(const void* a, const void* b) {
  const HullPoint& p = *static_cast<const HullPoint*>(a);
  const HullPoint& q = *static_cast<const HullPoint*>(b);
  if (int c = CompareDescending(p.slope, q.slope)) return c;
  return -CompareDescending(p.dist, q.dist);  // nearer first
}

int Pivot(const Vec* points, int n) {
  int best = 0;
  for (int i = 1; i < n; i++) {
    const Vec &p = points[i], &b = points[best];
    if (p.x < b.x || (p.x == b.x && p.z <= b.z)) best = i;  // equal points: the highest index
  }
  return best;
}

}  // namespace

void ConvexHullXZ(MemPtr<Vec2> out, const Vec* points, int n) {
  out.clear();
  if (!points || n <= 0) return;
  if (n == 1) {
    out.New() = {points[0].x, points[0].z};
    return;
  }
  const Vec& pivot = points[Pivot(points, n)];
  Memt<HullPoint, 4096> records;  // on the stack for the usual sizes
  records.setNum(n);
  for (int i = 0; i < n; i++) {
    const float dx = points[i].x - pivot.x, dz = points[i].z - pivot.z;
    // The pivot (and points straight above it) sort first, with slope +∞.
    records[i] = {points[i].x, points[i].z, dx == 0 && dz == 0 ? 1 / dx : dz / dx, std::fabs(dx) + std::fabs(dz)};
  }
  Sort(records.data(), n, int(sizeof(HullPoint)), CompareHullPoints);

  out.New() = {records[0].x, records[0].z};
  out.New() = {records[1].x, records[1].z};
  for (int i = 2; i < n; i++) {
    const HullPoint& r = records[i];
    for (int count; (count = out.count()) >= 2;) {
      const Vec2 u = out[count - 1], p = out[count - 2];
      const float c = (u.x - r.x) * (p.y - r.z) - (u.y - r.z) * (p.x - r.x);
      if (c > 0) break;
      // Nearly collinear: keep the farther of u and r from p.
      if (!(c < -1.0f / 32768) && !(Dist2(p, Vec2(r.x, r.z)) >= Dist2(p, u))) break;
      out.removeLast();
    }
    out.New() = {r.x, r.z};
  }
}

}  // namespace OV
