// Neighbourhoods (the vertexes, edges and faces around each vertex) and face
// adjacency: every side of a face paired with the face across it, optionally
// with an edge list built from the pairs.
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/math/angle.h"
#include "engine/math/tri.h"
#include "engine/memory/mems.h"
#include "engine/memory/memt.h"
#include "engine/memory/sort.h"
#include "engine/mesh/mesh_faces.h"
#include "engine/mesh/triangle_pairs.h"

namespace OV {

using namespace mesh;

Vec mesh::FaceNormal(const MeshBase& m, int code) {
  const int i = FaceIndex(code);
  if (!IsQuad(code)) {
    if (m.triNrm) return m.triNrm[i];
    const VecI& t = m.triInd[i];
    return m.vtxPos ? GetNormal(m.vtxPos[t.x], m.vtxPos[t.y], m.vtxPos[t.z]) : VecZero;
  }
  if (m.quadNrm) return m.quadNrm[i];
  if (!m.vtxPos) return VecZero;
  const VecI4& q = m.quadInd[i];
  const Vec* p = m.vtxPos;
  Vec n = GetNormalU(p[q.x], p[q.y], p[q.w]) + GetNormalU(p[q.y], p[q.z], p[q.w]);
  n.normalize();
  return n;
}

// --- Neighbourhoods ---

namespace {

struct FloatIndex {
  float value;
  int index;
};
int CompareFloatIndex(const void* a, const void* b) {
  float x = static_cast<const FloatIndex*>(a)->value, y = static_cast<const FloatIndex*>(b)->value;
  return x < y ? -1 : y < x ? 1 : 0;
}

// Each group ordered by the direction (x and y) from its vertex to other(entry).
template <typename OTHER> void SortByAngle(const MeshBase& m, IndexGroups& groups, OTHER other) {
  if (!m.vtxPos) return;
  Memt<FloatIndex, 256> order;
  for (int v = 0; v < groups.groups; v++) {
    IndexGroup& g = groups.group[v];
    order.setNum(g.count);
    for (int i = 0; i < g.count; i++) {
      Vec d = m.vtxPos[other(v, g.elms[i])] - m.vtxPos[v];
      order[i] = {AngleFast(Vec2(d.x, d.y)), g.elms[i]};
    }
    Sort(order.data(), g.count, sizeof(FloatIndex), CompareFloatIndex);
    for (int i = 0; i < g.count; i++) g.elms[i] = order[i].index;
  }
}

bool InRange(const MeshBase& m, int v) { return v >= 0 && v < m.vtxs; }

// For every edge in order: add(group, value) for both ends.
template <typename ADD> void EachEdgeEnd(const MeshBase& m, ADD add) {
  if (!m.edgeInd) return;
  for (int e = 0; e < m.edges; e++) {
    const VecI2& ind = m.edgeInd[e];
    if (!InRange(m, ind.x) || !InRange(m, ind.y)) continue;
    add(ind.x, ind.y, e);
    add(ind.y, ind.x, e);
  }
}

template <typename VALUE> void GroupEdges(const MeshBase& m, IndexGroups& groups, VALUE value) {
  groups.create(m.vtxs, 0);
  EachEdgeEnd(m, [&](int v, int, int) { groups.group[v].count++; });
  groups.setGroups();
  EachEdgeEnd(m, [&](int v, int other, int e) {
    IndexGroup& g = groups.group[v];
    g.elms[g.count++] = value(other, e);
  });
}

}  // namespace

void MeshBase::vtxNeighbors(IndexGroups& groups, bool sort) const {
  GroupEdges(*this, groups, [](int other, int) { return other; });
  if (sort) SortByAngle(*this, groups, [](int, int other) { return other; });
}

void MeshBase::vtxEdges(IndexGroups& groups, bool sort) const {
  GroupEdges(*this, groups, [](int, int e) { return e; });
  if (sort)
    SortByAngle(*this, groups, [&](int v, int e) { return edgeInd[e].x == v ? edgeInd[e].y : edgeInd[e].x; });
}

void MeshBase::vtxFaces(IndexGroups& groups) const {
  groups.create(vtxs, 0);
  auto each = [&](auto add) {
    for (int t = 0; triInd && t < tris; t++)
      for (int c = 0; c < 3; c++) add((&triInd[t].x)[c], t);
    for (int q = 0; quadInd && q < quads; q++)
      for (int c = 0; c < 4; c++) add((&quadInd[q].x)[c], FaceCodeQuad(q));
  };
  each([&](int v, int) {
    v = Rep(*this, v);
    if (InRange(*this, v)) groups.group[v].count++;
  });
  groups.setGroups();
  each([&](int v, int code) {
    v = Rep(*this, v);
    if (!InRange(*this, v)) return;
    IndexGroup& g = groups.group[v];
    g.elms[g.count++] = code;
  });
}

// --- Face adjacency ---

namespace {

struct EdgeAdj {
  int start, end, face, other;
};

// One corner of a face at a vertex: the face's code and the corner after it
// (the end of the side that leaves the vertex there).
struct Around {
  int code, next;
};

struct Adjacency {
  MeshBase& m;
  bool faces, edges;
  Mems<int> first;         // per vertex: its run in around (vtxs + 1 entries)
  Mems<Around> around;     // faces in code order, corners in order, as vtxFaces lists them
  Mems<int> prevOf;        // beside around: the corner before (the start of the side that arrives)
  Mems<uint8_t> cornerOf;  // beside around: the corner's number in its face
  Memt<EdgeAdj, 2048> records;

  // c below twice the corner count.
  int corner(int code, int c) const {
    const int n = Corners(code);
    return Rep(m, FaceInd(m, code)[c >= n ? c - n : c]);
  }
  int& slot(int code, int side) { return (faces ? FaceAdjFace(m, code) : FaceAdjEdge(m, code))[side]; }

  // each(code, corners) for every face, corners through the duplicate map.
  template <int N, bool DUP, typename EACH> void eachFace(const int* ind, int count, int code_bits, EACH each) const {
    const int* dup = m.vtxDup;
    const uint32_t vtxs = uint32_t(m.vtxs);
    for (int f = 0; ind && f < count; f++) {
      int c[N];
      for (int k = 0; k < N; k++) {
        const int v = ind[f * N + k];
        c[k] = DUP && uint32_t(v) < vtxs ? dup[v] : v;
      }
      each(f | code_bits, c);
    }
  }
  template <int N, typename EACH> void eachFace(const int* ind, int count, int code_bits, EACH each) const {
    if (m.vtxDup) eachFace<N, true>(ind, count, code_bits, each);
    else eachFace<N, false>(ind, count, code_bits, each);
  }
  template <typename EACH> void eachFace(EACH each) const {
    eachFace<3>(m.triInd ? &m.triInd[0].x : nullptr, m.tris, 0, each);
    eachFace<4>(m.quadInd ? &m.quadInd[0].x : nullptr, m.quads, int(FACE_QUAD), each);
  }

  void build() {
    const uint32_t vtxs = uint32_t(m.vtxs);
    first.setNum(m.vtxs + 1);
    int* at = first.data();
    for (uint32_t v = 0; v <= vtxs; v++) at[v] = 0;
    int64_t total = 0;
    eachFace([&](int, const auto& c) {
      for (int v : c)
        if (uint32_t(v) < vtxs) at[v + 1]++, total++;
    });
    for (uint32_t v = 0; v < vtxs; v++) at[v + 1] += at[v];
    around.setNum(int(total));
    prevOf.setNum(int(total));
    cornerOf.setNum(int(total));
    Around* out = around.data();
    int* out_prev = prevOf.data();
    uint8_t* out_corner = cornerOf.data();
    eachFace([&](int code, const auto& c) {
      constexpr int n = int(sizeof(c) / sizeof(c[0]));
      for (int k = 0; k < n; k++) {
        if (uint32_t(c[k]) >= vtxs) continue;
        const int i = at[c[k]]++;
        out[i] = {code, c[k + 1 == n ? 0 : k + 1]};
        out_prev[i] = c[k ? k - 1 : n - 1];
        out_corner[i] = uint8_t(k);
      }
    });
    for (uint32_t v = vtxs; v > 0; v--) at[v] = at[v - 1];
    at[0] = 0;
  }

  // Sides whose partner cannot depend on the order of pairing: the one side
  // v -> n, when the one side n -> v lies in another face. Pairing in order
  // gives them to each other (each is the other's only candidate, and no
  // other side can take either); the rest pair in order afterwards. Each
  // corner at v is listed once, so the entries of v whose next is n are
  // exactly the sides v -> n, and those whose prev is n the sides n -> v.
  void pairUnique() {
    const Around* a = around.data();
    const int* prev = prevOf.data();
    const uint8_t* corner_of = cornerOf.data();
    int* tri_adj = m.triAdjFace ? &m.triAdjFace[0].x : nullptr;
    auto adj = [&](int code) { return IsQuad(code) ? &m.quadAdjFace[FaceIndex(code)].x : tri_adj + code * 3; };
    const int vtxs = m.vtxs;
    for (int v = 0; v < vtxs; v++) {
      const int begin = first[v], end = first[v + 1];
      for (int i = begin; i < end; i++) {
        const int n = a[i].next;
        if (n <= v || n >= vtxs) continue;  // found from the smaller end
        int out = 0, backs = 0, back = 0;
        for (int j = begin; j < end; j++) {
          out += a[j].next == n;
          if (prev[j] == n) back = j, backs++;
        }
        if (out != 1 || backs != 1 || a[back].code == a[i].code) continue;
        const int back_side = (corner_of[back] ? corner_of[back] : Corners(a[back].code)) - 1;
        adj(a[i].code)[corner_of[i]] = a[back].code;
        adj(a[back].code)[back_side] = a[i].code;
      }
    }
  }

  // The side of face code that runs from a to b with a free slot, or -1.
  int reverseSide(int code, int a, int b) {
    const int n = Corners(code);
    const int* ind = FaceInd(m, code);
    int c[4];
    for (int k = 0; k < n; k++) c[k] = Rep(m, ind[k]);
    for (int s = 0; s < n; s++)
      if (c[s] == a && c[s + 1 == n ? 0 : s + 1] == b && slot(code, s) == -1) return s;
    return -1;
  }

  // Rotation about the side start -> end of the corner after it in a face.
  // A corner outside the vertexes has no direction: it turns as one at the origin.
  float turn(int code, int side, const Vec& origin, const Vec& ax, const Vec& ay) {
    const int c = corner(code, side + 2);
    return InRange(m, c) ? AngleFast(m.vtxPos[c] - origin, ax, ay) : 0;
  }

  void pairSide(int code, int side) {
    if (slot(code, side) != -1) return;
    const int start = corner(code, side), end = corner(code, side + 1);
    if (start < 0 || start >= m.vtxs) return;
    const Around* g = &around[first[start]];
    const int count = first[start + 1] - first[start];
    // A side that ends outside the vertexes has no axis to turn about: it
    // pairs as in a mesh without positions.
    const bool turns = m.vtxPos && InRange(m, end);
    int best = -1, best_side = -1, found = 0;
    // The usual case has one candidate, which needs no angles: the first pass
    // only counts, and the turn angles are measured when two or more compete.
    for (int i = count - 1; i >= 0; i--) {
      const int other = g[i].code;
      if (other == code) continue;
      const int s = reverseSide(other, end, start);
      if (s < 0) continue;
      if (!found++ || !turns) best = other, best_side = s;  // without positions: the last in the list
    }
    if (!found) return;
    if (found > 1 && turns) {
      const Vec origin = m.vtxPos[start];
      Vec axis = m.vtxPos[end] - origin;
      axis.normalize();
      const Vec ax = PerpN(axis), ay = Cross(axis, ax);
      const float own = turn(code, side, origin, ax, ay);
      float best_angle = 0;
      best = -1;
      for (int i = count - 1; i >= 0; i--) {
        const int other = g[i].code;
        if (other == code) continue;
        const int s = reverseSide(other, end, start);
        if (s < 0) continue;
        float a = turn(other, s, origin, ax, ay);
        if (a <= own) a += float(2 * M_PI);
        if (best < 0 || a <= best_angle) best = other, best_side = s, best_angle = a;  // ties: the earlier in the list
      }
    }
    if (faces) {
      FaceAdjFace(m, code)[side] = best;
      FaceAdjFace(m, best)[best_side] = code;
    }
    if (edges) {
      const int e = records.elms();
      FaceAdjEdge(m, code)[side] = e;
      FaceAdjEdge(m, best)[best_side] = e;
      records.add({start, end, code, best});
    }
  }

  void borderSides(int code) {
    for (int s = Corners(code) - 1; s >= 0; s--) {
      if (FaceAdjEdge(m, code)[s] != -1) continue;
      FaceAdjEdge(m, code)[s] = records.elms();
      records.add({corner(code, s), corner(code, s + 1), code, -1});
    }
  }
};

void FillMinusOne(void* p, int64_t ints) {
  int* v = static_cast<int*>(p);
  for (int64_t i = 0; v && i < ints; i++) v[i] = -1;
}

}  // namespace

// A side v -> n (v < n) is paired from the smaller end, looking for n -> v
// among the sides that run down from n (listed per vertex: the vertex they
// run to and their slot, face * 3 + side). Any other side n -> v found there
// is a candidate the general pairing must choose among: give up.
bool mesh::PairTriangleSides(const int* ind, uint32_t tris, uint32_t vtxs, int* adj, int empty) {
  if (tris >= 0x55555555u || vtxs >= uint32_t(INT32_MAX) - 2) return false;
  // Every corner a vertex: in blocks of 16, so the loop runs in vector steps.
  uint32_t outside = 0;
  const uint64_t corners = uint64_t(tris) * 3;
  uint64_t i = 0;
  for (; i + 16 <= corners; i += 16)
    for (int j = 0; j < 16; j++) outside |= uint32_t(uint32_t(ind[i + j]) >= vtxs);
  for (; i < corners; i++) outside |= uint32_t(uint32_t(ind[i]) >= vtxs);
  if (outside) return false;
  // Per vertex, the number of sides that run down from it (first[v + 2]).
  Mems<uint32_t> first;
  first.setNumDiscard(int(vtxs) + 2);
  uint32_t* at = first.data();
  for (uint32_t v = 0; v < vtxs + 2; v++) at[v] = 0;
  uint32_t repeated = 0;
  for (uint32_t f = 0; f < tris; f++) {
    const uint32_t a = uint32_t(ind[f * 3]), b = uint32_t(ind[f * 3 + 1]), c = uint32_t(ind[f * 3 + 2]);
    repeated |= uint32_t(a == b) | uint32_t(b == c) | uint32_t(a == c);
    at[a + 2] += b < a;
    at[b + 2] += c < b;
    at[c + 2] += a < c;
  }
  if (repeated) return false;
  for (uint32_t v = 2; v < vtxs + 2; v++) at[v] += at[v - 1];
  const uint32_t down = at[vtxs + 1];
  if (down > uint32_t(INT32_MAX / 2)) return false;
  // Per side that runs down: the vertex it runs to, and its slot.
  Mems<uint32_t> sides;
  sides.setNumDiscard(int(down) * 2);
  uint32_t* to = sides.data();
  uint32_t* slot = to + down;
  auto list = [&](uint32_t from, uint32_t end, uint32_t e) {
    if (end > from) return;
    const uint32_t i = at[from + 1]++;
    to[i] = end, slot[i] = e;
  };
  for (uint32_t f = 0; f < tris; f++) {
    const uint32_t a = uint32_t(ind[f * 3]), b = uint32_t(ind[f * 3 + 1]), c = uint32_t(ind[f * 3 + 2]);
    list(a, b, f * 3);
    list(b, c, f * 3 + 1);
    list(c, a, f * 3 + 2);
  }
  // The side in slot e runs v -> n.
  auto pair = [&](uint32_t e, uint32_t v, uint32_t n) {
    if (n < v) return true;  // found from the smaller end
    // By mask: a branch here is a guess. The slots found are ORed: only a
    // single one is used.
    uint32_t backs = 0, back = 0;
    for (uint32_t i = at[n], end = at[n + 1]; i < end; i++) {
      const uint32_t hit = to[i] == v;
      backs += hit;
      back |= slot[i] & (0u - hit);
    }
    if (!backs) return true;
    // A second side v -> n finds the partner taken.
    if (backs > 1 || adj[back] != empty) return false;
    adj[e] = int(back / 3);
    adj[back] = int(e / 3);
    return true;
  };
  for (uint32_t f = 0; f < tris; f++) {
    const uint32_t a = uint32_t(ind[f * 3]), b = uint32_t(ind[f * 3 + 1]), c = uint32_t(ind[f * 3 + 2]);
    if (!pair(f * 3, a, b) || !pair(f * 3 + 1, b, c) || !pair(f * 3 + 2, c, a)) return false;
  }
  return true;
}

MeshBase& MeshBase::setAdjacencies(bool faces, bool edge_list) {
  if (!faces && !edge_list) return *this;
  const uint64_t adj = (faces ? MESH_TRI_ADJ_FACE | MESH_QUAD_ADJ_FACE : 0) |
                       (edge_list ? MESH_TRI_ADJ_EDGE | MESH_QUAD_ADJ_EDGE : 0);
  include(adj);
  if (faces) FillMinusOne(triAdjFace, int64_t(tris) * 3), FillMinusOne(quadAdjFace, int64_t(quads) * 4);
  if (edge_list) FillMinusOne(triAdjEdge, int64_t(tris) * 3), FillMinusOne(quadAdjEdge, int64_t(quads) * 4);
  if (!edge_list && triInd && tris > 0 && tris < 0x55555555 && vtxs < INT32_MAX - 3 && !(quadInd && quads > 0) && !vtxDup) {
    if (PairTriangleSides(&triInd[0].x, uint32_t(tris), uint32_t(vtxs), &triAdjFace[0].x)) return *this;
    FillMinusOne(triAdjFace, int64_t(tris) * 3);
  }
  Adjacency a{*this, faces, edge_list, {}, {}, {}, {}, {}};
  a.build();
  if (!edge_list) a.pairUnique();  // an edge list is numbered in the order of pairing
  for (int t = triInd ? tris - 1 : -1; t >= 0; t--)
    for (int s = 2; s >= 0; s--) a.pairSide(t, s);
  for (int q = quadInd ? quads - 1 : -1; q >= 0; q--)
    for (int s = 3; s >= 0; s--) a.pairSide(FaceCodeQuad(q), s);
  if (!edge_list) return *this;
  for (int t = 0; triInd && t < tris; t++) a.borderSides(t);
  for (int q = 0; quadInd && q < quads; q++) a.borderSides(FaceCodeQuad(q));
  exclude(MESH_EDGE_ALL);
  edges = a.records.elms();
  include(MESH_EDGE_INDEX | MESH_EDGE_ADJ_FACE);
  for (int e = 0; e < edges; e++) {
    const EdgeAdj& r = a.records[e];
    edgeInd[e].set(r.start, r.end);
    edgeAdjFace[e].set(r.face, r.other);
  }
  return *this;
}

}  // namespace OV
