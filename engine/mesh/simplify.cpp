// The simplifier's run, in its order: settings and masks; adding meshes;
// unique vertexes and seams; triangles and their quadrics; edges with border
// and seam planes; the candidate tree; the main loop and the collapse.
#include "engine/mesh/simplify.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/mesh/mesh_part.h"
#include "engine/mesh/simplify_types.h"
#include "engine/mesh/vtx_dup.h"

namespace OV {

namespace {

// NaN marks a setting that was left open and is replaced by the fallback.
float Or(float v, float fallback) { return std::isnan(v) ? fallback : v; }
float NonNegative(float v) { return v > 0 ? v : 0; }  // NaN counts as 0 too
float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// The signed squared cosine of an angle, -1 at pi or more.
float SignedCos2(float angle) {
  // The square keeps its sign, so larger angles still give smaller values: pi/3 gives 0.25 and
  // 2pi/3 gives -0.25.
  if (angle >= PI) return -1;
  const float c = std::cos(angle > 0 ? angle : 0);
  return c * std::fabs(c);
}

}  // namespace

// --- Settings and masks ---

Simplify::Simplify(const SimplifySettings& s, CMemPtr<float> part_weights) {
  Treated& t = settings_;
  t.keep_border = s.keep_border;
  t.split_normals_at_uv_seams = s.split_normals_at_uv_seams;
  t.intensity = Or(s.intensity, 0);
  t.max_error = NonNegative(Or(s.max_error, 0));
  const float max_uv = Clamp01(Or(s.max_uv, 1));
  t.max_uv2 = max_uv * max_uv;
  t.max_color = Clamp01(Or(s.max_color, 0.02f));
  t.max_blend = Clamp01(Or(s.max_blend, 0.02f));
  // Clamped before scaling, so the product stays within 510 million and lround's result fits an
  // int. A setting of 0.25 gives 127.5, rounded to 128.
  const float skin = std::clamp(Or(s.max_skin, 1), -1e6f, 1e6f) * 510;
  t.max_skin_raw = int(std::lround(skin));
  t.max_skin = std::clamp(t.max_skin_raw, 0, 510);
  const float nrm_angle = Or(s.max_normal_angle, PI);
  // An angle of pi or more is set to exactly -1 instead of trusting the rounding of cos.
  t.max_normal_cos = nrm_angle >= PI ? -1 : std::cos(nrm_angle > 0 ? nrm_angle : 0);
  t.max_flip = SignedCos2(Or(s.max_flip_angle, PI_2));
  t.normal_merge = SignedCos2(Or(s.normal_merge_angle, PI));
  t.weight_uv = NonNegative(s.weight_uv);
  t.weight_normal = NonNegative(s.weight_normal) * 0.101321176f;
  t.weight_skin = NonNegative(s.weight_skin) * 0.0000038446751f;
  t.weight_border = NonNegative(s.weight_border);
  t.weight_seam = NonNegative(s.weight_seam);
  t.weld_pos_eps = NonNegative(Or(s.weld_pos_eps, SimplifyEps));
  t.stop = s.stop;

  // A limit gets its mask bit only when its threshold can refuse something. With max_uv at 1 the
  // square is 1 and no UV limit is set. The skin test uses the value before clamping to 0..510.
  if (t.max_uv2 < 0.99993896f) limit_mask_ |= SimplifyUVFlags;
  if (t.max_color < 0.9999695f) limit_mask_ |= MESH_VTX_COLOR;
  if (t.max_blend < 0.9999695f) limit_mask_ |= MESH_VTX_MATERIAL;
  if (t.max_skin_raw < 510) limit_mask_ |= SimplifySkinFlags;
  if (t.max_normal_cos > -0.9999995f) limit_mask_ |= MESH_VTX_NORMAL;
  if (s.weight_uv > SimplifyEps) weight_mask_ |= SimplifyUVFlags;
  if (s.weight_normal > SimplifyEps) weight_mask_ |= MESH_VTX_NORMAL;
  if (s.weight_skin > SimplifyEps) weight_mask_ |= SimplifySkinFlags;

  // Copied, so the caller's array need not outlive the constructor.
  for (int i = 0; i < part_weights.count(); i++) part_weights_.push_back(part_weights[i]);
}

Simplify::~Simplify() = default;

const float* Simplify::GetKey(const Edge& e) { return &e.cost; }

// NaN counts as infinity, so an edge without a usable cost ranks with the dearest instead of
// breaking the order.
bool Simplify::BCompareError(const float& a, const float& b) {
  const float ka = std::isnan(a) ? INFINITY : a, kb = std::isnan(b) ? INFINITY : b;
  return ka > kb;
}

// --- Adding ---

namespace {

void ReadCorner(const MeshBase& m, int i, Simplify::Corner& c) {
  // Reset first: components the mesh does not have, and corners out of range, keep the default
  // values.
  c = Simplify::Corner();
  if (i < 0 || i >= m.vtxs) return;
  if (m.vtxPos2) c.pos2 = m.vtxPos2[i];
  if (m.vtxNrm) c.nrm = m.vtxNrm[i];
  for (int s = 0; s < 4; s++)
    if (m.vtxUV[s]) c.uv[s] = m.vtxUV[s][i];
  if (m.vtxColor) {
    const Color& col = m.vtxColor[i];
    c.color[0] = col.r / 255.f, c.color[1] = col.g / 255.f, c.color[2] = col.b / 255.f, c.color[3] = col.a / 255.f;
  }
  if (m.vtxMaterial) VecB4ToMtrlBlend(m.vtxMaterial[i], c.mtrl);
  if (m.vtxBones) c.bones = m.vtxBones[i];
  if (m.vtxWeights) c.weights = m.vtxWeights[i];
  if (m.vtxScalar) c.scalar = m.vtxScalar[i];
}

}  // namespace

void Simplify::add(const MeshBase& src, int part_index, MeshPart* part) {
  if (part && (part->drawFlags & MESH_PART_FILTER2)) return;
  const int tris = src.tris + 2 * src.quads;
  total_ += tris;
  if (part_index >= 0 && part_index < int(part_weights_.size()) && !(part_weights_[size_t(part_index)] > SimplifyEps))
    return;
  current_ += tris;

  // The material group: same shape components and the same five materials.
  const uint64_t mask = src.componentMask() & MESH_VTX_ALL;
  MtrlGroup g{mask, {}};
  for (int s = 0; part && s < 5; s++) g.m[s] = part->material(s)();
  int group = -1;
  for (int i = int(groups_.size()) - 1; i >= 0 && group < 0; i--) {
    const MtrlGroup& o = groups_[size_t(i)];
    if (((o.mask ^ mask) & 0x21F3) == 0 && std::equal(o.m, o.m + 5, g.m)) group = i;
  }
  if (group < 0) {
    group = int(groups_.size());
    groups_.push_back(g);
  } else {
    groups_[size_t(group)].mask |= mask;
  }

  const int base = int(dups_.size());
  // Room for this mesh, growing geometrically over many parts.
  auto room = [](auto& v, size_t more) {
    if (v.size() + more > v.capacity()) v.reserve(std::max(v.size() + more, v.capacity() * 2));
  };
  room(dups_, size_t(src.vtxs));
  room(tris_, size_t(tris));
  room(owners_, size_t(tris));
  for (int i = 0; i < src.vtxs; i++) {
    VtxDupMap d{src.vtxPos ? src.vtxPos[i] : Vec(0), 0, 0, src.vtxUV[0] ? src.vtxUV[0][i] : Vec2(0, 0), group};
    dups_.push_back(d);
    if (!SimplifyFinite(d.pos)) continue;  // bad input must not stretch the duplicate grid
    if (has_box_) {
      box_.include(d.pos);
    } else {
      box_ = Box(d.pos, d.pos);
      has_box_ = true;
    }
  }

  const bool corners = (mask & SimplifyCornerFlags) != 0;
  if (corners && corners_.size() < tris_.size() * 3) corners_.resize(tris_.size() * 3);
  if (corners || !corners_.empty()) room(corners_, size_t(tris) * 3);
  auto add_tri = [&](int c0, int c1, int c2) {
    const int c[3] = {c0, c1, c2};
    for (int k : c)
      if (k < 0 || k >= src.vtxs) {  // a corner that names no vertex drops the face
        total_--, current_--;
        return;
      }
    Triangle t;
    for (int k = 0; k < 3; k++) t.v[k] = base + c[k];
    tris_.push_back(t);
    owners_.push_back({part_index, group});
    if (!corners && corners_.empty()) return;
    corners_.resize(tris_.size() * 3);
    for (int k = 0; k < 3; k++) ReadCorner(src, c[k], corners_[corners_.size() - 3 + size_t(k)]);
  };
  for (int i = 0; i < src.tris; i++) {
    const VecI& t = src.triInd[i];
    add_tri(t.x, t.y, t.z);
  }
  for (int i = 0; i < src.quads; i++) {
    const VecI4& q = src.quadInd[i];
    add_tri(q.x, q.y, q.w);
    add_tri(q.w, q.y, q.z);
  }
}

// --- Unique vertexes ---

void Simplify::setUniqueVertexes() {
  if (dups_.empty()) return;
  // With no finite position at all there is no box, and a point at the origin stands in for it.
  if (!has_box_) box_ = Box(Vec(0), Vec(0));
  const int reps =
      SetVtxDup(MemPtr<VtxDupMap>(dups_.data(), int(dups_.size())), box_, settings_.weld_pos_eps);
  vtxs_.resize(size_t(reps));
  slices_.resize(size_t(reps));
  pos_.resize(size_t(reps));
  int next = 0;
  // A vertex that is its own representative gets the next number and stores its position. Going
  // backwards, the last one in the list becomes number 0.
  for (int i = int(dups_.size()) - 1; i >= 0; i--) {
    VtxDupMap& d = dups_[size_t(i)];
    if (d.rep != i) continue;
    d.unique = next;
    pos_[size_t(next++)] = d.pos;
  }
  bool uv = false;
  for (const MtrlGroup& g : groups_) uv |= (g.mask & MESH_VTX_UV0) != 0;
  // A seam needs welded vertexes that differ in group or UV, so the comparison is skipped where
  // neither can occur.
  const bool seams = reps < int(dups_.size()) && (groups_.size() > 1 || uv);
  // A second pass, since a duplicate can take over its representative's number only once that has
  // been given.
  for (VtxDupMap& d : dups_) {
    if (d.rep == int(&d - dups_.data())) continue;
    const VtxDupMap& r = dups_[size_t(d.rep)];
    d.unique = r.unique;
    if (seams && (d.group != r.group || !EqualWrap(d.uv0, r.uv0))) vtxs_[size_t(r.unique)].flags |= SimplifySeam;
  }
}

// --- Triangles and quadrics ---

float Simplify::partWeight(int part) const {
  // A part with no entry in the list, or a negative part index, weighs 1.
  return part >= 0 && part < int(part_weights_.size()) ? part_weights_[size_t(part)] : 1.f;
}

int Simplify::partOf(const Triangle& t) const { return owners_[size_t(&t - tris_.data())].part; }
int Simplify::groupOf(const Triangle& t) const { return owners_[size_t(&t - tris_.data())].group; }
uint64_t Simplify::maskOf(const Triangle& t) const { return groups_[size_t(groupOf(t))].mask; }

float Simplify::setupTriangle(Triangle& t) {
  const Vec &p0 = pos_[size_t(t.v[0])], &p1 = pos_[size_t(t.v[1])], &p2 = pos_[size_t(t.v[2])];
  const Vec e1 = p1 - p0, e2 = p2 - p0;
  Vec n = Cross(e1, e2);
  const float len = n.length();
  t.nrm = len > 0 ? n / len : n;
  const float area = len > SimplifyMinArea ? len : SimplifyMinArea;
  const size_t ti = size_t(&t - tris_.data());
  if (!dirs_.empty()) dirs_[2 * ti].zero(), dirs_[2 * ti + 1].zero();
  if (!corners_.empty() && !dirs_.empty() && (maskOf(t) & MESH_VTX_UV0)) {
    const Corner* c = &corners_[ti * 3];
    Vec2 t1 = c[1].uv[0] - c[0].uv[0], t2 = c[2].uv[0] - c[0].uv[0];
    float l1 = t1.length(), l2 = t2.length();
    if (!(l1 > 0)) l1 = 1;
    if (!(l2 > 0)) l2 = 1;
    t1 /= l1, t2 /= l2;
    const Vec f1 = e1 / l1, f2 = e2 / l2;
    const float det = t1.x * t2.y - t2.x * t1.y;
    if (std::fabs(det) > SimplifyEps) {
      Vec &du = dirs_[2 * ti], &dv = dirs_[2 * ti + 1];
      du = (f1 * t2.y - f2 * t1.y) / det;
      dv = (f2 * t1.x - f1 * t2.x) / det;
      du.normalize();
      dv.normalize();
    }
  }
  // The part weight may move the area across the least area; it stays on its side.
  const float weighted = area * (part_weights_.empty() ? 1.f : partWeight(partOf(t)));
  if ((area > SimplifyMinArea) != (weighted > SimplifyMinArea))
    t.area = area > SimplifyMinArea ? 2.3509887e-38f : SimplifyMinArea;
  else
    t.area = weighted;
  return area;
}

void Simplify::setTriangles() {
  bool uv = false;
  for (const MtrlGroup& g : groups_) uv |= (g.mask & MESH_VTX_UV0) != 0;
  if (uv) dirs_.assign(tris_.size() * 2, Vec(0));
  for (int i = int(tris_.size()) - 1; i >= 0; i--) {
    Triangle& t = tris_[size_t(i)];
    for (int k = 0; k < 3; k++) t.v[k] = dups_[size_t(t.v[k])].unique;
    if (t.v[0] == t.v[1] || t.v[1] == t.v[2] || t.v[2] == t.v[0]) {
      t.alive = 0;
      total_--, current_--;
      continue;
    }
    t.alive = 1;
    const float area = setupTriangle(t);
    const Vec& p0 = pos_[size_t(t.v[0])];
    const double d = -(double(t.nrm.x) * p0.x + double(t.nrm.y) * p0.y + double(t.nrm.z) * p0.z);
    for (int k = 0; k < 3; k++) {
      Vertex& v = vtxs_[size_t(t.v[k])];
      QuadricAddPlane(v.q, t.nrm, d, t.area);
      v.area += area;
      slices_[size_t(t.v[k])].count++;
    }
  }
  HugeVector<VtxDupMap>().swap(dups_);
  int sum = 0;
  for (Slice& v : slices_) {
    v.first = sum;
    sum += v.count;
    v.count = 0;
  }
  refs_.resize(size_t(sum));
  for (size_t i = 0; i < tris_.size(); i++) {
    const Triangle& t = tris_[i];
    if (!t.alive) continue;
    for (int k = 0; k < 3; k++) {
      Slice& v = slices_[size_t(t.v[k])];
      refs_[size_t(v.first + v.count++)] = uint32_t(i) << 2 | uint32_t(k);
    }
  }
}

// --- Edges, border and seam planes ---

namespace {

// What is known of one edge while its lower vertex is processed. border starts at 1 and is cleared
// by a further triangle that fits; dir and first_tri describe the first triangle met, nsum adds up
// normals and part_weight keeps the largest.
struct EdgeRecord {
  uint8_t border, mirror, dir;
  int32_t w;
  float part_weight;
  Vec nsum;
  int32_t first_tri, edge;
};

}  // namespace

void Simplify::setEdges() {
  std::vector<EdgeRecord> records;  // one vertex's, reused
  HugeVector<int32_t> slot(vtxs_.size(), -1);
  edges_.reserve(vtxs_.size() * 3);
  for (int v = int(vtxs_.size()) - 1; v >= 0; v--) {
    const Slice& vx = slices_[size_t(v)];
    records.clear();
    for (int r = vx.first + vx.count - 1; r >= vx.first; r--) {
      const int ti = int(refs_[size_t(r)] >> 2), k = int(refs_[size_t(r)] & 3);
      Triangle& t = tris_[size_t(ti)];
      // Side k leaves v, side k + 2 arrives at it.
      const int sides[2] = {k, (k + 2) % 3};
      for (int s = 0; s < 2; s++) {
        const int side = sides[s];
        const int w = t.v[s == 0 ? (k + 1) % 3 : (k + 2) % 3];
        if (w <= v) continue;
        const uint8_t dir = s == 0 ? 1 : 2;
        int32_t& at = slot[size_t(w)];
        if (at < 0) {
          at = int32_t(records.size());
          Edge e;
          e.v[0] = v, e.v[1] = w;
          e.tris = 1;
          records.push_back({1, 0, dir, w, partWeight(partOf(t)), t.nrm, ti, int32_t(edges_.size())});
          edges_.push_back(e);
          t.e[side] = records.back().edge;
          continue;
        }
        EdgeRecord& rec = records[size_t(at)];
        edges_[size_t(rec.edge)].tris++;
        rec.part_weight = std::max(rec.part_weight, partWeight(partOf(t)));
        const Triangle& first = tris_[size_t(rec.first_tri)];
        float s_dot = Dot(first.nrm, t.nrm);
        if (s_dot < 0)
          rec.nsum -= t.nrm;
        else
          rec.nsum += t.nrm;
        if (dir == rec.dir) s_dot = -s_dot;
        if (s_dot > -0.9999995f) rec.border = 0;  // exactly back-to-back triangles stay a border
        if (!dirs_.empty() && (maskOf(first) & maskOf(t) & SimplifyUVFlags)) {
          const Vec* fd = &dirs_[2 * size_t(rec.first_tri)];
          const Vec* td = &dirs_[2 * size_t(ti)];
          if (Dot(fd[0], td[0]) < 0 || Dot(fd[1], td[1]) < 0) rec.mirror = 1;
        }
        t.e[side] = rec.edge;
      }
    }
    for (const EdgeRecord& rec : records) {
      slot[size_t(rec.w)] = -1;
      Vertex &a = vtxs_[size_t(v)], &b = vtxs_[size_t(rec.w)];
      if (rec.border) a.flags |= SimplifyBorder, b.flags |= SimplifyBorder;
      if (rec.mirror) a.flags |= SimplifySeam, b.flags |= SimplifySeam;
      float weight = 0;
      if (rec.border)
        weight = settings_.keep_border ? 0 : settings_.weight_border;
      else if (a.flags & b.flags & SimplifySeam)
        weight = settings_.weight_seam;
      if (!(weight > 0)) continue;
      const Vec &pa = pos_[size_t(v)], &pb = pos_[size_t(rec.w)];
      Vec dir = pb - pa;
      dir.normalize();
      Vec n = Cross(dir, rec.nsum);
      n.normalize();
      const double d = -(double(n.x) * pa.x + double(n.y) * pa.y + double(n.z) * pa.z);
      const double w = double(weight) * rec.part_weight;
      QuadricAddPlane(a.q, n, d, w * a.area);
      QuadricAddPlane(b.q, n, d, w * b.area);
    }
  }
}

// --- The candidate queue ---
// An eight-way heap keyed by cost and insertion order gives the order of a
// search tree with a cached cheapest node (equal keys to the right, the newest
// cheapest) at a fraction of its memory traffic: each node's eight children
// fill one cache line and carry their cost (the insertion order, beside the
// queue positions, is read only among equal costs), and a re-keyed edge
// mostly moves a level or two.

namespace {

constexpr int QueueWays = 8;

// The cost's bits, ordered as the cost (NaN as +infinity, -0 as 0).
uint32_t QueueKey(float cost) {
  const float key = std::isnan(cost) ? INFINITY : cost == 0 ? 0.f : cost;
  uint32_t bits;
  std::memcpy(&bits, &key, 4);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

}  // namespace

// Equal costs are rare: only then is the insertion order looked up.
bool Simplify::before(const QueueEntry& a, const QueueEntry& b) const {
  if (a.key != b.key) return a.key < b.key;
  return queued_[size_t(a.edge)].seq > queued_[size_t(b.edge)].seq;
}

bool Simplify::inQueue(const Edge& e) const { return queued_[size_t(&e - edges_.data())].at >= 0; }
int32_t& Simplify::queuedAt(const Edge& e) { return queued_[size_t(&e - edges_.data())].at; }

void Simplify::reserveQueue(size_t n) {
  // Entry 1 (the root's first child) starts a cache line, so every node's
  // children share one.
  queue_store_.assign(n + 2 * QueueWays, QueueEntry{0, 0});
  const uintptr_t at = reinterpret_cast<uintptr_t>(queue_store_.data() + 1);
  // Rounds the address of entry 1 up to 64 bytes and steps back one entry. The spare entries make
  // room for the shift; the store must not be resized while queue_ points into it.
  queue_ = reinterpret_cast<QueueEntry*>((at + 63) & ~uintptr_t(63)) - 1;
  queue_n_ = 0;
}

void Simplify::place(int at, const QueueEntry& q) {
  queue_[at] = q;
  queued_[size_t(q.edge)].at = at;
}

// Holds the entry aside and moves parents down into the gap, writing the entry once at the end.
// Entry 9 has parent 1, entry 8 has parent 0.
void Simplify::siftUp(int at) {
  const QueueEntry q = queue_[at];
  while (at > 0) {
    const int parent = (at - 1) / QueueWays;
    if (!before(q, queue_[parent])) break;
    place(at, queue_[parent]);
    at = parent;
  }
  place(at, q);
}

// The children of entry i are 8i + 1 to 8i + 8, cut off at the heap's end. The cheapest child
// moves up until none is cheaper than the entry held aside.
void Simplify::siftDown(int at) {
  const QueueEntry q = queue_[at];
  for (;;) {
    const int first = QueueWays * at + 1;
    if (first >= queue_n_) break;
    const int end = std::min(first + QueueWays, queue_n_);
    int child = first;
    for (int c = first + 1; c < end; c++)
      if (before(queue_[c], queue_[child])) child = c;
    if (!before(queue_[child], q)) break;
    place(at, queue_[child]);
    at = child;
  }
  place(at, q);
}

void Simplify::insert(Edge& e) {
  const int32_t edge = int32_t(&e - edges_.data());
  queued_[size_t(edge)].seq = ++seq_;
  queue_[queue_n_] = {QueueKey(e.cost), edge};
  siftUp(queue_n_++);
}

void Simplify::remove(Edge& e) {
  if (!inQueue(e)) return;
  const int at = queuedAt(e);
  queuedAt(e) = -1;
  const QueueEntry last = queue_[--queue_n_];
  if (at == queue_n_) return;
  place(at, last);
  siftUp(at);
  siftDown(queued_[size_t(last.edge)].at);
}

void Simplify::rekey(Edge& e) {
  if (!inQueue(e)) {
    insert(e);
    return;
  }
  const int at = queuedAt(e);
  queue_[at].key = QueueKey(e.cost);
  queued_[size_t(queue_[at].edge)].seq = ++seq_;
  siftUp(at);
  siftDown(queuedAt(e));
}

Simplify::Edge* Simplify::cheapest() { return queue_n_ ? &edges_[size_t(queue_[0].edge)] : nullptr; }

int Simplify::cheapestChild() const {
  const int end = std::min(1 + QueueWays, queue_n_);
  if (end <= 1) return -1;
  int child = 1;
  for (int c = 2; c < end; c++)
    if (queue_[c].key < queue_[child].key) child = c;
  return queue_[child].edge;
}

void Simplify::buildQueue() {
  uint64_t present = 0;
  for (const MtrlGroup& g : groups_) present |= g.mask;
  limit_mask_ &= present;
  weight_mask_ &= present;
  attr_mask_ = limit_mask_ | weight_mask_;
  reserveQueue(edges_.size());
  queued_.assign(edges_.size(), QueueSlot{-1, 0});
  const bool weighted = weight_mask_ != 0;
  // Every edge in its insertion order, then the heap built bottom up: the
  // order is total, so this heap takes edges out as inserting each would.
  Edge* batch[64];
  for (int i = int(edges_.size()) - 1; i >= 0;) {
    // Costs from positions alone, many at once.
    const int n = weighted ? 1 : std::min(i + 1, 64);
    for (int k = 0; k < n; k++) batch[k] = &edges_[size_t(i - k)];
    if (weighted)
      evaluate(*batch[0], true, attr_mask_, settings_.max_flip > -0.99999905f, true);
    else
      placeVertexes(batch, n);
    for (int k = 0; k < n; k++, i--) {
      queued_[size_t(i)].seq = ++seq_;
      place(queue_n_++, {QueueKey(edges_[size_t(i)].cost), i});
    }
  }
  for (int at = (queue_n_ - 2) / QueueWays; queue_n_ > 1 && at >= 0; at--) siftDown(at);
}

// --- The run ---

void Simplify::simplify() {
  // Each step needs the one before: unique vertexes number the triangles' corners, the triangles
  // supply the references, normals and areas for the edges, and the edges fill the queue.
  setUniqueVertexes();
  setTriangles();
  if (stopped()) return;
  setEdges();
  if (stopped()) return;
  buildQueue();
  run();
}

void Simplify::run() {
  const double removing = std::nearbyint(double(settings_.intensity) * double(total_));
  if (!(removing >= 1)) return;
  const int target = std::max(0, int(double(total_) - removing));
  const float limit = std::min(settings_.max_error * settings_.max_error, SimplifyMaxThreshold);
  const bool weighted = weight_mask_ != 0;
  const bool flip = !weighted && settings_.max_flip > -0.99999905f;
  const bool limits = !weighted && limit_mask_ != 0;
  for (Edge* next = cheapest(); next && next->cost <= limit && current_ > target && !stopped(); next = cheapest()) {
    Edge& e = *next;
    // The next step's edge is most often the root's cheapest child: its
    // scattered records are asked for while this step works.
    guess_ = cheapestChild();
    if (guess_ >= 0) __builtin_prefetch(&edges_[size_t(guess_)]);
    if (!evaluate(e, false, ~uint64_t(0), flip, limits)) {
      rekey(e);
      continue;
    }
    if (guess_ >= 0) {
      const Edge& g = edges_[size_t(guess_)];
      for (int v : g.v) {
        __builtin_prefetch(&slices_[size_t(v)]), __builtin_prefetch(&pos_[size_t(v)]);
        const char* vx = reinterpret_cast<const char*>(&vtxs_[size_t(v)]);
        __builtin_prefetch(vx), __builtin_prefetch(vx + sizeof(Vertex) - 1);
      }
    }
    collapse(e);
  }
}

// --- The collapse: b into a ---

namespace {

void CopyComp(Simplify::Corner& to, const Simplify::Corner& from, int c) {
  switch (c) {
    case Simplify::POS2: to.pos2 = from.pos2; break;
    case Simplify::NRM: to.nrm = from.nrm; break;
    case Simplify::UV0:
    case Simplify::UV1:
    case Simplify::UV2:
    case Simplify::UV3: to.uv[c - Simplify::UV0] = from.uv[c - Simplify::UV0]; break;
    case Simplify::COLOR: std::copy(from.color, from.color + 4, to.color); break;
    case Simplify::MTRL: std::copy(from.mtrl, from.mtrl + 5, to.mtrl); break;
    case Simplify::SKIN: to.bones = from.bones, to.weights = from.weights; break;
    default: to.scalar = from.scalar; break;
  }
}

}  // namespace

void Simplify::listEdge(int edge) {
  if (edge < 0 || edges_[size_t(edge)].mark != 0) return;
  edges_[size_t(edge)].mark = 1;
  const Edge& e = edges_[size_t(edge)];
  links_.push_back({edge, e.v[0], e.v[1], 0, false});
}

int Simplify::resolveEdge(int edge) const {
  while (edge >= 0 && edges_[size_t(edge)].mark <= -2) edge = -2 - edges_[size_t(edge)].mark;
  return edge;
}

void Simplify::relinkSide(Triangle& t, int side, int a, int b) {
  const int ei = resolveEdge(t.e[side]);
  t.e[side] = ei;
  if (ei < 0) return;
  Edge& e = edges_[size_t(ei)];
  if (e.v[0] != b && e.v[1] != b) {
    listEdge(ei);
    return;
  }
  const int x = e.v[0] == b ? e.v[1] : e.v[0];
  const int lo = std::min(a, x), hi = std::max(a, x);
  // A listed edge keeps the ends it was listed with: only edges at b change.
  for (const EdgeLink& l : links_) {
    if (l.v0 != lo || l.v1 != hi || l.edge == ei || edges_[size_t(l.edge)].mark != 1) continue;
    edges_[size_t(l.edge)].tris += e.tris;
    e.tris = 0;
    remove(e);
    edges_[size_t(ei)].mark = -2 - l.edge;
    merged_away_.push_back(ei);
    t.e[side] = l.edge;
    return;
  }
  e.v[0] = lo, e.v[1] = hi;
  listEdge(ei);
}

// Closes the gap within the slice and keeps the order of the rest. The slice's start and the space
// behind it stay as they are.
void Simplify::removeRef(int vertex, int tri) {
  Slice& v = slices_[size_t(vertex)];
  uint32_t* r = refs_.data() + v.first;
  for (int i = 0; i < v.count; i++) {
    if (int(r[i] >> 2) != tri) continue;
    std::copy(r + i + 1, r + v.count, r + i);
    v.count--;
    return;
  }
}

void Simplify::collapse(Edge& e) {
  const int a = e.v[0], b = e.v[1];
  // The edges around, the removed triangles' far references and their
  // sides' queue places are scattered: ask for them first.
  for (const TriangleEx& x : ex_) {
    const Triangle& t = tris_[size_t(x.tri)];
    for (int k = 0; k < 3; k++) {
      if (t.e[k] >= 0) __builtin_prefetch(&edges_[size_t(t.e[k])]);
      if (!x.removed) continue;
      if (t.v[k] != a && t.v[k] != b) __builtin_prefetch(refs_.data() + slices_[size_t(t.v[k])].first);
      if (t.e[k] >= 0 && queued_[size_t(t.e[k])].at >= 0) __builtin_prefetch(&queue_[queued_[size_t(t.e[k])].at]);
    }
  }
  for (int ri : removed_) {
    const int ti = ex_[size_t(ri)].tri;
    Triangle& t = tris_[size_t(ti)];
    t.alive = 0;
    current_--;
    for (int k = 0; k < 3; k++)
      if (t.v[k] != a && t.v[k] != b) removeRef(t.v[k], ti);
    for (int k = 0; k < 3; k++) {
      const int ei = resolveEdge(t.e[k]);
      if (ei < 0) continue;
      Edge& side = edges_[size_t(ei)];
      if (--side.tris <= 0) {
        side.tris = 0;
        remove(side);
      }
    }
  }
  Vertex &va = vtxs_[size_t(a)], &vb = vtxs_[size_t(b)];
  pos_[size_t(a)] = e.pos;
  va.flags |= vb.flags;
  for (int i = 0; i < 10; i++) va.q[i] += vb.q[i];
  va.area += vb.area;

  links_.clear();
  for (TriangleEx& x : ex_) {
    if (x.removed) continue;
    Triangle& t = tris_[size_t(x.tri)];
    const int corner = x.at_a >= 0 ? x.at_a : x.at_b;
    if (!corners_.empty()) {
      Corner& c = corners_[size_t(x.tri) * 3 + size_t(corner)];
      for (int k = 0; k < COMPS; k++)
        if ((maskOf(t) & SimplifyCompFlags[k]) && x.to[k] >= 0) CopyComp(c, merged_[size_t(x.to[k])], k);
    }
    if (x.at_a < 0) {
      t.v[corner] = a;
      relinkSide(t, corner, a, b);
      relinkSide(t, (corner + 2) % 3, a, b);
    } else {
      listEdge(resolveEdge(t.e[corner]));
      listEdge(resolveEdge(t.e[(corner + 2) % 3]));
    }
    setupTriangle(t);
  }
  // A's triangles: the survivors of both lists, in a fresh slice.
  const int first = int(refs_.size());
  for (const Slice* v : {&slices_[size_t(a)], &slices_[size_t(b)]})
    for (int i = v->first; i < v->first + v->count; i++) {
      const uint32_t r = refs_[size_t(i)];
      if (tris_[size_t(r >> 2)].alive) refs_.push_back(r);
    }
  Slice &na = slices_[size_t(a)], &nb = slices_[size_t(b)];
  na.first = first;
  na.count = int(refs_.size()) - first;
  nb.count = 0;
  e.tris = 0;
  remove(e);

  if (weight_mask_) {  // the neighbours' attribute errors depend on the changed corners
    const size_t listed = links_.size();
    for (size_t i = 0; i < listed; i++) {
      const Edge& l = edges_[size_t(links_[i].edge)];
      const Slice& far = slices_[size_t(l.v[0] == a ? l.v[1] : l.v[0])];
      for (int r = far.first; r < far.first + far.count; r++) {
        const Triangle& t = tris_[size_t(refs_[size_t(r)] >> 2)];
        const int k = int(refs_[size_t(r)] & 3);
        listEdge(resolveEdge(t.e[k]));
        listEdge(resolveEdge(t.e[(k + 2) % 3]));
      }
    }
  }
  // The guessed next edge's references, then its triangles.
  const int guess = guess_ >= 0 && edges_[size_t(guess_)].tris > 0 ? guess_ : -1;
  if (guess >= 0)
    for (int v : edges_[size_t(guess)].v) __builtin_prefetch(refs_.data() + slices_[size_t(v)].first);
  reevaluate();
  if (guess >= 0)
    for (int v : edges_[size_t(guess)].v) {
      const Slice& sl = slices_[size_t(v)];
      for (int r = sl.first; r < sl.first + sl.count; r++) __builtin_prefetch(&tris_[size_t(refs_[size_t(r)] >> 2)]);
    }
  for (const EdgeLink& l : links_) edges_[size_t(l.edge)].mark = 0;
  for (int m : merged_away_) edges_[size_t(m)].mark = 0;
  merged_away_.clear();
}

void Simplify::reevaluate() {
  const bool weighted = weight_mask_ != 0;
  const bool flip = weighted && settings_.max_flip > -0.99999905f;
  for (const EdgeLink& l : links_) {  // the far ends are scattered: ask for them first
    const Edge& e = edges_[size_t(l.edge)];
    __builtin_prefetch(&vtxs_[size_t(e.v[0])]);
    __builtin_prefetch(&vtxs_[size_t(e.v[1])]);
    __builtin_prefetch(&queued_[size_t(l.edge)]);
  }
  for (const EdgeLink& l : links_) {  // their queue places and those places' children
    const int at = queued_[size_t(l.edge)].at;
    if (at < 0) continue;
    __builtin_prefetch(&queue_[at]);
    if (QueueWays * at + 1 < queue_n_) __builtin_prefetch(&queue_[QueueWays * at + 1]);
  }
  if (!weighted) {
    // Costs from positions alone are independent of each other and of the
    // queue: all of them first, so their arithmetic overlaps, then the moves.
    batch_.clear();
    for (EdgeLink& l : links_) {
      Edge& e = edges_[size_t(l.edge)];
      std::memcpy(&l.old_cost, &e.cost, sizeof(float));
      if (inQueue(e) && e.tris > 0) batch_.push_back(&e);
    }
    placeVertexes(batch_.data(), int(batch_.size()));
    for (EdgeLink& l : links_) l.changed = std::memcmp(&l.old_cost, &edges_[size_t(l.edge)].cost, sizeof(float)) != 0;
    for (const EdgeLink& l : links_) {
      Edge& e = edges_[size_t(l.edge)];
      if (!inQueue(e)) continue;
      if (e.tris <= 0)
        remove(e);
      else if (l.changed)
        rekey(e);
    }
    return;
  }
  for (size_t i = 0; i < links_.size(); i++) {
    Edge& e = edges_[size_t(links_[i].edge)];
    if (!inQueue(e)) continue;
    if (e.tris <= 0) {
      remove(e);
      continue;
    }
    const float old = e.cost;
    evaluate(e, true, attr_mask_, flip, weighted);
    if (std::memcmp(&old, &e.cost, sizeof(float)) == 0) continue;
    rekey(e);
  }
}

}  // namespace OV
