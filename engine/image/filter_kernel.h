// The cubic profiles of the resampling filters, their reach and the alpha
// fade rule shared by sampling, area averages and the resize jobs.
#pragma once
#include <cmath>
#ifdef __SSE__
#include <xmmintrin.h>
#endif

#include "engine/math/vec4.h"

namespace OV {

// Profile p(t) of filters 2..7 (filters 6 and 7 are evaluated at t = 0.8 d by
// their callers); 0 from t = 2 on.
inline float CubicProfile(int filter, float t) {
  if (t >= 2) return 0;
  float t2 = t * t, t3 = t2 * t;
  bool inner = t <= 1;
  switch (filter) {
    case 2:  // Mitchell-Netravali B = C = 1/3
      return inner ? 7.0f / 6 * t3 - 2 * t2 + 8.0f / 9 : -7.0f / 18 * t3 + 2 * t2 - 10.0f / 3 * t + 16.0f / 9;
    case 3:  // cubic B-spline
      return inner ? 0.5f * t3 - t2 + 2.0f / 3 : -1.0f / 6 * t3 + t2 - 2 * t + 4.0f / 3;
    case 4:  // B = 0, C = 1/3
      return inner ? 5.0f / 3 * t3 - 8.0f / 3 * t2 + 1 : -1.0f / 3 * t3 + 5.0f / 3 * t2 - 8.0f / 3 * t + 4.0f / 3;
    case 5: case 7:  // Catmull-Rom
      return inner ? 1.5f * t3 - 2.5f * t2 + 1 : -0.5f * t3 + 2.5f * t2 - 4 * t + 2;
    default:  // 6, CubicPlus: B = 0, C = 0.4
      return inner ? 1.6f * t3 - 2.6f * t2 + 1 : -0.4f * t3 + 2 * t2 - 3.2f * t + 1.6f;
  }
}

// CubicProfile for a filter known when compiling: the same numbers, computed
// without branches so that a loop over taps can run on vectors.
template <int Filter>
inline float CubicProfileOf(float t) {
  float t2 = t * t, t3 = t2 * t, in, out;
  if constexpr (Filter == 2) {
    in = 7.0f / 6 * t3 - 2 * t2 + 8.0f / 9, out = -7.0f / 18 * t3 + 2 * t2 - 10.0f / 3 * t + 16.0f / 9;
  } else if constexpr (Filter == 3) {
    in = 0.5f * t3 - t2 + 2.0f / 3, out = -1.0f / 6 * t3 + t2 - 2 * t + 4.0f / 3;
  } else if constexpr (Filter == 4) {
    in = 5.0f / 3 * t3 - 8.0f / 3 * t2 + 1, out = -1.0f / 3 * t3 + 5.0f / 3 * t2 - 8.0f / 3 * t + 4.0f / 3;
  } else if constexpr (Filter == 5 || Filter == 7) {
    in = 1.5f * t3 - 2.5f * t2 + 1, out = -0.5f * t3 + 2.5f * t2 - 4 * t + 2;
  } else {
    in = 1.6f * t3 - 2.6f * t2 + 1, out = -0.4f * t3 + 2 * t2 - 3.2f * t + 1.6f;
  }
  float v = t <= 1 ? in : out;
  return t >= 2 ? 0 : v;
}

#ifdef __SSE__
// Coefficients of t^3, t^2, t and 1 of CubicProfileOf, inside (t <= 1) and out.
struct CubicCoefficients {
  float in[4], out[4];
};
template <int Filter>
constexpr CubicCoefficients CubicCoefficientsOf() {
  if constexpr (Filter == 2) return {{7.0f / 6, -2, 0, 8.0f / 9}, {-7.0f / 18, 2, -10.0f / 3, 16.0f / 9}};
  else if constexpr (Filter == 3) return {{0.5f, -1, 0, 2.0f / 3}, {-1.0f / 6, 1, -2, 4.0f / 3}};
  else if constexpr (Filter == 4) return {{5.0f / 3, -8.0f / 3, 0, 1}, {-1.0f / 3, 5.0f / 3, -8.0f / 3, 4.0f / 3}};
  else if constexpr (Filter == 5 || Filter == 7) return {{1.5f, -2.5f, 0, 1}, {-0.5f, 2.5f, -4, 2}};
  else return {{1.6f, -2.6f, 0, 1}, {-0.4f, 2, -3.2f, 1.6f}};
}

// CubicProfileOf on four distances at once, operation for operation the same
// (a - b is a + (-b) exactly, so the subtractions become additions).
template <int Filter>
inline __m128 CubicProfileOf4(__m128 t) {
  constexpr CubicCoefficients c = CubicCoefficientsOf<Filter>();
  auto k = [](float v) { return _mm_set1_ps(v); };
  __m128 t2 = _mm_mul_ps(t, t), t3 = _mm_mul_ps(t2, t);
  __m128 in = _mm_add_ps(_mm_add_ps(_mm_mul_ps(k(c.in[0]), t3), _mm_mul_ps(k(c.in[1]), t2)), k(c.in[3]));
  __m128 out = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(k(c.out[0]), t3), _mm_mul_ps(k(c.out[1]), t2)), _mm_mul_ps(k(c.out[2]), t)),
      k(c.out[3]));
  __m128 inner = _mm_cmple_ps(t, k(1));
  __m128 v = _mm_or_ps(_mm_and_ps(inner, in), _mm_andnot_ps(inner, out));
  return _mm_andnot_ps(_mm_cmpge_ps(t, k(2)), v);
}
#endif

// Weight of a tap at squared distance d2 for filters 2..7; 0 outside the support.
inline float CubicWeight(int filter, float d2) {
  if (filter >= 6) return d2 >= 6.25f ? 0 : CubicProfile(filter, std::sqrt(0.64f * d2));
  return d2 >= 4 ? 0 : CubicProfile(filter, std::sqrt(d2));
}

inline float FadeLimit(int filter) {
  switch (filter) {
    case 1: case 3: return 1.0f / 16;
    case 2: return 1.0f / 8;
    case 5: case 7: return 1.0f / 4;
    default: return 1.0f / 6;
  }
}

// Sums of weighted taps and the result rule with or without alpha weighting.
struct ColorSum {
  float w = 0, a = 0;   // sum of weights, of weight * alpha
  Vec weighted{0, 0, 0}, plain{0, 0, 0};

  void add(const Vec4& c, float weight) {
    w += weight;
    float wa = weight * c.w;
    a += wa;
    weighted += c.xyz() * wa;
    plain += c.xyz() * weight;
  }
  Vec4 result(bool alpha_weight, float fade_limit) const {
    if (!alpha_weight) return {plain / w, a / w};
    Vec colour = weighted;
    float alpha = a;
    if (a > 0) {
      colour /= a;
      alpha = a / w;
    }
    if (alpha <= 0) return {plain / w, 0};
    if (alpha < fade_limit) {
      float s = alpha / fade_limit;
      s *= s;
      return {colour * s + (plain / w) * (1 - s), alpha};
    }
    return {colour, alpha};
  }
};

}  // namespace OV
