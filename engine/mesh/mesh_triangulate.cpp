// Polygons from flagged edges and their triangulation in the xy plane.
// edgesToPolys walks the edges whose flags say a polygon runs along them
// (bit 2 first -> second vertex, bit 1 the other way), turning at each vertex
// to the next edge in angular order. edgeToTri clips ears from the polygons,
// smallest angle first, bridging a hole in when a hole's vertex lies in the
// ear; loops traced the other way round are holes and yield nothing alone.
//
// Map: tracing | the triangulator's state | ears | edgeToTri
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/math/rect_grid.h"
#include "engine/math/tri.h"
#include "engine/memory/index_groups.h"
#include "engine/mesh/mesh_base.h"

namespace OV {

namespace {

constexpr float Eps = 1.0f / 32768;
constexpr float FlatAngle = 3.1415622f;
constexpr float PlaneDistance = 0.09f;

using Link = Meml<PolyLink>;

}  // namespace

// --- Tracing ---

void MeshBase::edgesToPolys(Memc<Poly>& polys) const {
  polys.del();
  if (!vtxPos || !edgeInd || !edgeFlag || edges <= 0) return;
  std::vector<uint8_t> flags(edgeFlag, edgeFlag + edges);
  IndexGroups around;
  vtxEdges(around, true);
  auto valid = [&](int e) {
    const VecI2& i = edgeInd[e];
    return uint32_t(i.x) < uint32_t(vtxs) && uint32_t(i.y) < uint32_t(vtxs) && i.x != i.y;
  };
  // One polygon from the edge e walked from `from` to `to`.
  auto trace = [&](int e, int from, int to) {
    Poly& poly = polys.New();
    poly.set(vtxPos, edgeId ? edgeId[e] : -1);
    int prev = from, cur = to, incoming = e;
    for (;;) {
      poly.add(prev, incoming);
      const IndexGroup& g = around.group[cur];
      int at = 0;
      while (at < g.count && g.elms[at] != incoming) at++;
      bool blocked = false;
      int taken = -1;
      for (int step = 1; step <= g.count; step++) {
        const int c = g.elms[(at + step) % g.count];
        const bool leaves = edgeInd[c].x == cur;
        const uint8_t wanted = leaves ? 2 : 1, other = leaves ? 1 : 2;
        const bool has_wanted = flags[size_t(c)] & wanted, has_other = flags[size_t(c)] & other;
        if (!blocked && has_wanted) {
          flags[size_t(c)] &= uint8_t(~wanted);
          taken = c;
          break;
        }
        blocked = blocked ? (has_wanted ? has_other : true) : has_other;
      }
      if (taken < 0) break;
      prev = cur;
      cur = edgeInd[taken].x == cur ? edgeInd[taken].y : edgeInd[taken].x;
      incoming = taken;
    }
    if (poly.links.elms() < 3) polys.removeLast();
  };
  for (int e = edges - 1; e >= 0; e--) {
    if (!valid(e)) continue;
    if (flags[size_t(e)] & 2) {
      flags[size_t(e)] &= uint8_t(~2);
      trace(e, edgeInd[e].x, edgeInd[e].y);
    }
    if (flags[size_t(e)] & 1) {
      flags[size_t(e)] &= uint8_t(~1);
      trace(e, edgeInd[e].y, edgeInd[e].x);
    }
  }
}

namespace {

// --- The triangulator's state ---

struct OutTri {
  VecI ind;
  int id;
};

struct Triangulator {
  const Vec* pos;
  int vtxs;
  Memc<Poly>& polys;
  std::vector<uint8_t> deleted;                 // per polygon
  std::vector<std::vector<int>> vertexPolys;    // per vertex, one entry per occurrence in a polygon
  std::vector<uint8_t> inGrid;                  // per vertex
  RectGrid grid{};
  std::vector<std::vector<int>> cells;
  std::vector<OutTri> out;

  Triangulator(const Vec* p, int n, Memc<Poly>& ps) : pos(p), vtxs(n), polys(ps) {}

  void build() {
    deleted.assign(size_t(polys.elms()), 0);
    vertexPolys.assign(size_t(vtxs), {});
    inGrid.assign(size_t(vtxs), 0);
    Rect r(pos[0].x, pos[0].y, pos[0].x, pos[0].y);
    for (int i = 1; i < vtxs; i++) r.set(std::min(r.min.x, pos[i].x), std::min(r.min.y, pos[i].y),
                                          std::max(r.max.x, pos[i].x), std::max(r.max.y, pos[i].y));
    if (!(r.max.x > r.min.x)) r.max.x = r.min.x + 1;
    if (!(r.max.y > r.min.y)) r.max.y = r.min.y + 1;
    grid.create(r, vtxs);
    cells.assign(size_t(grid.cells_x) * size_t(grid.cells_y), {});
    for (int p = 0; p < polys.elms(); p++)
      for (MemlNode* n = polys[p].links.first(); n; n = n->next) {
        const int v = Link::elm(n).vertex;
        vertexPolys[size_t(v)].push_back(p);
        if (inGrid[size_t(v)]) continue;
        inGrid[size_t(v)] = 1;
        const VecI2 c = grid.coords(pos[v].xy());
        cells[size_t(c.y) * size_t(grid.cells_x) + size_t(c.x)].push_back(v);
      }
    for (int p = 0; p < polys.elms(); p++) polys[p].computeAngles();
  }

  void dropOccurrence(int v, int poly) {
    std::vector<int>& list = vertexPolys[size_t(v)];
    auto it = std::find(list.begin(), list.end(), poly);
    if (it != list.end()) list.erase(it);
    if (list.empty()) inGrid[size_t(v)] = 0;
  }

  bool isHole(int p) { return polys[p].reversedWinding(); }

  MemlNode* prevOf(Poly& p, MemlNode* n) const { return n->prev ? n->prev : p.links.last(); }
  MemlNode* nextOf(Poly& p, MemlNode* n) const { return n->next ? n->next : p.links.first(); }

  // --- Ears ---

  enum Result { REFUSED, CLIPPED, MERGED, FINISHED };

  // The grid vertex, other than a, b and c, that blocks the ear (a, b, c):
  // inside it in xy and near its plane, the one nearest to its sides a-b, b-c.
  int blocker(int a, int b, int c, bool strict) const {
    const Vec2 A = pos[a].xy(), B = pos[b].xy(), C = pos[c].xy();
    const Tri2 tri(A, B, C);
    const Vec normal = GetNormal(pos[a], pos[b], pos[c]);
    const VecI2 lo = grid.coords(Vec2(std::min({A.x, B.x, C.x}) - Eps, std::min({A.y, B.y, C.y}) - Eps));
    const VecI2 hi = grid.coords(Vec2(std::max({A.x, B.x, C.x}) + Eps, std::max({A.y, B.y, C.y}) + Eps));
    int best = -1;
    float best_dist = 0;
    for (int y = lo.y; y <= hi.y; y++)
      for (int x = lo.x; x <= hi.x; x++)
        for (int v : cells[size_t(y) * size_t(grid.cells_x) + size_t(x)]) {
          if (!inGrid[size_t(v)] || v == a || v == b || v == c) continue;
          const Vec2 p = pos[v].xy();
          if (!(strict ? InsideEps(p, tri) : Inside(p, tri))) continue;
          if (!(std::fabs(Dot(pos[v] - pos[a], normal)) <= PlaneDistance)) continue;
          const float d = std::min(Dist2PointEdge(p, A, B), Dist2PointEdge(p, B, C));
          if (best < 0 || d < best_dist) best = v, best_dist = d;
        }
    return best;
  }

  Result ear(int pi, MemlNode* bn, bool strict) {
    Poly& poly = polys[pi];
    MemlNode* an = prevOf(poly, bn);
    MemlNode* cn = nextOf(poly, bn);
    const int a = Link::elm(an).vertex, b = Link::elm(bn).vertex, c = Link::elm(cn).vertex;
    if (strict) {
      const Vec2 A = pos[a].xy(), B = pos[b].xy(), C = pos[c].xy();
      const float limit = Eps * Eps;
      if (!(Cross(C - A, B - A) > limit && Cross(A - B, C - B) > limit && Cross(B - C, A - C) > limit)) return REFUSED;
    }
    const int v = blocker(a, b, c, strict);
    if (v >= 0) return bridge(pi, bn, v);
    out.push_back({VecI(a, b, c), poly.id});
    dropOccurrence(b, pi);
    poly.removeLink(bn);
    if (poly.links.elms() > 2) return CLIPPED;
    while (MemlNode* n = poly.links.first()) {
      dropOccurrence(Link::elm(n).vertex, pi);
      poly.removeLink(n);
    }
    deleted[size_t(pi)] = 1;
    return FINISHED;
  }

  // A vertex in the ear: a hole it belongs to is joined in through b.
  Result bridge(int pi, MemlNode* bn, int v) {
    const std::vector<int>& owners = vertexPolys[size_t(v)];
    if (std::find(owners.begin(), owners.end(), pi) != owners.end()) return REFUSED;
    int hole = -1;
    for (int o : owners)
      if (!deleted[size_t(o)] && isHole(o)) {
        hole = o;
        break;
      }
    if (hole < 0) return REFUSED;
    Poly& h = polys[hole];
    MemlNode* hn = h.links.first();
    while (hn && Link::elm(hn).vertex != v) hn = hn->next;
    if (!hn) return REFUSED;
    const int b = Link::elm(bn).vertex;
    polys[pi].joinHole(h, bn, hn);
    for (MemlNode* n = h.links.first(); n; n = n->next) {
      const int hv = Link::elm(n).vertex;
      std::vector<int>& list = vertexPolys[size_t(hv)];
      std::replace(list.begin(), list.end(), hole, pi);
    }
    // The bridge walks b and v twice.
    vertexPolys[size_t(b)].push_back(pi);
    vertexPolys[size_t(v)].push_back(pi);
    h.del();
    deleted[size_t(hole)] = 1;
    return MERGED;
  }

  // Clips ears of one polygon until it is finished or no ear is left. The
  // number of attempts is bounded: each clip or merge shrinks the work, and
  // self-intersecting input that refuses every ear stops at once.
  void polygon(int pi, bool strict, int budget) {
    std::vector<std::pair<float, MemlNode*>> order;
    while (!deleted[size_t(pi)] && budget-- > 0) {
      Poly& poly = polys[pi];
      if (poly.links.elms() < 3) return;
      order.clear();
      for (MemlNode* n = poly.links.first(); n; n = n->next) order.push_back({Link::elm(n).angle, n});
      std::stable_sort(order.begin(), order.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      Result r = REFUSED;
      for (const auto& [angle, node] : order) {
        if (!(angle < FlatAngle)) break;  // every remaining corner is reflex or flat
        if (angle <= Eps) continue;
        r = ear(pi, node, strict);
        if (r != REFUSED) break;
      }
      if (r == REFUSED || r == FINISHED) return;
    }
  }

  void run() {
    int links = 0;
    for (int p = 0; p < polys.elms(); p++) links += polys[p].links.elms();
    const int budget = 2 * (links + polys.elms()) + 8;
    for (bool strict : {true, false})
      for (int p = 0; p < polys.elms(); p++) {
        if (deleted[size_t(p)] || isHole(p)) continue;
        polygon(p, strict, budget);
      }
  }
};

}  // namespace

// --- edgeToTri ---

MeshBase& MeshBase::edgeToTri(bool set_ids) {
  if (!vtxPos || !edgeInd || !edgeFlag || vtxs <= 0) return *this;
  Memc<Poly> polys;
  edgesToPolys(polys);
  Triangulator t(vtxPos, vtxs, polys);
  if (polys.elms()) {
    t.build();
    t.run();
  }
  exclude((MESH_EDGE_ALL & ~(MESH_EDGE_INDEX | MESH_EDGE_NORMAL | MESH_EDGE_FLAG | MESH_EDGE_ID)) | MESH_TRI_ALL |
          MESH_QUAD_ALL);
  tris = int(t.out.size());
  include(MESH_TRI_INDEX | (set_ids ? MESH_TRI_ID : 0));
  for (int i = 0; i < tris; i++) {
    triInd[i] = t.out[size_t(i)].ind;
    if (triId) triId[i] = t.out[size_t(i)].id;
  }
  return *this;
}

}  // namespace OV
