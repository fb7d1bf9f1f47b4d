// Evaluating animation tracks: finding the two keys around a time (with the
// wrap from the last key to the first when looping), then the straight line
// or the Catmull-Rom curve through the neighbours. Orientations take dir and
// perp along it as two vectors and are orthonormalised after.
//
// Map: the span around a time | neighbours | values | tracks | Animation | cache
#include <cmath>

#include "engine/math/curve.h"
#include "engine/math/quaternion.h"
#include "engine/mesh/animation.h"

namespace OV {

namespace {

// --- The span around a time ---
// Keys i and j around the time and how far between them; single set when one
// key's value stands alone. The fraction runs past 0..1 only over a loop's
// wrap, for a time outside the animation, which extrapolates.
struct Span {
  int i = 0, j = 0;
  float frac = 0;
  bool single = true;
};

// The number of keys at or before t. Keys come at a steady rate in most
// tracks, so the place the time's share of the track points at is tried
// first; halving finds it otherwise.
template <typename Key> int UpperBound(const Key* k, int n, float t) {
  const float first = k[0].time, last = k[n - 1].time;
  const float guess = (t - first) / (last - first) * float(n - 1);
  if (guess >= 0 && guess < float(n)) {
    const int g = int(guess);
    if (k[g].time <= t && (g + 1 == n || t < k[g + 1].time)) return g + 1;
  }
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) >> 1;
    if (k[mid].time <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Between two keys, times out of order or not numbers only ever give a
// fraction outside 0..1, which is held to the span's ends.
float Clamp01(float f) { return f > 0 ? (f < 1 ? f : 1) : 0; }

// Over the wrap a time outside 0..length extrapolates; a fraction that is no
// number (a length or time that is none) starts at the last key.
float FiniteOr0(float f) { return std::isfinite(f) ? f : 0; }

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
    s.frac = FiniteOr0((lo ? t - k[n - 1].time : (L - k[n - 1].time) + t) / span);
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
template <typename Key, typename Get> Vec VecAt(const Key* k, int n, const Span& s, const KeyEvalParams& p, Get get) {
  if (s.single) return get(k[s.i]);
  const Vec &a = get(k[s.i]), &b = get(k[s.j]);
  if (p.linear) return a + (b - a) * s.frac;
  int before, after;
  Neighbours(k, n, s, p, before, after);
  return Lerp4(get(k[before]), a, b, get(k[after]), s.frac);
}

template <typename Key, typename Get>
bool EvalVec(const Mems<Key>& keys, const KeyEvalParams& p, Vec& out, Get get) {
  const int n = keys.elms();
  if (!n) return false;
  out = VecAt(keys.data(), n, FindSpan(keys.data(), n, p), p, get);
  return true;
}

Quaternion ToQuaternion(const Orient& o) { return QuaternionFromAxes(Cross(o.perp, o.dir), o.perp, o.dir); }

// Orient::fix's rule in line, as evaluation runs it for every track and
// frame: dir normalised (false when it has no length), perp made
// perpendicular to it and normalised, or PerpN(dir) when too short; the
// rotation's axes as Matrix3(Orient) takes them.
bool Orthonormal(Vec dir, Vec perp, Matrix3& out) {
  const float d = dir.length();
  if (!(d > 0)) return false;
  dir *= 1 / d;
  perp -= dir * Dot(perp, dir);
  const float p2 = perp.length2();
  if (p2 > 1.0f / (1 << 30))
    perp *= 1 / std::sqrt(p2);
  else
    perp = PerpN(dir);
  out = Matrix3(Cross(perp, dir), perp, dir);
  return true;
}

// The orientation at the span: dir and perp along the straight line or the
// curve, as two vectors, then orthonormalised. Where dir comes out zero (keys
// half a turn apart, halfway) the arc between the two keys stands in.
Matrix3 OrnRotation(const OrientKey* k, int n, const Span& s, const KeyEvalParams& p) {
  if (s.single) return Matrix3(k[s.i].orn);
  const Orient &a = k[s.i].orn, &b = k[s.j].orn;
  Vec dir, perp;
  if (p.linear) {
    dir = a.dir + (b.dir - a.dir) * s.frac;
    perp = a.perp + (b.perp - a.perp) * s.frac;
  } else {
    int before, after;
    Neighbours(k, n, s, p, before, after);
    dir = Lerp4(k[before].orn.dir, a.dir, b.dir, k[after].orn.dir, s.frac);
    perp = Lerp4(k[before].orn.perp, a.perp, b.perp, k[after].orn.perp, s.frac);
  }
  Matrix3 m;
  if (Orthonormal(dir, perp, m)) return m;
  return Matrix3(Slerp(ToQuaternion(a), ToQuaternion(b), s.frac));
}

Matrix3 OrnRotation(const AnimTrack& t, const KeyEvalParams& p) {
  const int n = t.orns.elms();
  return OrnRotation(t.orns.data(), n, FindSpan(t.orns.data(), n, p), p);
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
  const Matrix3 m = OrnRotation(*this, p);
  out = Orient(m.z, m.y);
  return true;
}

Matrix AnimTrack::matrix(const KeyEvalParams& p) const {
  Matrix m;
  const int n = orns.elms();
  static_cast<Matrix3&>(m) = n ? OrnRotation(*this, p) : Matrix3Identity;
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
