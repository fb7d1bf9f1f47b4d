// Convex hulls for cooking: Bullet's hull computer finds the hull, and hulls
// past 255 points are cut down to the points that are extreme in the most
// directions, then hulled again so polygons and planes stay exact.
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <cstring>

#include "engine/physics/phys_cook.h"

namespace OV {
namespace {

bool Finite(const Vec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The computer's vertices are rebuilt from its integer grid; the hull keeps
// the exact input points they came from.
Vec Source(const btConvexHullComputer& c, int v, const Vec* points) { return points[c.original_vertex_index[v]]; }

// Directions spread evenly over the sphere (a golden-angle spiral).
Vec SpiralDir(int i, int n) {
  float y = 1 - 2 * (i + 0.5f) / n;
  float r = std::sqrt(std::max(0.0f, 1 - y * y));
  float a = float(i) * 2.39996323f;
  return Vec(r * std::cos(a), y, r * std::sin(a));
}

// Up to `limit` distinct points, each the support point of some direction;
// the direction count grows until the limit is met or every point is taken.
void ExtremePoints(const btConvexHullComputer& c, const Vec* points, int limit, Mems<Vec>& out) {
  int n = c.vertices.size();
  Mems<uint8_t> taken;
  taken.setNum(n);
  std::memset(taken.data(), 0, size_t(n));
  int picked = 0;
  for (int dirs = limit; picked < limit && dirs <= limit * 64; dirs *= 2) {
    for (int i = 0; i < dirs && picked < limit; i++) {
      Vec d = SpiralDir(i, dirs);
      int best = 0;
      float best_dot = -INFINITY;
      for (int v = 0; v < n; v++) {
        float dot = Dot(d, Source(c, v, points));
        if (dot > best_dot) best_dot = dot, best = v;
      }
      if (!taken[best]) taken[best] = 1, picked++;
    }
  }
  out.setNum(picked);
  for (int v = 0, o = 0; v < n; v++)
    if (taken[v]) out[o++] = Source(c, v, points);
}

void FromComputer(const btConvexHullComputer& c, const Vec* points, CookedHull& hull) {
  int n = c.vertices.size();
  hull.points.setNum(n);
  for (int v = 0; v < n; v++) hull.points[v] = Source(c, v, points);
  int corners = 0;
  for (int f = 0; f < c.faces.size(); f++) {
    const btConvexHullComputer::Edge* first = &c.edges[c.faces[f]];
    const btConvexHullComputer::Edge* e = first;
    do corners++, e = e->getNextEdgeOfFace();
    while (e != first);
  }
  hull.polygons.setNum(c.faces.size());
  hull.corners.setNum(corners);
  int at = 0;
  for (int f = 0; f < c.faces.size(); f++) {
    CookedHull::Polygon& poly = hull.polygons[f];
    poly.first = at;
    const btConvexHullComputer::Edge* first = &c.edges[c.faces[f]];
    const btConvexHullComputer::Edge* e = first;
    Vec normal(0, 0, 0), centre(0, 0, 0);  // Newell's normal: exact for any planar polygon
    do {
      const Vec& a = hull.points[e->getSourceVertex()];
      const Vec& b = hull.points[e->getTargetVertex()];
      normal += Vec((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
      centre += a;
      hull.corners[at++] = uint8_t(e->getSourceVertex());
      e = e->getNextEdgeOfFace();
    } while (e != first);
    poly.count = at - poly.first;
    float len = normal.length();
    if (len > 0) normal /= len;
    centre /= float(poly.count);
    poly.normal = normal;
    poly.d = Dot(normal, centre);
  }
}

}  // namespace

bool ComputeHull(const Vec* points, int count, CookedHull& hull) {
  hull.clear();
  if (!points || count <= 0) return false;
  for (int i = 0; i < count; i++)
    if (!Finite(points[i])) return false;
  btConvexHullComputer c;
  c.compute(&points[0].x, int(sizeof(Vec)), count, 0, 0);
  if (c.vertices.size() == 0) return false;
  Mems<Vec> kept;
  if (c.vertices.size() > CookHullVertexLimit) {
    ExtremePoints(c, points, CookHullVertexLimit, kept);
    c.compute(&kept[0].x, int(sizeof(Vec)), kept.elms(), 0, 0);
    points = kept.data();
  }
  if (c.vertices.size() == 0 || c.vertices.size() > CookHullVertexLimit) return false;
  FromComputer(c, points, hull);
  return true;
}

}  // namespace OV
