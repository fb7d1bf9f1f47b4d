// Evaluating animation tracks: finding the two keys around a time (with the
// wrap from the last key to the first when looping), then the straight line
// or the Catmull-Rom curve through the neighbours. Orientations on the straight
// line turn by the quaternion arc between the keys, at a constant rate.
//
// Map: the span around a time | neighbours | values | tracks | Animation | cache
#include <cmath>

#include "engine/math/curve.h"
#include "engine/mesh/animation.h"

namespace OV {

namespace {

// --- The span around a time ---
// Keys i and j around the time and how far between them (0..1); single set
// when one key's value stands alone.
struct Span {
  int i = 0, j = 0;
  float frac = 0;
  bool single = true;
};

template <typename Key> int UpperBound(const Key* k, int n, float t) {
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) >> 1;
    if (k[mid].time <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Times out of order or not numbers only ever give a fraction outside 0..1,
// which is held to the span's ends.
float Clamp01(float f) { return f > 0 ? (f < 1 ? f : 1) : 0; }

template <typename Key> Span FindSpan(const Key* k, int n, const KeyEvalParams& p) {
  Span s;
  if (n == 1) return s;
  const float t = p.time, L = p.length;
  const int lo = UpperBound(k, n, t);
  if (lo == 0 || lo == n) {
    const float span = (L - k[n - 1].time) + k[0].time;
    if (!p.loop || span == 0) {
      s.i = lo ? n - 1 : 0;
      return s;
    }
    s.i = n - 1;
    s.j = 0;
    s.frac = Clamp01((lo ? t - k[n - 1].time : (L - k[n - 1].time) + t) / span);
    s.single = false;
    return s;
  }
  s.i = lo - 1;
  if (k[lo - 1].time == k[lo].time) return s;
  s.j = lo;
  s.frac = Clamp01((t - k[lo - 1].time) / (k[lo].time - k[lo - 1].time));
  s.single = false;
  return s;
}

// --- Neighbours for the curve ---
template <typename Key> void Neighbours(const Key* k, int n, const Span& s, const KeyEvalParams& p, int& before, int& after) {
  if (!p.loop) {
    before = (s.i > 1 ? s.i : 1) - 1;
    after = s.j + 1 < n - 1 ? s.j + 1 : n - 1;
    return;
  }
  // A last key at length + first time repeats the first: look past it.
  const float wrap = p.length + k[0].time;
  before = (s.i + n - 1) % n;
  if (s.i == 0 && std::fabs(k[n - 1].time - wrap) <= EqualEps) before = n - 2;
  after = (s.j + 1) % n;
  if (s.j + 1 == n && std::fabs(k[s.j].time - wrap) <= EqualEps) after = 1;
}

// --- Values ---
template <typename Key, typename Get>
bool EvalVec(const Mems<Key>& keys, const KeyEvalParams& p, Vec& out, Get get) {
  const int n = keys.elms();
  if (!n) return false;
  const Key* k = keys.data();
  const Span s = FindSpan(k, n, p);
  if (s.single) {
    out = get(k[s.i]);
    return true;
  }
  const Vec &a = get(k[s.i]), &b = get(k[s.j]);
  if (p.linear) {
    out = a + (b - a) * s.frac;
    return true;
  }
  int before, after;
  Neighbours(k, n, s, p, before, after);
  out = Lerp4(get(k[before]), a, b, get(k[after]), s.frac);
  return true;
}

Quaternion ToQuaternion(const Orient& o) { return Quaternion(Matrix3(o)); }

Orient ToOrient(const Quaternion& q) {
  const Matrix3 m(q);
  return Orient(m.z, m.y);
}

}  // namespace

// --- Tracks ---

bool AnimTrack::pos(Vec& out, const KeyEvalParams& p) const {
  if (EvalVec(poss, p, out, [](const PosKey& k) -> const Vec& { return k.pos; })) return true;
  out.zero();
  return false;
}

bool AnimTrack::scale(Vec& out, const KeyEvalParams& p) const {
  if (EvalVec(scales, p, out, [](const ScaleKey& k) -> const Vec& { return k.scale; })) return true;
  out.zero();
  return false;
}

bool AnimTrack::orn(Orient& out, const KeyEvalParams& p) const {
  const int n = orns.elms();
  if (!n) {
    out.identity();
    return false;
  }
  const OrientKey* k = orns.data();
  const Span s = FindSpan(k, n, p);
  if (s.single) {
    out = k[s.i].orn;
    return true;
  }
  const Orient &a = k[s.i].orn, &b = k[s.j].orn;
  if (!p.linear) {
    int before, after;
    Neighbours(k, n, s, p, before, after);
    out.dir = Lerp4(k[before].orn.dir, a.dir, b.dir, k[after].orn.dir, s.frac);
    out.perp = Lerp4(k[before].orn.perp, a.perp, b.perp, k[after].orn.perp, s.frac);
    if (out.fix()) return true;
    // The curve passed through zero (keys half a turn apart): the arc stands in.
  }
  out = ToOrient(Slerp(ToQuaternion(a), ToQuaternion(b), s.frac));
  return true;
}

Matrix AnimTrack::matrix(const KeyEvalParams& p) const {
  Matrix m;
  Orient o;
  orn(o, p);
  static_cast<Matrix3&>(m) = Matrix3(o);
  pos(m.pos, p);
  Vec s;
  if (scales.elms() && scale(s, p)) {
    m.x *= ScaleKeyFactor(s.x);
    m.y *= ScaleKeyFactor(s.y);
    m.z *= ScaleKeyFactor(s.z);
  }
  return m;
}

void AnimTrack::del() {
  orns.del();
  poss.del();
  scales.del();
}

// --- Animation ---

Animation& Animation::del() {
  bones.del();
  events.del();
  root.del();
  flags = 0;
  length = 0;
  root_start = root_end = root_start_inverse = root_delta = MatrixIdentity;
  return *this;
}

void Animation::setRootMatrixes() {
  root_end = root.matrix(params(length));
  root_start = root.matrix(params(0));
  root_start.inverse(root_start_inverse);
  root_end.mul(root_start_inverse, root_delta);
}

// --- Cache ---

template <>
bool ClassFunc<Animation>::LoadName(void* data, const Str& name) {
  return static_cast<Animation*>(data)->load(name);
}

Cache<Animation>& AnimationCache() {
  static Cache<Animation> cache("Animation", 64);
  return cache;
}

}  // namespace OV
