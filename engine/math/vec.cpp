#include "engine/math/vec.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace OV {

float Vec::normalize() {
  float l = length();
  if (l > 0) *this /= l;
  return l;
}

float Vec::setLength(float len) {
  float l = length();
  if (l > 0) *this *= len / l;
  return l;
}

Vec& Vec::clipLength(float max) {
  float l2 = length2();
  if (l2 > max * max) *this *= max / std::sqrt(l2);
  return *this;
}

Vec& Vec::normalizeFast() {
  float l2 = length2();
  if (l2 == 0) return *this;
#if defined(__SSE__)
  // The estimate is meaningless for denormal squared lengths; those take the exact path.
  if (!std::isnormal(l2)) {
    normalize();
    return *this;
  }
  *this *= _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(l2)));
#else
  normalize();
#endif
  return *this;
}

Vec CrossN(const Vec& a, const Vec& b) {
  Vec c = Cross(a, b);
  c.normalize();
  return c;
}

int Compare(const Vec& a, const Vec& b) {
  if (a.z < b.z) return -1;
  if (a.z > b.z) return 1;
  if (a.y < b.y) return -1;
  if (a.y > b.y) return 1;
  if (a.x < b.x) return -1;
  if (a.x > b.x) return 1;
  return 0;
}

Vec PerpN(const Vec& v) {
  Vec p = std::fabs(v.x) >= std::fabs(v.z) ? Vec(-v.y, v.x, 0) : Vec(0, v.z, -v.y);
  p.normalize();
  return p;
}

Vec ScaleFactor(const Vec& v) {
  auto factor = [](float e) { return e >= 0 ? 1 + e : 1 / (1 - e); };
  return {factor(v.x), factor(v.y), factor(v.z)};
}

// --- Batch operations ---
// Four vectors per step (twelve floats, three SIMD registers) with a scalar
// tail; the steps are written out so the compiler's block vectoriser packs them.
namespace {
inline void NormalizeOne(Vec& v) {
  float l = std::sqrt(v.length2());
  float d = l > 0 ? l : 1.0f;  // dividing by 1 leaves a zero vector as it is
  v.x /= d;
  v.y /= d;
  v.z /= d;
}
}  // namespace

void Normalize(Vec* v, int n) {
  if (!v || n <= 0) return;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    float d[4];
    for (int k = 0; k < 4; ++k) {
      float l = std::sqrt(v[i + k].length2());
      d[k] = l > 0 ? l : 1.0f;
    }
    for (int k = 0; k < 4; ++k) {
      v[i + k].x /= d[k];
      v[i + k].y /= d[k];
      v[i + k].z /= d[k];
    }
  }
  for (; i < n; ++i) NormalizeOne(v[i]);
}

void Negate(Vec* v, int n) {
  if (!v || n <= 0) return;
  float* f = &v[0].x;
  int count = n * 3, i = 0;
  for (; i + 12 <= count; i += 12) {
    for (int k = 0; k < 12; ++k) f[i + k] = -f[i + k];
  }
  for (; i < count; ++i) f[i] = -f[i];
}

bool MinMax(const Vec* v, int n, Vec& min, Vec& max) {
  if (!v || n <= 0) return false;
  // Twelve running bounds over blocks of four vectors: slot k holds component k % 3.
  const float* f = &v[0].x;
  float lo[12], hi[12];
  for (int k = 0; k < 12; ++k) lo[k] = hi[k] = f[k % 3];
  int count = n * 3, i = 0;
  for (; i + 12 <= count; i += 12) {
    for (int k = 0; k < 12; ++k) {
      float c = f[i + k];
      lo[k] = c < lo[k] ? c : lo[k];
      hi[k] = c > hi[k] ? c : hi[k];
    }
  }
  for (; i < count; ++i) {
    int k = i % 3;
    lo[k] = f[i] < lo[k] ? f[i] : lo[k];
    hi[k] = f[i] > hi[k] ? f[i] : hi[k];
  }
  for (int k = 3; k < 12; ++k) {
    lo[k % 3] = lo[k] < lo[k % 3] ? lo[k] : lo[k % 3];
    hi[k % 3] = hi[k] > hi[k % 3] ? hi[k] : hi[k % 3];
  }
  min.set(lo[0], lo[1], lo[2]);
  max.set(hi[0], hi[1], hi[2]);
  return true;
}

Str& operator+=(Str& s, const Vec& v) {
  s += v.x;
  s += ", ";
  s += v.y;
  s += ", ";
  s += v.z;
  return s;
}

}  // namespace OV
