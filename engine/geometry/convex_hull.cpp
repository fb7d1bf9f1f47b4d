#include "engine/geometry/convex_hull.h"

#include <cmath>

#include "engine/memory/memt.h"
#include "engine/memory/sort.h"

namespace OV {

namespace {

// Slope and distance in double: float slopes of points seen from the pivot
// along nearly one ray tie or swap, and a swapped pair folds the hull back on
// itself.
struct HullPoint {
  float x, z;
  double slope;  // dz/dx from the pivot
  double dist;   // |dx| + |dz|
};

// Larger first, NaN after everything, so that the order stays total.
int CompareDescending(double a, double b) {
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

// The polygon of the extreme points in eight directions lies inside the hull:
// a point strictly inside it (by a margin far above rounding) can be neither a
// hull vertex nor on a hull edge, and is left out before the sort. For large
// sets that is nearly every point.
class InnerPolygon {
 public:
  InnerPolygon(const Vec* points, int n) {
    static constexpr float dirs[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    int best[8] = {};
    float best_v[8];
    for (int d = 0; d < 8; d++) best_v[d] = dirs[d][0] * points[0].x + dirs[d][1] * points[0].z;
    for (int i = 1; i < n; i++)
      for (int d = 0; d < 8; d++) {
        const float v = dirs[d][0] * points[i].x + dirs[d][1] * points[i].z;
        if (v > best_v[d]) {
          best_v[d] = v;
          best[d] = i;
        }
      }
    for (int d = 0; d < 8; d++) {  // counter-clockwise, without repeats
      const Vec& p = points[best[d]];
      if (count_ && x_[count_ - 1] == p.x && z_[count_ - 1] == p.z) continue;
      if (count_ && x_[0] == p.x && z_[0] == p.z) continue;
      x_[count_] = p.x;
      z_[count_] = p.z;
      count_++;
    }
    for (int e = 0; e < count_; e++) {
      if (!std::isfinite(x_[e]) || !std::isfinite(z_[e])) count_ = 0;  // no filter over such input
    }
  }

  bool strictlyInside(const Vec& p) const {
    if (count_ < 3) return false;
    for (int e = 0; e < count_; e++) {
      const int f = e + 1 == count_ ? 0 : e + 1;
      const double ex = double(x_[f]) - x_[e], ez = double(z_[f]) - z_[e];
      const double wx = double(p.x) - x_[e], wz = double(p.z) - z_[e];
      const double margin = 1e-9 * (std::fabs(ex) + std::fabs(ez)) * (std::fabs(wx) + std::fabs(wz));
      if (!(ex * wz - ez * wx > margin)) return false;
    }
    return true;
  }

 private:
  float x_[8], z_[8];
  int count_ = 0;
};

}  // namespace

void ConvexHullXZ(MemPtr<Vec2> out, const Vec* points, int n) {
  out.clear();
  if (!points || n <= 0) return;
  if (n == 1) {
    out.New() = {points[0].x, points[0].z};
    return;
  }
  const Vec& pivot = points[Pivot(points, n)];
  const InnerPolygon inner(points, n);
  Memt<HullPoint, 4096> records;  // on the stack for the usual sizes
  for (int i = 0; i < n; i++) {
    if (inner.strictlyInside(points[i])) continue;
    const double dx = double(points[i].x) - pivot.x, dz = double(points[i].z) - pivot.z;
    records.setNum(records.elms() + 1);
    // The pivot (and points straight above it) sort first, with slope +∞.
    records.last() = {points[i].x, points[i].z, dx == 0 && dz == 0 ? 1 / dx : dz / dx, std::fabs(dx) + std::fabs(dz)};
  }
  const int kept = records.elms();
  Sort(records.data(), kept, int(sizeof(HullPoint)), CompareHullPoints);

  out.New() = {records[0].x, records[0].z};
  out.New() = {records[1].x, records[1].z};
  for (int i = 2; i < kept; i++) {
    const HullPoint& r = records[i];
    for (int count; (count = out.count()) >= 2;) {
      const Vec2 u = out[count - 1], p = out[count - 2];
      // In double: float rounding of the turn is far above the collinear
      // tolerance once coordinates pass a few units.
      const double c = (double(u.x) - r.x) * (double(p.y) - r.z) - (double(u.y) - r.z) * (double(p.x) - r.x);
      if (c > 0) break;
      // Nearly collinear: keep the farther of u and r from p.
      if (!(c < -1.0 / 32768) && !(Dist2(p, Vec2(r.x, r.z)) >= Dist2(p, u))) break;
      out.removeLast();
    }
    out.New() = {r.x, r.z};
  }
}

}  // namespace OV
