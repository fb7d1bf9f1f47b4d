// Edge evaluation: where a collapse puts the new vertex and what it costs
// (quadrics), the triangles around it, the attributes of the new corners
// (interpolated, then grouped into the new vertex's attribute sets), and the
// checks that refuse a collapse (border lock, flips, attribute limits).
#include <algorithm>
#include <cmath>

#include "engine/mesh/simplify.h"
#include "engine/mesh/simplify_types.h"

namespace OV {

namespace {

// The tolerance is absolute and inclusive. A NaN on either side makes the comparison false, so a
// NaN value matches nothing, not even itself.
bool Within(float a, float b) { return std::fabs(a - b) <= SimplifyEps; }
bool Within(const Vec& a, const Vec& b) { return Within(a.x, b.x) && Within(a.y, b.y) && Within(a.z, b.z); }
bool Within(const Vec2& a, const Vec2& b) { return Within(a.x, b.x) && Within(a.y, b.y); }

// Barycentric coordinates of p projected into the triangle; thirds when it has no area.
void Barycentric(const Vec& p, const Vec& p0, const Vec& p1, const Vec& p2, float (&w)[3]) {
  const Vec v0 = p1 - p0, v1 = p2 - p0, v2 = p - p0;
  const double d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1), d20 = Dot(v2, v0), d21 = Dot(v2, v1);
  const double den = d00 * d11 - d01 * d01;
  // The negated test also catches a NaN denominator, which would pass a plain "too small" check
  // and spread NaN into every interpolated attribute.
  if (!(std::fabs(den) > 1e-30) || !std::isfinite(den)) {
    w[0] = w[1] = w[2] = 1.f / 3;
    return;
  }
  // The weights sum to one but are not clamped, so a point outside the triangle extrapolates. With
  // corners (0,0,0), (2,0,0), (0,2,0) and p = (3,0,0): den = 16, v = 24 / 16 = 1.5, u = 0, so w =
  // (-0.5, 1.5, 0).
  const double v = (d11 * d20 - d01 * d21) / den, u = (d00 * d21 - d01 * d20) / den;
  w[1] = float(v), w[2] = float(u), w[0] = float(1 - v - u);
}

// Signed squared cosine between two directions of any length.
float SignedCos2(const Vec& a, const Vec& b) {
  const float l = a.length2() * b.length2();
  // A direction without length counts as agreeing, so a degenerate normal cannot by itself refuse
  // a collapse or split a group.
  if (!(l > 0)) return 1;
  const float d = Dot(a, b);
  // Multiplying by the absolute value keeps the sign that squaring would lose, and no square root
  // is needed. At 120 degrees the cosine is -0.5 and the result -0.25; limits compared with it
  // must have the same signed-square form.
  return d * std::fabs(d) / l;
}

bool SameComp(const Simplify::Corner& p, const Simplify::Corner& q, int c) {
  switch (c) {
    case Simplify::POS2: return Within(p.pos2, q.pos2);
    case Simplify::NRM: return Within(p.nrm, q.nrm);
    case Simplify::UV0:
    case Simplify::UV1:
    case Simplify::UV2:
    case Simplify::UV3: return Within(p.uv[c - Simplify::UV0], q.uv[c - Simplify::UV0]);
    case Simplify::COLOR:
      return Within(p.color[0], q.color[0]) && Within(p.color[1], q.color[1]) && Within(p.color[2], q.color[2]) &&
             Within(p.color[3], q.color[3]);
    case Simplify::MTRL:
      for (int i = 0; i < 5; i++)
        if (!Within(p.mtrl[i], q.mtrl[i])) return false;
      return true;
    case Simplify::SKIN:
      // Skin is compared slot by slot and exactly, so the same bones listed in another slot order
      // count as different.
      return p.bones.x == q.bones.x && p.bones.y == q.bones.y && p.bones.z == q.bones.z && p.bones.w == q.bones.w &&
             p.weights.x == q.weights.x && p.weights.y == q.weights.y && p.weights.z == q.weights.z &&
             p.weights.w == q.weights.w;
    default: return Within(p.scalar, q.scalar);
  }
}

// Appends to the list without combining, so a bone may occur several times. Negative scales come
// from extrapolating weights, and their contributions are dropped by the test for a positive
// weight.
void AddSkin(std::vector<IndexWeight>& list, const Simplify::Corner& c, float scale) {
  const uint16_t* b = &c.bones.x;
  const uint8_t* w = &c.weights.x;
  for (int i = 0; i < 4; i++) {
    const float weight = float(w[i]) * scale;
    // Huge or non-finite areas (bad positions) must not reach the reduction's integer rounding.
    if (weight > 0 && weight < 1e30f) list.push_back({int32_t(b[i]), weight});
  }
}

void ReduceSkin(std::vector<IndexWeight>& list, Simplify::Corner& c) {
  BoneWeightsFromList(CMemPtr<IndexWeight>(list.data(), int(list.size())), c.bones, c.weights);
  // The list is scratch shared by all skin blends. Each series of AddSkin calls has to end here,
  // or its entries would leak into the next blend.
  list.clear();
}

// Sum of absolute weight differences of matching bones (0..510).
int SkinDifference(const Simplify::Corner& p, const Simplify::Corner& q) {
  const uint16_t *pb = &p.bones.x, *qb = &q.bones.x;
  const uint8_t *pw = &p.weights.x, *qw = &q.weights.x;
  // Example: p has bone 1 at 200 and bone 2 at 55, q has bone 1 at 155 and bone 3 at 100. The
  // first loop adds 45 and 55, the second adds 100 for the bone p lacks, 200 in total.
  int sum = 0;
  for (int i = 0; i < 4; i++) {
    if (!pw[i]) continue;
    int other = 0;
    for (int j = 0; j < 4; j++)
      if (qw[j] && qb[j] == pb[i]) other += qw[j];
    sum += std::abs(int(pw[i]) - other);
  }
  // Bones present on both sides were counted above; only those p does not use are added here.
  for (int j = 0; j < 4; j++) {
    if (!qw[j]) continue;
    bool seen = false;
    for (int i = 0; i < 4 && !seen; i++) seen = pw[i] && pb[i] == qb[j];
    if (!seen) sum += qw[j];
  }
  return sum;
}

}  // namespace

// --- Position and quadric cost ---

bool Simplify::placeVertex(Edge& e) {
  // The merged vertex inherits the planes of both ends, so its error is measured against the sum
  // of the two quadrics. Sets e.pos and e.cost; on refusal e.pos keeps its former value.
  const Vertex &A = vtxs_[size_t(e.v[0])], &B = vtxs_[size_t(e.v[1])];
  const Vec &pa = pos_[size_t(e.v[0])], &pb = pos_[size_t(e.v[1])];
  double q[10];
  for (int i = 0; i < 10; i++) q[i] = A.q[i] + B.q[i];
  const bool border_a = A.flags & SimplifyBorder, border_b = B.flags & SimplifyBorder;
  if (settings_.keep_border && border_a && border_b) {
    e.cost = SimplifyRefused;
    return false;
  }
  if (settings_.keep_border && (border_a || border_b)) {
    // Exactly one end is locked here, so the new vertex takes that end's position unchanged and
    // the free end moves onto it.
    e.pos = border_a ? pa : pb;
  } else {
    // Minimum of Q: [aa ab ac; ab bb bc; ac bc cc] p = -[ad bd cd].
    const double m00 = q[0], m01 = q[1], m02 = q[2], m11 = q[4], m12 = q[5], m22 = q[7];
    const double r0 = -q[3], r1 = -q[6], r2 = -q[8];
    // Cofactors of the first matrix row, shared by the determinant and by x in Cramer's rule.
    const double c00 = m11 * m22 - m12 * m12, c01 = m02 * m12 - m01 * m22, c02 = m01 * m12 - m02 * m11;
    const double det = m00 * c00 + m01 * c01 + m02 * c02;
    // The bound is the smallest normal double. A smaller or NaN determinant means there is no
    // single minimum, for example when all planes are parallel.
    if (std::fabs(det) >= 2.2250738585072014e-308) {
      const double x = (r0 * c00 + r1 * c01 + r2 * c02) / det;
      const double y = (m00 * (r1 * m22 - m12 * r2) - r0 * (m01 * m22 - m12 * m02) + m02 * (m01 * r2 - r1 * m02)) / det;
      const double z = (m00 * (m11 * r2 - r1 * m12) - m01 * (m01 * r2 - r1 * m02) + r0 * (m01 * m12 - m11 * m02)) / det;
      e.pos.set(float(x), float(y), float(z));
    } else {
      // Without a unique minimum the best of both ends and the midpoint is taken. Ties prefer the
      // first end: in a flat area all three errors can be 0, and pa is chosen.
      const Vec mid = (pa + pb) * 0.5f;
      const double qa = QuadricEval(q, pa), qb = QuadricEval(q, pb), qm = QuadricEval(q, mid);
      e.pos = qa <= qb && qa <= qm ? pa : qb <= qm ? pb : mid;
    }
  }
  const double cost = QuadricEval(q, e.pos) / (A.area + B.area);
  // Degenerate quadrics give NaN: such an edge is never collapsed and keeps the order strict.
  e.cost = std::isnan(cost) ? INFINITY : float(cost);
  return true;
}

// --- Many edges at once ---
// The same arithmetic as placeVertex, a lane per edge: every operation is
// the scalar one in the same order, so the results are bit-identical. Lanes
// the vector path does not cover (a locked border end, a singular quadric)
// are left to placeVertex.

namespace {

template <int N>
struct Lanes {
  typedef double D __attribute__((vector_size(8 * N)));
  typedef float F __attribute__((vector_size(4 * N)));
};

// Returns the lanes left to the scalar path.
template <int N>
__attribute__((always_inline)) inline unsigned PlaceLanes(const Simplify::Vertex* vtxs, Simplify::Edge* const* edges,
                                                         bool keep_border) {
  using D = typename Lanes<N>::D;
  using F = typename Lanes<N>::F;
  D q[10], area;
  unsigned scalar = 0;
  for (int i = 0; i < N; i++) {
    const Simplify::Vertex &A = vtxs[edges[i]->v[0]], &B = vtxs[edges[i]->v[1]];
    for (int j = 0; j < 10; j++) q[j][i] = A.q[j] + B.q[j];
    area[i] = A.area + B.area;
    if (keep_border && ((A.flags | B.flags) & SimplifyBorder)) scalar |= 1u << i;
  }
  const D m00 = q[0], m01 = q[1], m02 = q[2], m11 = q[4], m12 = q[5], m22 = q[7];
  const D r0 = -q[3], r1 = -q[6], r2 = -q[8];
  const D c00 = m11 * m22 - m12 * m12, c01 = m02 * m12 - m01 * m22, c02 = m01 * m12 - m02 * m11;
  const D det = m00 * c00 + m01 * c01 + m02 * c02;
  const D x = (r0 * c00 + r1 * c01 + r2 * c02) / det;
  const D y = (m00 * (r1 * m22 - m12 * r2) - r0 * (m01 * m22 - m12 * m02) + m02 * (m01 * r2 - r1 * m02)) / det;
  const D z = (m00 * (m11 * r2 - r1 * m12) - m01 * (m01 * r2 - r1 * m02) + r0 * (m01 * m12 - m11 * m02)) / det;
  const F fx = __builtin_convertvector(x, F), fy = __builtin_convertvector(y, F), fz = __builtin_convertvector(z, F);
  const D px = __builtin_convertvector(fx, D), py = __builtin_convertvector(fy, D), pz = __builtin_convertvector(fz, D);
  const D two = D{} + 2;
  const D eval = q[0] * px * px + two * q[1] * px * py + two * q[2] * px * pz + two * q[3] * px + q[4] * py * py +
                 two * q[5] * py * pz + two * q[6] * py + q[7] * pz * pz + two * q[8] * pz + q[9];
  const D per_area = eval / area;
  const F cost = __builtin_convertvector(per_area, F);
  for (int i = 0; i < N; i++) {
    if (!(std::fabs(det[i]) >= 2.2250738585072014e-308)) scalar |= 1u << i;
    if (scalar & (1u << i)) continue;
    Simplify::Edge& e = *edges[i];
    e.pos.set(fx[i], fy[i], fz[i]);
    // NaN from degenerate quadrics counts as +infinity.
    e.cost = std::isnan(per_area[i]) ? INFINITY : cost[i];
  }
  return scalar;
}

__attribute__((target("avx"))) unsigned PlaceLanes4(const Simplify::Vertex* vtxs, Simplify::Edge* const* edges,
                                                    bool keep_border) {
  return PlaceLanes<4>(vtxs, edges, keep_border);
}

int LaneCount() {
  static const int detected = __builtin_cpu_supports("avx") ? 4 : 2;
  return SimplifyLanes > 0 ? std::min(SimplifyLanes, detected) : detected;
}

}  // namespace

int SimplifyLanes = 0;

void Simplify::placeVertexes(Edge* const* edges, int n) {
  const bool kb = settings_.keep_border;
  const int lanes = LaneCount();
  int i = 0;
  if (lanes >= 4)
    for (; i + 4 <= n; i += 4) {
      const unsigned scalar = PlaceLanes4(vtxs_.data(), edges + i, kb);
      for (int k = 0; k < 4; k++)
        if (scalar & (1u << k)) placeVertex(*edges[i + k]);
    }
  if (lanes >= 2)
    for (; i + 2 <= n; i += 2) {
      const unsigned scalar = PlaceLanes<2>(vtxs_.data(), edges + i, kb);
      for (int k = 0; k < 2; k++)
        if (scalar & (1u << k)) placeVertex(*edges[i + k]);
    }
  for (; i < n; i++) placeVertex(*edges[i]);
}

// --- The triangles around an edge ---

void Simplify::gather(const Edge& e, uint64_t attr_mask) {
  ex_.clear();
  removed_.clear();
  const int a = e.v[0], b = e.v[1];
  auto corner_of = [](const Triangle& t, int v) -> int8_t {
    for (int k = 0; k < 3; k++)
      if (t.v[k] == v) return int8_t(k);
    return -1;
  };
  // The triangles are scattered: ask for all of them before reading any.
  const Slice &va = slices_[size_t(a)], &vb = slices_[size_t(b)];
  __builtin_prefetch(refs_.data() + vb.first);
  for (const Slice* v : {&va, &vb})
    for (int r = v->first; r < v->first + v->count; r++) __builtin_prefetch(&tris_[size_t(refs_[size_t(r)] >> 2)]);
  const bool corners = !corners_.empty();
  for (int side = 0; side < 2; side++) {
    const Slice& v = slices_[size_t(e.v[side])];
    for (int r = v.first; r < v.first + v.count; r++) {
      const int ti = int(refs_[size_t(r)] >> 2);
      const Triangle& t = tris_[size_t(ti)];
      if (!t.alive) continue;
      const int8_t at_a = corner_of(t, a);
      // Every alive triangle at a is in a's references: b's that also hold a are gathered.
      if (side == 1 && at_a >= 0) continue;
      const int8_t at_b = corner_of(t, b);
      const bool removed = at_a >= 0 && at_b >= 0;
      if (removed) {
        removed_.push_back(int(ex_.size()));
        // The collapse takes it out of its third vertex's references and
        // its sides out of the queue.
        __builtin_prefetch(&slices_[size_t(t.v[3 - at_a - at_b])]);
        for (int k = 0; k < 3; k++)
          if (t.e[k] >= 0) __builtin_prefetch(&queued_[size_t(t.e[k])]);
      }
      TriangleEx& x = ex_.emplace_back();
      x.tri = ti;
      x.at_a = at_a, x.at_b = at_b;
      x.removed = removed;
      x.area = t.area;
      if (corners) std::fill(x.to, x.to + COMPS, -1);
      for (int k = 0; k < 3; k++) __builtin_prefetch(&pos_[size_t(t.v[k])]);  // for the checks
    }
  }
  if (!attr_mask || corners_.empty()) return;
  interps_.resize(ex_.size());
  for (size_t i = 0; i < ex_.size(); i++) interpolate(int(i), e.pos, attr_mask);
}

void Simplify::interpolate(int xi, const Vec& at, uint64_t attr_mask) {
  TriangleEx& x = ex_[size_t(xi)];
  const Triangle& t = tris_[size_t(x.tri)];
  const Corner* c = &corners_[size_t(x.tri) * 3];
  float w[3];
  // Uses the positions from before the collapse, so the attributes are read off the triangle as it
  // still is.
  Barycentric(at, pos_[size_t(t.v[0])], pos_[size_t(t.v[1])], pos_[size_t(t.v[2])], w);
  // A triangle carries only the components of its own group. The others never become pending and
  // so join no attribute set.
  const uint64_t mask = maskOf(t) & attr_mask;
  Corner& o = interps_[size_t(xi)];
  o = Corner();
  for (int k = 0; k < COMPS; k++)
    if (mask & SimplifyCompFlags[k]) x.pending |= uint16_t(1u << k);
  for (int i = 0; i < 3; i++) {
    if (mask & MESH_VTX_POSITION2) o.pos2 += c[i].pos2 * w[i];
    if (mask & MESH_VTX_NORMAL) o.nrm += c[i].nrm * w[i];
    for (int s = 0; s < 4; s++)
      if (mask & (MESH_VTX_UV0 << s)) o.uv[s] += c[i].uv[s] * w[i];
    if (mask & MESH_VTX_SCALAR) o.scalar += c[i].scalar * w[i];
  }
  if (mask & MESH_VTX_COLOR)
    for (int ch = 0; ch < 4; ch++) o.color[ch] = c[0].color[ch] * w[0] + c[1].color[ch] * w[1] + c[2].color[ch] * w[2];
  if (mask & MESH_VTX_MATERIAL)
    for (int m = 0; m < 5; m++) o.mtrl[m] = c[0].mtrl[m] * w[0] + c[1].mtrl[m] * w[1] + c[2].mtrl[m] * w[2];
  // A blend of differing unit normals is shorter than one, and group() weights these normals by
  // area alone.
  if (mask & MESH_VTX_NORMAL) o.nrm.normalize();
  if (mask & SimplifySkinFlags) {
    for (int i = 0; i < 3; i++) AddSkin(skin_, c[i], w[i] * x.area);
    ReduceSkin(skin_, o);
  }
}

// --- Checks ---

bool Simplify::flipsAny(const Edge& e) const {
  for (const TriangleEx& x : ex_) {
    if (x.removed) continue;
    const Triangle& t = tris_[size_t(x.tri)];
    // Slivers have no dependable normal to compare with. The negated form skips a NaN area too.
    if (!(t.area > SimplifyMinArea)) continue;
    const int corner = x.at_a >= 0 ? x.at_a : x.at_b;
    Vec p[3];
    for (int k = 0; k < 3; k++) p[k] = k == corner ? e.pos : pos_[size_t(t.v[k])];
    const Vec n = Cross(p[1] - p[0], p[2] - p[0]);
    // A triangle flattened to zero area has no direction, so it does not count as flipped.
    if (!(n.length2() > 0)) continue;
    if (SignedCos2(t.nrm, n) < settings_.max_flip) return true;
  }
  return false;
}

bool Simplify::limitsHold(const Edge& e, uint64_t attr_mask, float& extra) {
  // Measures what the collapse does to the attributes: the old vertex position is projected into
  // each changed triangle, the new attributes are interpolated there and compared with the old
  // corner. group() must have run before, as the moved corner's values come from its sets.
  double uv_err = 0, nrm_err = 0, skin_err = 0;
  extra = 0;
  if (corners_.empty()) return true;
  for (const TriangleEx& x : ex_) {
    if (x.removed) continue;
    const Triangle& t = tris_[size_t(x.tri)];
    if (!(t.area > SimplifyMinArea)) continue;
    const int corner = x.at_a >= 0 ? x.at_a : x.at_b;
    const Vec& before = pos_[size_t(x.at_a >= 0 ? e.v[0] : e.v[1])];
    Vec p[3];
    for (int k = 0; k < 3; k++) p[k] = k == corner ? e.pos : pos_[size_t(t.v[k])];
    float w[3];
    Barycentric(before, p[0], p[1], p[2], w);
    const Corner* c = &corners_[size_t(x.tri) * 3];
    const Corner& old = c[corner];
    auto value = [&](int k, int comp) -> const Corner& {
      // Only the moved corner can have a merged set; the two others keep their present values.
      return k == corner && x.to[comp] >= 0 ? merged_[size_t(x.to[comp])] : c[k];
    };
    const uint64_t mask = maskOf(t) & attr_mask;
    for (int s = 0; s < 4; s++) {
      const uint64_t f = MESH_VTX_UV0 << s;
      if (!(mask & f)) continue;
      Vec2 uv(0, 0);
      for (int k = 0; k < 3; k++) uv += value(k, UV0 + s).uv[s] * w[k];
      const float d2 = (uv - old.uv[s]).length2();
      // The limit is a squared distance: an offset of (0.3, 0.4) gives 0.25. Written negated so
      // that a NaN refuses the collapse.
      if ((limit_mask_ & f) && !(d2 <= settings_.max_uv2)) return false;
      if (weight_mask_ & f) uv_err += double(t.area) * d2;
    }
    if (mask & limit_mask_ & MESH_VTX_COLOR)
      for (int ch = 0; ch < 4; ch++) {
        float v = 0;
        for (int k = 0; k < 3; k++) v += value(k, COLOR).color[ch] * w[k];
        if (!(std::fabs(v - old.color[ch]) <= settings_.max_color)) return false;
      }
    if (mask & limit_mask_ & MESH_VTX_MATERIAL)
      for (int m = 0; m < 5; m++) {
        float v = 0;
        for (int k = 0; k < 3; k++) v += value(k, MTRL).mtrl[m] * w[k];
        if (!(std::fabs(v - old.mtrl[m]) <= settings_.max_blend)) return false;
      }
    if (mask & MESH_VTX_NORMAL) {
      Vec n(0);
      for (int k = 0; k < 3; k++) n += value(k, NRM).nrm * w[k];
      Vec o = old.nrm;
      n.normalize();
      o.normalize();
      const float cosine = Dot(n, o);
      if ((limit_mask_ & MESH_VTX_NORMAL) && cosine < settings_.max_normal_cos) return false;
      if (weight_mask_ & MESH_VTX_NORMAL) {
        // Rounding can lift the cosine of two unit vectors slightly above 1, where acos would
        // return NaN.
        const double angle = std::acos(std::clamp(double(cosine), -1.0, 1.0));
        nrm_err += angle * angle * t.area;
      }
    }
    if (mask & SimplifySkinFlags) {
      Corner skin;
      for (int k = 0; k < 3; k++) AddSkin(skin_, value(k, SKIN), w[k]);
      ReduceSkin(skin_, skin);
      const int diff = SkinDifference(skin, old);
      if ((limit_mask_ & SimplifySkinFlags) && diff > settings_.max_skin) return false;
      if (weight_mask_ & SimplifySkinFlags) skin_err += double(t.area) * diff * diff;
    }
  }
  // Written only once every triangle has passed; after a refusal the extra cost stays 0.
  extra = float(settings_.weight_uv * uv_err + settings_.weight_normal * nrm_err + settings_.weight_skin * skin_err);
  return true;
}

// --- Grouping the new corners into the new vertex's attribute sets ---

void Simplify::group(const Edge& e, uint64_t attr_mask) {
  (void)e;
  merged_.clear();
  if (corners_.empty()) return;
  // Removed triangles first, then the others, each from the last.
  std::vector<int>& order = order_;
  order.clear();
  for (int i = int(ex_.size()) - 1; i >= 0; i--)
    if (ex_[size_t(i)].removed) order.push_back(i);
  for (int i = int(ex_.size()) - 1; i >= 0; i--)
    if (!ex_[size_t(i)].removed) order.push_back(i);
  auto old_at = [&](const TriangleEx& x, int side) -> const Corner* {
    const int k = side == 0 ? x.at_a : x.at_b;
    return k >= 0 ? &corners_[size_t(x.tri) * 3 + size_t(k)] : nullptr;
  };
  const bool any_normal_angle = settings_.normal_merge <= -0.99999905f;
  // Whether q joins the group at anchor p for component c.
  auto joins = [&](int pi, int qi, int c) {
    const TriangleEx &p = ex_[size_t(pi)], &q = ex_[size_t(qi)];
    const Triangle &tp = tris_[size_t(p.tri)], &tq = tris_[size_t(q.tri)];
    const bool by_group = (c >= UV0 && c <= UV3) || c == MTRL || c == NRM;
    if (by_group && groupOf(tp) != groupOf(tq)) return false;
    for (int side = 0; side < 2; side++) {
      const Corner *cp = old_at(p, side), *cq = old_at(q, side);
      if (!cp || !cq || !SameComp(*cp, *cq, c)) continue;
      if (c == NRM) {
        if (settings_.split_normals_at_uv_seams && !EqualWrap(cp->uv[0], cq->uv[0])) continue;
        if (!any_normal_angle && SignedCos2(interps_[size_t(pi)].nrm, interps_[size_t(qi)].nrm) < settings_.normal_merge) continue;
      }
      return true;
    }
    return false;
  };
  std::vector<int>& members = members_;
  for (int c = 0; c < COMPS; c++) {
    if (!(attr_mask & SimplifyCompFlags[c])) continue;
    const uint16_t bit = uint16_t(1u << c);
    for (int start : order) {
      if (!(ex_[size_t(start)].pending & bit)) continue;
      const int g = int(merged_.size());
      merged_.emplace_back();
      members.clear();
      members.push_back(start);
      ex_[size_t(start)].pending &= uint16_t(~bit);
      // Anchors: the starter, then every removed member (it bridges a's and b's sets).
      for (size_t anchor = 0; anchor < members.size(); anchor++) {
        const int pi = members[anchor];
        if (anchor > 0 && !ex_[size_t(pi)].removed) continue;
        for (int qi : order) {
          TriangleEx& q = ex_[size_t(qi)];
          if (!(q.pending & bit) || !joins(pi, qi, c)) continue;
          q.pending &= uint16_t(~bit);
          members.push_back(qi);
        }
      }
      // The area-weighted average of the members' interpolated values.
      Corner& out = merged_[size_t(g)];
      double sum = 0, acc[5] = {};
      Vec nrm(0);
      for (int mi : members) {
        TriangleEx& m = ex_[size_t(mi)];
        m.to[c] = g;
        const double w = m.area;
        sum += w;
        const Corner& v = interps_[size_t(mi)];
        switch (c) {
          case POS2: acc[0] += w * v.pos2.x, acc[1] += w * v.pos2.y, acc[2] += w * v.pos2.z; break;
          case NRM: nrm += v.nrm * m.area; break;
          case UV0:
          case UV1:
          case UV2:
          case UV3: acc[0] += w * v.uv[c - UV0].x, acc[1] += w * v.uv[c - UV0].y; break;
          case COLOR:
            for (int i = 0; i < 4; i++) acc[i] += w * v.color[i];
            break;
          case MTRL:
            for (int i = 0; i < 5; i++) acc[i] += w * v.mtrl[i];
            break;
          case SKIN: AddSkin(skin_, v, m.area); break;
          default: acc[0] += w * v.scalar; break;
        }
      }
      const double inv = sum > 0 ? 1 / sum : 0;
      switch (c) {
        case POS2: out.pos2.set(float(acc[0] * inv), float(acc[1] * inv), float(acc[2] * inv)); break;
        case NRM:
          out.nrm = nrm;
          out.nrm.normalize();
          break;
        case UV0:
        case UV1:
        case UV2:
        case UV3: out.uv[c - UV0] = Vec2(float(acc[0] * inv), float(acc[1] * inv)); break;
        case COLOR:
          for (int i = 0; i < 4; i++) out.color[i] = float(acc[i] * inv);
          break;
        case MTRL:
          for (int i = 0; i < 5; i++) out.mtrl[i] = float(acc[i] * inv);
          break;
        case SKIN: ReduceSkin(skin_, out); break;
        default: out.scalar = float(acc[0] * inv); break;
      }
    }
  }
}

// --- One evaluation ---

bool Simplify::evaluate(Edge& e, bool recompute, uint64_t attr_mask, bool flip_check, bool limit_check) {
  // Without recompute, the position and cost already stored in the edge are used as they are.
  if (recompute && !placeVertex(e)) return false;
  // Returning here leaves the scratch of an earlier edge in place; ex_ and merged_ describe this
  // edge only after the steps below.
  if (!attr_mask && !flip_check && !limit_check) return true;
  gather(e, attr_mask);
  // Needs positions only, so it runs before the costlier grouping.
  if (flip_check && flipsAny(e)) {
    e.cost = SimplifyRefused;
    return false;
  }
  if (attr_mask) group(e, attr_mask);
  if (!limit_check) return true;
  float extra = 0;
  if (!limitsHold(e, attr_mask, extra)) {
    e.cost = SimplifyRefused;
    return false;
  }
  if (weight_mask_) {
    // The extra is added to the stored cost, so that must still be the bare quadric cost: 0.2 and
    // an extra of 0.05 give 0.25, and a second pass without recompute would add it again.
    const float cost = e.cost + extra;
    e.cost = std::isnan(cost) ? INFINITY : cost;
  }
  return true;
}

}  // namespace OV
