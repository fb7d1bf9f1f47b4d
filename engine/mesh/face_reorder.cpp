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

// What the walk keeps of a face: its filtered neighbours, and apart from them
// (a byte a face, so that looking at neighbours and list entries stays in a
// small block) its unprocessed-neighbour count and the flags below. A
// neighbour that is none is the face past the last, which stays processed:
// "absent" and "done" read alike.
struct Face {
  uint32_t nb[3];
};
constexpr uint32_t COUNT = 3, LISTED = 4, PROCESSED = 8;

// Edge e + 1 and e + 2 (mod 3), without a division.
constexpr uint8_t After[3] = {1, 2, 0}, Before[3] = {2, 0, 1};

// What the checks find over all entries: a neighbour past the faces, and the
// sign bits and largest value of the corners. In blocks of 16 entries, so the
// loop runs in vector steps.
struct Seen {
  uint32_t past = 0;
  int32_t negative = 0, high = -1;
};

Seen Check(const int32_t* indices, const uint32_t* adjacency, uint32_t faces) {
  uint32_t past = 0;
  int32_t negative = 0, high = -1;
  // None (-1) + 1 wraps to 0; any other entry past the faces gives more than faces.
  const uint64_t n = uint64_t(faces) * 3;
  uint64_t i = 0;
  for (; i + 16 <= n; i += 16)
    for (int j = 0; j < 16; j++) {
      past |= uint32_t(adjacency[i + j] + 1 > faces);
      negative |= indices[i + j];
      high = indices[i + j] > high ? indices[i + j] : high;
    }
  for (; i < n; i++) {
    past |= uint32_t(adjacency[i] + 1 > faces);
    negative |= indices[i];
    high = indices[i] > high ? indices[i] : high;
  }
  return {past, negative, high};
}

template <bool SUBSETS> struct Filter {
  const int32_t* indices;
  const uint32_t* adjacency;
  uint32_t faces;
  Face* kept;
  uint8_t* state;
  const uint32_t* subsetOf;  // SUBSETS only

  // The neighbour across edge K of f (neighbours a, corners c), when it
  // shares the edge the other way round; else none (faces).
  template <int K> uint32_t keep(uint32_t f, const uint32_t (&a)[3], const int32_t (&c)[3]) const {
    const uint32_t n = a[K];
    if (n >= faces || (SUBSETS && subsetOf[n] != subsetOf[f])) return faces;
    const uint32_t* back = adjacency + n * 3;
    const int32_t* o = indices + n * 3;
    const int32_t from = c[(K + 1) % 3], to = c[K];
    const bool shared = (back[0] == f && o[0] == from && o[1] == to) || (back[1] == f && o[1] == from && o[2] == to) ||
                        (back[2] == f && o[2] == from && o[0] == to);
    return shared ? n : faces;
  }

  // The subsets are runs that cover the faces in order: one pass over them.
  // Each face's state is left at its count of kept neighbours.
  void run() const {
    for (uint32_t f = 0; f < faces; f++) {
      const uint32_t a[3] = {adjacency[f * 3], adjacency[f * 3 + 1], adjacency[f * 3 + 2]};
      const int32_t c[3] = {indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
      const bool degenerate = uint32_t(c[0] == -1) | uint32_t(c[1] == -1) | uint32_t(c[2] == -1) |
                              uint32_t(c[0] == c[1]) | uint32_t(c[1] == c[2]) | uint32_t(c[0] == c[2]);
      Face& k = kept[f];
      if (!degenerate) {
        // A neighbour listed twice is kept across neither edge.
        const bool d01 = a[0] == a[1], d12 = a[1] == a[2], d02 = a[0] == a[2];
        const uint32_t k0 = d01 | d02 ? faces : keep<0>(f, a, c);
        const uint32_t k1 = d01 | d12 ? faces : keep<1>(f, a, c);
        const uint32_t k2 = d02 | d12 ? faces : keep<2>(f, a, c);
        k = {{k0, k1, k2}};
        state[f] = uint8_t(uint32_t(k0 != faces) + uint32_t(k1 != faces) + uint32_t(k2 != faces));
        continue;
      }
      // Neighbours filtered before this face drop their links to it.
      k = {{faces, faces, faces}};
      state[f] = 0;
      for (int e = 0; e < 3; e++) {
        const uint32_t n = a[e];
        if (n >= f) continue;
        for (int m = 0; m < 3; m++)
          if (kept[n].nb[m] == f) kept[n].nb[m] = faces, state[n]--;
      }
    }
  }
};

// --- The walk over one subset ---

struct Walk {
  const int32_t* indices;
  Face* face;          // faces + 1 records: the last stands for none
  uint8_t* state;      // faces + 1
  uint32_t none;       // the face count
  uint32_t vertexCache, restart;
  uint32_t* lists;     // 3 x the largest subset: per count below 3, the faces in order of entry
  int32_t* faceRemap;  // the old face at each output position; -1 where none was placed
  int32_t* cache;      // the cache's entries (when not stamped)
  uint32_t* stamps;    // per vertex the write count at its entry (when stamped)
  uint32_t writes;     // writes so far over all subsets (stamped)
};

// Adjacency that pairs sides the other way round, both ways, of faces without
// a -1 or repeated corner, in place as a face's record (none: the face
// count): of the filter's rules only one can drop a neighbour, one listed
// twice. The count of neighbours kept.
inline uint32_t KeepPaired(Face& face, uint32_t none) {
  uint32_t* a = face.nb;
  const uint32_t d01 = a[0] == a[1], d12 = a[1] == a[2], d02 = a[0] == a[2];
  if (d01 | d12 | d02) {  // two faces on one vertex triple, or sides without partners
    const uint32_t k0 = d01 | d02 ? none : a[0], k1 = d01 | d12 ? none : a[1], k2 = d02 | d12 ? none : a[2];
    a[0] = k0, a[1] = k1, a[2] = k2;
  }
  return uint32_t(a[0] != none) + uint32_t(a[1] != none) + uint32_t(a[2] != none);
}

// STAMPED: the corners are plain vertex numbers of a sensible range, and the
// cache is a write stamp per vertex; else the cache's entries are scanned.
// Everything the loop changes lives in locals, so that stores to the arrays
// need not reload it. PAIRED: the faces' records hold the paired adjacency
// (KeepPaired's input), kept here as they are counted.
template <bool STAMPED, bool PAIRED> void WalkSubset(Walk& w, const uint32_t start, const uint32_t size) {
  const int32_t* const indices = w.indices;
  Face* const face = w.face;
  uint8_t* const state = w.state;
  const uint32_t none = w.none, vertexCache = w.vertexCache;
  uint32_t* const lists = w.lists;
  int32_t* const remap = w.faceRemap + start;
  int32_t* const cache = w.cache;
  uint32_t* const stamps = w.stamps;
  uint32_t writes = w.writes, writePos = 0, misses = 0, emitted = 0;

  auto unprocessed = [&](uint32_t f) { return !(state[f] & PROCESSED); };
  // The list for a count holds the faces with that count first, in face
  // order, then those that fell to it as neighbours were emitted; the start
  // face is the one that entered last. Counts only fall, so a face enters
  // each list at most once; an entry whose face has left (emitted, or fallen
  // further) is dropped when it comes to the top. Nothing falls to 3, so
  // that list is the faces themselves, scanned from the last down.
  uint32_t* list[3] = {lists, lists + size, lists + size * 2};
  uint32_t* top[3] = {list[0], list[1], list[2]};  // one past each list's last entry
  uint32_t scan = start + size;
  auto holds = [&](uint32_t f, uint32_t count) { return (state[f] & (LISTED | COUNT)) == (LISTED | count); };
  auto first = [&](uint32_t count) {
    uint32_t*& t = top[count];
    while (t != list[count] && !holds(t[-1], count)) t--;
    return t != list[count] ? t[-1] : none;
  };
  auto firstOfAll = [&] {
    for (uint32_t count = 0; count < 3; count++)
      if (const uint32_t f = first(count); f != none) return f;
    while (scan > start && !holds(scan - 1, 3)) scan--;
    return scan > start ? scan - 1 : none;
  };
  // The edge of face f that leads back to from; 0 when f does not list it.
  auto backEdge = [&](uint32_t f, uint32_t from) {
    const uint32_t* nb = face[f].nb;
    return nb[0] == from ? 0 : nb[1] == from ? 1 : nb[2] == from ? 2 : 0;
  };
  // A FIFO holds each vertex at most once, and a vertex leaves it exactly
  // vertexCache writes after it entered: with a write stamp per vertex the
  // membership test is one comparison instead of a scan of the entries.
  // Every subset starts more than vertexCache writes on, so a stamp of an
  // earlier subset (or 0, never written) is out of reach.
  auto feed = [&](int32_t v) {
    if constexpr (STAMPED) {
      uint32_t& s = stamps[uint32_t(v)];
      if (writes - s < vertexCache) return;
      s = ++writes;
      misses++;
    } else {
      for (uint32_t i = 0; i < vertexCache; i++)
        if (cache[i] == v) return;
      if (vertexCache) {
        cache[writePos] = v;
        writePos = writePos + 1 == vertexCache ? 0 : writePos + 1;
      }
      misses++;
    }
  };
  auto emit = [&](uint32_t f) {
    state[f] = PROCESSED;
    for (int k = 0; k < 3; k++) {
      const uint32_t n = face[f].nb[k];
      const uint32_t s = state[n];
      if ((s & PROCESSED) || !(s & COUNT)) continue;
      state[n] = uint8_t(s - 1);
      if (s & LISTED) *top[(s - 1) & COUNT]++ = n;
    }
    remap[emitted++] = int32_t(f);
    const int32_t* c = indices + f * 3;
    feed(c[0]);
    feed(c[1]);
    feed(c[2]);
  };
  // Faces of the straight run from f entered at entry, stopping once past limit.
  auto straightRun = [&](uint32_t f, int entry, uint32_t limit) {
    uint32_t count = 0, from = f;
    uint32_t n = face[f].nb[Before[entry]];
    while (unprocessed(n) && n != f && count <= limit && count < size) {
      count++;
      const int e = backEdge(n, from);
      from = n;
      n = face[n].nb[Before[e]];
    }
    return count;
  };

  for (uint32_t f = start; f < start + size; f++) {
    if constexpr (PAIRED) {
      const uint32_t count = KeepPaired(face[f], none);
      state[f] = uint8_t(LISTED | count);
      if (count < 3) *top[count]++ = f;
      continue;
    }
    const int32_t* c = indices + f * 3;
    const bool placed = !(uint32_t(c[0] == -1) | uint32_t(c[1] == -1) | uint32_t(c[2] == -1));
    const uint32_t count = state[f];  // as the filter left it
    state[f] = uint8_t(placed ? LISTED | count : 0);
    if (placed && count < 3) *top[count]++ = f;
  }
  if constexpr (!STAMPED)
    for (uint32_t i = 0; i < vertexCache; i++) cache[i] = -1;
  writes += vertexCache + 1;  // a cleared cache: every stamp is out of reach
  const uint32_t threshold = vertexCache - w.restart;  // wraps when restart is larger: never restarts
  for (;;) {
    uint32_t cur = firstOfAll();
    if (cur == none) break;
    int entry = unprocessed(face[cur].nb[0]) ? 1 : unprocessed(face[cur].nb[1]) ? 2 : 0;
    uint32_t branch = none;
    int branchEntry = 0;
    bool check = true;  // step 3 before the next emit
    for (;;) {
      if (check && branch != none) {
        const uint32_t sum = straightRun(cur, entry, threshold) + misses;
        if (sum > threshold) {
          if (unprocessed(branch)) cur = branch, entry = branchEntry;
          branch = none;
        }
      }
      emit(cur);
      const uint32_t K = face[cur].nb[Before[entry]], L = face[cur].nb[After[entry]];
      const bool k_open = unprocessed(K), l_open = unprocessed(L);
      uint32_t next = none;
      check = false;
      if (K != none && L != none) {
        if (k_open) {
          if (branch == none && l_open) branch = L, branchEntry = backEdge(L, cur), misses = 0;
          next = K;
        } else if (l_open) {
          next = L, check = true;
        }
      } else if (k_open) {
        next = K;
      } else if (l_open) {
        next = L, check = true;
      }
      if (next != none) {
        entry = backEdge(next, cur);
        cur = next;
        continue;
      }
      // End of run: the remembered branch, else a new start face.
      if (branch != none && unprocessed(branch)) {
        cur = branch, entry = branchEntry, branch = none;
        continue;
      }
      break;
    }
  }
  w.writes = writes;
}


// The walk over the subsets once the input is checked; vertexes: how many a
// stamp table covers, 0 for the scanned cache. PAIRED: the adjacency is the
// faces' records (faceCount + 1), as KeepPaired takes them.
template <bool PAIRED>
uint32_t Reorder(const int32_t* indices, uint32_t faceCount, const uint32_t* adjacency, const Subset* subsets,
                 uint32_t count, int32_t* faceRemap, uint32_t vertexCache, uint32_t restart, uint32_t vertexes) {
  uint32_t largest = 0;
  for (uint32_t s = 0; s < count; s++) largest = subsets[s].count > largest ? subsets[s].count : largest;
  std::unique_ptr<Face[]> records;
  if (!PAIRED) records = New<Face>(uint64_t(faceCount) + 1);
  Face* const kept = PAIRED ? reinterpret_cast<Face*>(const_cast<uint32_t*>(adjacency)) : records.get();
  auto state = New<uint8_t>(uint64_t(faceCount) + 1);
  std::unique_ptr<uint32_t[]> subsetOf;
  if (count > 1) subsetOf = New<uint32_t>(faceCount);
  auto lists = New<uint32_t>(uint64_t(largest) * 3);
  if (!kept || !state || (count > 1 && !subsetOf) || !lists) return REORDER_OUT_OF_MEMORY;
  for (uint32_t s = 0; s < count && subsetOf; s++)
    for (uint32_t f = subsets[s].start; f < subsets[s].start + subsets[s].count; f++) subsetOf[f] = s;
  if (!PAIRED) {  // paired records are kept by the walk as it starts
    if (subsetOf) Filter<true>{indices, adjacency, faceCount, kept, state.get(), subsetOf.get()}.run();
    else Filter<false>{indices, adjacency, faceCount, kept, state.get(), nullptr}.run();
  }
  kept[faceCount] = {{faceCount, faceCount, faceCount}};
  state[faceCount] = PROCESSED;
  // The write count must not wrap: three per face and a gap per subset.
  const uint64_t most_writes = uint64_t(faceCount) * 3 + uint64_t(count) * (uint64_t(vertexCache) + 1);
  const bool stamped = vertexes && most_writes < 0xFFFFFFF0u;
  for (uint32_t f = 0; f < faceCount; f++) faceRemap[f] = -1;
  std::unique_ptr<uint32_t[]> stamps;
  std::unique_ptr<int32_t[]> cache;
  if (stamped) {
    stamps = New<uint32_t>(vertexes);
    if (!stamps) return REORDER_OUT_OF_MEMORY;
    for (uint32_t v = 0; v < vertexes; v++) stamps[v] = 0;
  } else {
    cache = New<int32_t>(vertexCache);
    if (!cache) return REORDER_OUT_OF_MEMORY;
  }
  Walk walk{indices, kept, state.get(), faceCount, vertexCache, restart, lists.get(), faceRemap, cache.get(), stamps.get(), 0};
  for (uint32_t s = 0; s < count; s++)
    stamped ? WalkSubset<true, PAIRED>(walk, subsets[s].start, subsets[s].count)
            : WalkSubset<false, PAIRED>(walk, subsets[s].start, subsets[s].count);
  return 0;
}

}  // namespace

uint32_t ReorderFacesForCache(const int32_t* indices, uint32_t faceCount, const uint32_t* adjacency,
                              const uint32_t* attributes, int32_t* faceRemap, uint32_t vertexCache,
                              uint32_t restart) {
  std::unique_ptr<Subset[]> subsets;
  uint32_t count = 0;
  if (uint32_t status = FindSubsets(attributes, faceCount, subsets, count)) return status;
  const Seen seen = Check(indices, adjacency, faceCount);
  if (seen.past) return REORDER_OUT_OF_RANGE;
  // Stamps when the corners are plain vertex numbers of a sensible range; any
  // other corner (-1, or numbers far past the faces) takes the scan, whose
  // empty entries a -1 corner matches.
  const uint32_t stamps = seen.negative >= 0 && seen.high >= 0 && int64_t(seen.high) < int64_t(faceCount) * 3 + 1024
                              ? uint32_t(seen.high) + 1
                              : 0;
  return Reorder<false>(indices, faceCount, adjacency, subsets.get(), count, faceRemap, vertexCache, restart, stamps);
}

uint32_t ReorderPairedTriangles(const int32_t* indices, uint32_t faceCount, uint32_t vtxs, uint32_t* pairs,
                                int32_t* faceRemap, uint32_t vertexCache, uint32_t restart) {
  if (!faceCount || faceCount > 4294967294u) return REORDER_NO_SUBSETS;
  const Subset all = {0, faceCount};
  const uint32_t stamps = int64_t(vtxs) < int64_t(faceCount) * 3 + 1024 ? vtxs : 0;
  return Reorder<true>(indices, faceCount, pairs, &all, 1, faceRemap, vertexCache, restart, stamps);
}

}  // namespace OV
