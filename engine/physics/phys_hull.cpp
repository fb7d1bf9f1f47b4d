// Convex hulls for cooking: Bullet's hull computer finds the hull, and hulls
// past 255 points are cut down to the points that are extreme in the most
// directions, then hulled again so polygons and planes stay exact. The
// computer works on a grid of about 10,000 steps across the set, so points
// within a step of a face can fall outside the polygons it gives: then the
// hull is built again in double precision, incrementally, with triangles
// merged into polygons only where they lie in one plane.
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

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

// --- The exact hull ---
struct D3 {
  double x, y, z;
};
D3 Of(const Vec& v) { return {double(v.x), double(v.y), double(v.z)}; }
D3 Sub(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 CrossD(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double DotD(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Tri {
  int v[3];
  D3 n;  // unit, outward
  double d;
  bool live = true;
};

bool MakeTri(const std::vector<D3>& p, int a, int b, int c, Tri& t) {
  t.v[0] = a, t.v[1] = b, t.v[2] = c;
  D3 n = CrossD(Sub(p[b], p[a]), Sub(p[c], p[a]));
  const double len = std::sqrt(DotD(n, n));
  if (!(len > 0)) return false;
  t.n = {n.x / len, n.y / len, n.z / len};
  t.d = DotD(t.n, p[a]);
  return true;
}

// Extent of the set (its largest box side), the scale of every tolerance.
double Extent(const std::vector<D3>& p) {
  D3 lo = p[0], hi = p[0];
  for (const D3& q : p) {
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
  }
  return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

// The hull's triangles over the points (indexes into them); false for a flat set.
bool ExactTriangles(const std::vector<D3>& p, double eps, std::vector<Tri>& tris) {
  const int n = int(p.size());
  // A first tetrahedron: two far points, the farthest from their line, the farthest from that plane.
  int a = 0, b = 0;
  for (int i = 1; i < n; i++) {
    if (p[i].x < p[a].x) a = i;
    if (p[i].x > p[b].x) b = i;
  }
  double best = 0;
  for (int i = 0; i < n; i++) {
    const D3 d = Sub(p[i], p[a]);
    const double l = DotD(d, d);
    if (l > best) best = l, b = i;
  }
  if (best <= eps * eps) return false;
  int c = -1;
  best = 0;
  for (int i = 0; i < n; i++) {
    const D3 x = CrossD(Sub(p[b], p[a]), Sub(p[i], p[a]));
    const double l = DotD(x, x);
    if (l > best) best = l, c = i;
  }
  if (c < 0) return false;
  Tri base;
  if (!MakeTri(p, a, b, c, base)) return false;
  int e = -1;
  best = eps;
  for (int i = 0; i < n; i++) {
    const double h = std::abs(DotD(base.n, p[i]) - base.d);
    if (h > best) best = h, e = i;
  }
  if (e < 0) return false;
  if (DotD(base.n, p[e]) - base.d > 0) std::swap(b, c);  // the fourth point behind the first face
  tris.clear();
  const int faces[4][3] = {{a, b, c}, {a, e, b}, {b, e, c}, {c, e, a}};
  for (const auto& f : faces) {
    Tri t;
    if (!MakeTri(p, f[0], f[1], f[2], t)) return false;
    tris.push_back(t);
  }
  std::map<std::pair<int, int>, int> edge;  // directed edge -> its triangle
  auto link = [&](int t) {
    for (int k = 0; k < 3; k++) edge[{tris[t].v[k], tris[t].v[(k + 1) % 3]}] = t;
  };
  for (int t = 0; t < 4; t++) link(t);
  for (int i = 0; i < n; i++) {
    if (i == a || i == b || i == c || i == e) continue;
    std::vector<int> seen;
    for (int t = 0; t < int(tris.size()); t++)
      if (tris[t].live && DotD(tris[t].n, p[i]) - tris[t].d > eps) seen.push_back(t);
    if (seen.empty()) continue;
    // The horizon: edges of seen triangles whose other side is not seen.
    std::vector<std::pair<int, int>> horizon;
    for (int t : seen) tris[t].live = false;
    for (int t : seen)
      for (int k = 0; k < 3; k++) {
        const int u = tris[t].v[k], v = tris[t].v[(k + 1) % 3];
        auto other = edge.find({v, u});
        if (other != edge.end() && tris[other->second].live) horizon.push_back({u, v});
      }
    for (int t : seen)
      for (int k = 0; k < 3; k++) edge.erase({tris[t].v[k], tris[t].v[(k + 1) % 3]});
    for (const auto& h : horizon) {
      Tri t;
      if (!MakeTri(p, h.first, h.second, i, t)) continue;  // a sliver on the horizon's line
      tris.push_back(t);
      link(int(tris.size()) - 1);
    }
  }
  tris.erase(std::remove_if(tris.begin(), tris.end(), [](const Tri& t) { return !t.live; }), tris.end());
  return !tris.empty();
}

// Triangles into the cooked record: triangles in one plane (within eps)
// that share edges become one polygon, its corners in order.
bool FromTriangles(const Vec* points, const std::vector<D3>& p, const std::vector<Tri>& tris, double eps,
                   CookedHull& hull) {
  std::map<int, int> index;  // input point -> hull point
  for (const Tri& t : tris)
    for (int v : t.v) index.emplace(v, 0);
  if (int(index.size()) > CookHullVertexLimit) return false;
  hull.points.setNum(int(index.size()));
  int at = 0;
  for (auto& [v, i] : index) hull.points[i = at++] = points[v];
  const int nt = int(tris.size());
  std::map<std::pair<int, int>, int> edge;
  for (int t = 0; t < nt; t++)
    for (int k = 0; k < 3; k++) edge[{tris[t].v[k], tris[t].v[(k + 1) % 3]}] = t;
  std::vector<int> group(size_t(nt), -1);
  std::vector<std::vector<int>> loops;
  std::vector<const Tri*> planes;
  for (int t0 = 0; t0 < nt; t0++) {
    if (group[t0] >= 0) continue;
    const int g = int(loops.size());
    std::vector<int> members{t0}, stack{t0};
    group[t0] = g;
    while (!stack.empty()) {
      const int t = stack.back();
      stack.pop_back();
      for (int k = 0; k < 3; k++) {
        auto o = edge.find({tris[t].v[(k + 1) % 3], tris[t].v[k]});
        if (o == edge.end() || group[o->second] >= 0) continue;
        const Tri& q = tris[o->second];
        bool flat = DotD(q.n, tris[t0].n) > 1 - 1e-9;
        for (int v : q.v) flat = flat && std::abs(DotD(tris[t0].n, p[v]) - tris[t0].d) <= eps;
        if (!flat) continue;
        group[o->second] = g;
        members.push_back(o->second);
        stack.push_back(o->second);
      }
    }
    // The group's outline: its edges without a reverse inside it, chained.
    std::map<int, int> next;
    for (int t : members)
      for (int k = 0; k < 3; k++) {
        const int u = tris[t].v[k], v = tris[t].v[(k + 1) % 3];
        auto o = edge.find({v, u});
        if (o == edge.end() || group[o->second] != g) next[u] = v;
      }
    std::vector<int> loop;
    const int start = next.begin()->first;
    for (int u = start; loop.size() <= next.size();) {
      loop.push_back(u);
      auto it = next.find(u);
      if (it == next.end()) return false;
      u = it->second;
      if (u == start) break;
    }
    if (loop.size() != next.size() || loop.size() < 3) return false;  // not one simple outline
    loops.push_back(loop);
    planes.push_back(&tris[t0]);
  }
  int corners = 0;
  for (const auto& l : loops) corners += int(l.size());
  hull.polygons.setNum(int(loops.size()));
  hull.corners.setNum(corners);
  at = 0;
  for (size_t g = 0; g < loops.size(); g++) {
    CookedHull::Polygon& poly = hull.polygons[int(g)];
    poly.first = at;
    poly.count = int(loops[g].size());
    for (int v : loops[g]) hull.corners[at++] = uint8_t(index[v]);
    poly.normal = Vec(float(planes[g]->n.x), float(planes[g]->n.y), float(planes[g]->n.z));
    // The farthest corner's distance: every corner on or inside the plane.
    double d = -1e300;
    for (int v : loops[g]) d = std::max(d, DotD(planes[g]->n, p[v]));
    poly.d = float(d);
  }
  return true;
}

// How far the set's farthest point lies outside the hull's polygons.
double Outside(const Vec* points, int count, const CookedHull& hull) {
  double worst = 0;
  for (const CookedHull::Polygon& poly : hull.polygons) {
    const D3 n = Of(poly.normal);
    for (int i = 0; i < count; i++) worst = std::max(worst, DotD(n, Of(points[i])) - double(poly.d));
  }
  return worst;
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
  const Vec* all = points;
  const int all_count = kept.elms() ? kept.elms() : count;
  FromComputer(c, points, hull);
  // Every point of the set hulled last stays inside, within float noise of its size.
  std::vector<D3> p;
  p.reserve(size_t(all_count));
  for (int i = 0; i < all_count; i++) p.push_back(Of(all[i]));
  const double size = Extent(p);
  if (Outside(all, all_count, hull) <= HullTolerance * size) return true;
  std::vector<Tri> tris;
  if (!ExactTriangles(p, 1e-9 * size, tris)) return true;
  if (!FromTriangles(all, p, tris, 1e-7 * size, hull)) FromComputer(c, points, hull);
  return true;
}

}  // namespace OV
