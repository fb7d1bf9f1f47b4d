// ReorderFacesForCache. Steps: the subsets from the attribute runs, the
// neighbour filter over all faces, then per subset the walk: a start face
// from the emptiest neighbour-count list, runs across shared edges, branches
// remembered and resumed when the straight run would cost more than the
// cache allows; each face emitted takes the next position of faceRemap.
#include "engine/mesh/face_reorder.h"

#include <memory>
#include <new>

namespace OV {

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

uint32_t ReorderFacesForCache(const int32_t* indices, uint32_t faceCount, const uint32_t* adjacency,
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

}  // namespace OV
