// The face adjacency, the cache face order and the face pass of optimize as
// they were before their rework, kept as the reference the reworked code must
// match output for output (face_order_compare_test.cpp).
#include "tests/engine/mesh/previous_face_order.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/base/alloc.h"
#include "engine/math/angle.h"
#include "engine/math/tri.h"
#include "engine/memory/mems.h"
#include "engine/memory/memt.h"
#include "engine/mesh/face_reorder.h"
#include "engine/mesh/mesh_faces.h"

namespace ov_previous {

using namespace OV;
using namespace OV::mesh;

// --- Face adjacency ---

namespace {

bool InRange(const MeshBase& m, int v) { return v >= 0 && v < m.vtxs; }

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

void SetAdjacencies(MeshBase& m, bool faces, bool edge_list) {
  if (!faces && !edge_list) return;
  const uint64_t adj = (faces ? MESH_TRI_ADJ_FACE | MESH_QUAD_ADJ_FACE : 0) |
                       (edge_list ? MESH_TRI_ADJ_EDGE | MESH_QUAD_ADJ_EDGE : 0);
  m.include(adj);
  if (faces) FillMinusOne(m.triAdjFace, int64_t(m.tris) * 3), FillMinusOne(m.quadAdjFace, int64_t(m.quads) * 4);
  if (edge_list) FillMinusOne(m.triAdjEdge, int64_t(m.tris) * 3), FillMinusOne(m.quadAdjEdge, int64_t(m.quads) * 4);
  Adjacency a{m, faces, edge_list, {}, {}, {}, {}, {}};
  a.build();
  if (!edge_list) a.pairUnique();
  for (int t = m.triInd ? m.tris - 1 : -1; t >= 0; t--)
    for (int s = 2; s >= 0; s--) a.pairSide(t, s);
  for (int q = m.quadInd ? m.quads - 1 : -1; q >= 0; q--)
    for (int s = 3; s >= 0; s--) a.pairSide(FaceCodeQuad(q), s);
  if (!edge_list) return;
  for (int t = 0; m.triInd && t < m.tris; t++) a.borderSides(t);
  for (int q = 0; m.quadInd && q < m.quads; q++) a.borderSides(FaceCodeQuad(q));
  m.exclude(MESH_EDGE_ALL);
  m.edges = a.records.elms();
  m.include(MESH_EDGE_INDEX | MESH_EDGE_ADJ_FACE);
  for (int e = 0; e < m.edges; e++) {
    const EdgeAdj& r = a.records[e];
    m.edgeInd[e].set(r.start, r.end);
    m.edgeAdjFace[e].set(r.face, r.other);
  }
}

// --- Cache face order ---

namespace {

constexpr uint32_t None = 0xFFFFFFFFu;

struct Subset {
  uint32_t start, count;
};

template <typename T> std::unique_ptr<T[]> New(uint64_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n ? n : 1]);
}

// --- Subsets ---

uint32_t FindSubsets(const uint32_t* attributes, uint32_t faces, std::unique_ptr<Subset[]>& out, uint32_t& count) {
  count = 0;
  if (!faces) return REORDER_NO_SUBSETS;
  uint32_t runs = 1;
  for (uint64_t f = 1; attributes && f < faces; f++) runs += attributes[f] != attributes[f - 1];
  out = New<Subset>(runs);
  if (!out) return REORDER_OUT_OF_MEMORY;
  uint32_t start = 0;
  if (!attributes) out[count++] = {0, faces};
  for (uint64_t f = 1; attributes && f <= faces; f++) {
    if (f < faces && (!attributes || attributes[f] == attributes[f - 1])) continue;
    out[count++] = {start, uint32_t(f - start)};
    start = uint32_t(f);
  }
  uint64_t total = 0;
  for (uint32_t s = 0; s < count; s++) {
    if (!out[s].count) return REORDER_NO_SUBSETS;
    if (uint64_t(out[s].start) + out[s].count > 4294967294u) return REORDER_SUBSET_OVERFLOW;
    if (uint64_t(out[s].start) + out[s].count > faces) return REORDER_OUT_OF_RANGE;
    total += out[s].count;
  }
  return total ? 0 : REORDER_ALL_EMPTY;
}

// --- Neighbour filter ---

// What the walk keeps of a face, in one place: a step to a face touches one
// record for its neighbours and state.
struct alignas(16) Face {
  uint32_t nb[3];  // filtered neighbours
  uint8_t processed, count, listed;
};

bool Degenerate(const int32_t* c) { return c[0] == -1 || c[1] == -1 || c[2] == -1 || c[0] == c[1] || c[1] == c[2] || c[0] == c[2]; }

struct Filter {
  const int32_t* indices;
  const uint32_t* adjacency;
  uint32_t faces;
  Face* kept;
  const uint32_t* subsetOf;  // null: one subset of all faces

  // The neighbour across edge K of f (neighbours a, corners c), when it
  // shares the edge the other way round.
  template <int K> uint32_t keep(uint32_t f, const uint32_t* a, const int32_t* c) const {
    const uint32_t n = a[K];
    if (n >= faces || (subsetOf && subsetOf[n] != subsetOf[f])) return None;
    if (n == a[(K + 1) % 3] || n == a[(K + 2) % 3]) return None;
    const uint32_t* back = adjacency + n * 3;
    const int32_t* o = indices + n * 3;
    const int32_t from = c[(K + 1) % 3], to = c[K];
    const bool shared = (back[0] == f && o[0] == from && o[1] == to) || (back[1] == f && o[1] == from && o[2] == to) ||
                        (back[2] == f && o[2] == from && o[0] == to);
    return shared ? n : None;
  }

  void run(const Subset* subsets, uint32_t count) {
    for (uint32_t s = 0; s < count; s++)
      for (uint32_t f = subsets[s].start; f < subsets[s].start + subsets[s].count; f++) {
        if (!Degenerate(indices + f * 3)) {
          const uint32_t* a = adjacency + f * 3;
          const int32_t* c = indices + f * 3;
          kept[f].nb[0] = keep<0>(f, a, c);
          kept[f].nb[1] = keep<1>(f, a, c);
          kept[f].nb[2] = keep<2>(f, a, c);
          continue;
        }
        for (int k = 0; k < 3; k++) {
          kept[f].nb[k] = None;
          const uint32_t n = adjacency[f * 3 + k];
          if (n >= faces || n >= f) continue;  // only neighbours filtered before this face
          for (int m = 0; m < 3; m++)
            if (kept[n].nb[m] == f) kept[n].nb[m] = None;
        }
      }
  }
};

// --- The walk over one subset ---

struct Walk {
  const int32_t* indices;
  Face* face;
  uint32_t vertexCache, restart;
  uint32_t* lists;      // 3 x size: per count below 3, the faces in order of entry
  int32_t* faceRemap;   // the old face at each output position; -1 where none was placed
  int32_t* cache;
  uint32_t start = 0, size = 0, entered[3] = {0, 0, 0}, scan = 0;
  uint32_t writePos = 0, misses = 0, emitted = 0;

  Face& st(uint32_t f) { return face[f]; }
  bool unprocessed(uint32_t f) { return f != None && !st(f).processed; }

  // The list for a count holds the faces with that count first, in face
  // order, then those that fell to it as neighbours were emitted; the start
  // face is the one that entered last. Counts only fall, so a face enters
  // each list at most once; an entry whose face has left (emitted, or fallen
  // further) is dropped when it comes to the top. Nothing falls to 3, so
  // that list is the faces themselves, scanned from the last down.
  bool holds(uint32_t f, uint32_t count) { return st(f).listed && st(f).count == count; }
  void enter(uint32_t f) {
    const uint32_t c = st(f).count;
    lists[c * size + entered[c]++] = f;
  }
  uint32_t top(uint32_t count) {
    if (count < 3) {
      uint32_t& n = entered[count];
      const uint32_t* list = lists + count * size;
      while (n && !holds(list[n - 1], count)) n--;
      return n ? list[n - 1] : None;
    }
    while (scan > start && !holds(scan - 1, 3)) scan--;
    return scan > start ? scan - 1 : None;
  }

  // The edge of face f that leads back to from; 0 when f does not list it.
  int backEdge(uint32_t f, uint32_t from) const {
    for (int m = 0; m < 3; m++)
      if (face[f].nb[m] == from) return m;
    return 0;
  }

  // A FIFO holds each vertex at most once, and a vertex leaves it exactly
  // vertexCache writes after it entered: with a write stamp per vertex the
  // membership test is one comparison instead of a scan of the entries.
  uint32_t* stamps = nullptr;  // per vertex: the write count at its entry (from 1), 0 never
  uint32_t stampedVertexes = 0;
  uint32_t writes = 0;

  void feed(int32_t v) {
    if (stamps && uint32_t(v) < stampedVertexes) {
      uint32_t& s = stamps[uint32_t(v)];
      if (s && writes - s < vertexCache) return;
      if (vertexCache) s = ++writes;
      misses++;
      return;
    }
    for (uint32_t i = 0; i < vertexCache; i++)
      if (cache[i] == v) return;
    if (vertexCache) {
      cache[writePos] = v;
      writePos = writePos + 1 == vertexCache ? 0 : writePos + 1;
    }
    misses++;
  }

  void emit(uint32_t f) {
    Face& s = st(f);
    s.listed = 0;
    s.processed = 1;
    for (int k = 0; k < 3; k++) {
      const uint32_t n = face[f].nb[k];
      if (!unprocessed(n) || !st(n).count) continue;
      st(n).count--;
      if (st(n).listed) enter(n);
    }
    faceRemap[start + emitted++] = int32_t(f);
    for (int k = 0; k < 3; k++) feed(indices[f * 3 + k]);
  }

  // Faces of the straight run from f entered at entry, stopping once past limit.
  uint32_t straightRun(uint32_t f, int entry, uint32_t limit) {
    uint32_t count = 0, from = f;
    uint32_t n = face[f].nb[(entry + 2) % 3];
    while (unprocessed(n) && n != f && count <= limit && count < size) {
      count++;
      const int e = backEdge(n, from);
      from = n;
      n = face[n].nb[(e + 2) % 3];
    }
    return count;
  }

  void run(uint32_t subset_start, uint32_t subset_size) {
    start = subset_start;
    size = subset_size;
    for (uint32_t& n : entered) n = 0;
    scan = start + size;
    for (uint32_t f = start; f < start + size; f++) {
      Face& s = st(f);
      s.processed = s.count = s.listed = 0;
      const int32_t* c = indices + f * 3;
      if (c[0] == -1 || c[1] == -1 || c[2] == -1) continue;
      for (int k = 0; k < 3; k++) s.count += s.nb[k] != None;
      s.listed = 1;
      if (s.count < 3) enter(f);
    }
    for (uint32_t i = 0; i < vertexCache; i++) cache[i] = -1;
    writePos = misses = emitted = 0;
    writes += vertexCache + 1;  // a cleared cache: every stamp is out of reach
    const uint32_t threshold = vertexCache - restart;  // wraps when restart is larger: never restarts
    for (;;) {
      uint32_t cur = None;
      for (uint32_t count = 0; count < 4 && cur == None; count++) cur = top(count);
      if (cur == None) return;
      int entry = unprocessed(face[cur].nb[0]) ? 1 : unprocessed(face[cur].nb[1]) ? 2 : 0;
      uint32_t branch = None;
      int branchEntry = 0;
      bool check = true;  // step 3 before the next emit
      for (;;) {
        if (check && branch != None) {
          const uint32_t sum = straightRun(cur, entry, threshold) + misses;
          if (sum > threshold) {
            if (unprocessed(branch)) cur = branch, entry = branchEntry;
            branch = None;
          }
        }
        emit(cur);
        const uint32_t K = face[cur].nb[(entry + 2) % 3], L = face[cur].nb[(entry + 1) % 3];
        const bool k_open = unprocessed(K), l_open = unprocessed(L);
        uint32_t next = None;
        check = false;
        if (K != None && L != None) {
          if (k_open) {
            if (branch == None && l_open) branch = L, branchEntry = backEdge(L, cur), misses = 0;
            next = K;
          } else if (l_open) {
            next = L, check = true;
          }
        } else if (k_open) {
          next = K;
        } else if (l_open) {
          next = L, check = true;
        }
        if (next != None) {
          entry = backEdge(next, cur);
          cur = next;
          continue;
        }
        // End of run: the remembered branch, else a new start face.
        if (branch != None && unprocessed(branch)) {
          cur = branch, entry = branchEntry, branch = None;
          continue;
        }
        break;
      }
    }
  }
};

}  // namespace

uint32_t ReorderFaces(const int32_t* indices, uint32_t faceCount, const uint32_t* adjacency,
                              const uint32_t* attributes, int32_t* faceRemap, uint32_t vertexCache,
                              uint32_t restart) {
  std::unique_ptr<Subset[]> subsets;
  uint32_t count = 0;
  if (uint32_t status = FindSubsets(attributes, faceCount, subsets, count)) return status;
  // None + 1 wraps to 0; any other entry past the faces gives more than faceCount.
  uint32_t bad = 0;  // gathered without a branch, so the loop runs in vector steps
  for (uint64_t i = 0; i < uint64_t(faceCount) * 3; i++) bad |= uint32_t(adjacency[i] + 1 > faceCount);
  if (bad) return REORDER_OUT_OF_RANGE;
  auto kept = New<Face>(faceCount);
  std::unique_ptr<uint32_t[]> subsetOf;
  if (count > 1) subsetOf = New<uint32_t>(faceCount);
  uint32_t largest = 0;
  for (uint32_t s = 0; s < count; s++) largest = subsets[s].count > largest ? subsets[s].count : largest;
  auto lists = New<uint32_t>(uint64_t(largest) * 3);
  auto cache = New<int32_t>(vertexCache);
  if (!kept || (count > 1 && !subsetOf) || !lists || !cache) return REORDER_OUT_OF_MEMORY;
  for (uint32_t s = 0; s < count && subsetOf; s++)
    for (uint32_t f = subsets[s].start; f < subsets[s].start + subsets[s].count; f++) subsetOf[f] = s;
  Filter{indices, adjacency, faceCount, kept.get(), subsetOf.get()}.run(subsets.get(), count);
  for (uint32_t f = 0; f < faceCount; f++) faceRemap[f] = -1;
  Walk walk{indices, kept.get(), vertexCache, restart, lists.get(), faceRemap, cache.get()};
  // Stamps when the corners are plain vertex numbers of a sensible range; any
  // other corner (-1, or numbers far past the faces) takes the scan, whose
  // empty entries a -1 corner matches.
  // The sign bits of all corners, and their largest value.
  int32_t negative = 0, high = -1;
  for (uint64_t i = 0; i < uint64_t(faceCount) * 3; i++) {
    negative |= indices[i];
    high = indices[i] > high ? indices[i] : high;
  }
  const bool plain = negative >= 0;
  const int64_t largest_vertex = high;
  // The write count must not wrap: three per face and a gap per subset.
  const uint64_t most_writes = uint64_t(faceCount) * 3 + uint64_t(count) * (uint64_t(vertexCache) + 1);
  std::unique_ptr<uint32_t[]> stamps;
  if (plain && largest_vertex >= 0 && largest_vertex < int64_t(faceCount) * 3 + 1024 && most_writes < 0xFFFFFFF0u) {
    stamps = New<uint32_t>(uint64_t(largest_vertex) + 1);
    if (!stamps) return REORDER_OUT_OF_MEMORY;
    for (int64_t v = 0; v <= largest_vertex; v++) stamps[uint64_t(v)] = 0;
    walk.stamps = stamps.get();
    walk.stampedVertexes = uint32_t(largest_vertex + 1);
  }
  for (uint32_t s = 0; s < count; s++) walk.run(subsets[s].start, subsets[s].count);
  return 0;
}

// --- The face pass of optimize ---

void OptimizeFaces(MeshBase& m) {
  m.quadToTri(2);
  m.exclude(MESH_ADJACENCY);
  SetAdjacencies(m, true, false);
  if (!m.triInd || !m.triAdjFace || m.tris < 1 || m.tris >= 1431655765) return;
  Mems<int32_t> remap;
  remap.setNum(m.tris);
  const uint32_t status = ReorderFaces(&m.triInd[0].x, uint32_t(m.tris), reinterpret_cast<const uint32_t*>(&m.triAdjFace[0].x),
                                       nullptr, remap.data(), 64, 64);
  if (status) return;
  VecI* faces = m.triAdjFace;
  m.triAdjFace = nullptr;
  int t = 0;
  for (int i = 0; i < m.tris; i++)
    if (remap[i] >= 0) faces[t++] = m.triInd[remap[i]];
  if (!t) Free(faces);
  m.exclude(MESH_TRI_ALL);
  m.tris = t;
  m.triInd = t ? faces : nullptr;
}

}  // namespace ov_previous
