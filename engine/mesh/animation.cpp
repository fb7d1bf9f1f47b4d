// Evaluating animation tracks: finding the two keys around a time (with the
// wrap from the last key to the first when looping), then the straight line
// or the Catmull-Rom curve through the neighbours. Orientations on the straight
// line turn by the quaternion arc between the keys, at a constant rate.
//
// Map: the span around a time | neighbours | values | tracks | Animation | cache
#include <cmath>

#include "engine/math/curve.h"
#include "engine/math/quaternion.h"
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

// The rotation of a unit quaternion (slerp keeps unit length), without the
// normalising divisions of the general conversion.
Matrix3 UnitRotation(const Quaternion& q) {
  const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
  const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2, wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  return Matrix3(Vec(1 - yy - zz, xy + wz, xz - wy), Vec(xy - wz, 1 - xx - zz, yz + wx), Vec(xz + wy, yz - wx, 1 - xx - yy));
}

// The orientation at the span, as a rotation: the curve through the
// neighbours, or the arc between the two keys on the straight line and where
// the curve degenerates.
Matrix3 OrnRotation(const OrientKey* k, int n, const Span& s, const KeyEvalParams& p) {
  if (s.single) return Matrix3(k[s.i].orn);
  const Orient &a = k[s.i].orn, &b = k[s.j].orn;
  if (!p.linear) {
    int before, after;
    Neighbours(k, n, s, p, before, after);
    Orient o(Lerp4(k[before].orn.dir, a.dir, b.dir, k[after].orn.dir, s.frac),
             Lerp4(k[before].orn.perp, a.perp, b.perp, k[after].orn.perp, s.frac));
    // Keys half a turn apart take the curve through zero: the arc stands in.
    if (o.fix()) return Matrix3(o);
  }
  return UnitRotation(Slerp(ToQuaternion(a), ToQuaternion(b), s.frac));
}

// The orientation at a time, as a rotation.
Matrix3 OrnRotation(const AnimTrack& t, const KeyEvalParams& p) {
  const int n = t.orns.elms();
  if (t.orn_quats.elms() != n || !p.linear) return OrnRotation(t.orns.data(), n, FindSpan(t.orns.data(), n, p), p);
  // The quaternions' copy of the times finds the same span.
  const QuatKey* q = t.orn_quats.data();
  const Span s = FindSpan(q, n, p);
  if (s.single) return Matrix3(t.orns[s.i].orn);
  // Slerp with the arc's angle and sine ratio taken from the key.
  const QuatKey& k = q[s.i];
  const Quaternion &a = k.q, &b = q[s.j].q;
  float wa, wb;
  if (k.theta == 0) {
    wa = 1 - s.frac;
    wb = s.frac;
  } else {
    wa = std::sin((1 - s.frac) * k.theta) * k.inv_sin;
    wb = std::sin(s.frac * k.theta) * k.inv_sin;
  }
  wb *= k.sign;
  return UnitRotation({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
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

void AnimTrack::setQuaternions() {
  orn_quats.setNumDiscard(orns.elms());
  const int n = orns.elms();
  for (int i = 0; i < n; i++) orn_quats[i] = {orns[i].time, ToQuaternion(orns[i].orn), 0, 0, 1};
  // The arc to the next key as Slerp measures it.
  for (int i = 0; i < n; i++) {
    QuatKey& k = orn_quats[i];
    const Quaternion &a = k.q, &b = orn_quats[i + 1 < n ? i + 1 : 0].q;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    k.sign = d < 0 ? -1.0f : 1.0f;
    d *= k.sign;
    if (d >= 1 - 1e-6f) continue;
    k.theta = std::acos(d);
    k.inv_sin = 1 / std::sin(k.theta);
  }
}

void AnimTrack::del() {
  orns.del();
  poss.del();
  scales.del();
  orn_quats.del();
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

void Animation::setQuaternions() {
  root.setQuaternions();
  for (AnimBoneTrack& t : bones) t.setQuaternions();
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
