// Area averages: every source pixel under a filter kernel stretched to the
// footprint of one destination sample, for shrinking without aliasing. The
// first three members average in linear light, the others on stored values.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/image/copy_context.h"
#include "engine/image/filter_kernel.h"
#include "engine/image/image.h"
#include "engine/image/pixel.h"
#include "engine/math/srgb.h"

namespace OV {
namespace {

inline int Edge(int64_t i, int n, bool clamp) {
  if (clamp) return int(i < 0 ? 0 : (i >= n ? n - 1 : i));
  int64_t m = i % n;
  return int(m < 0 ? m + n : m);
}

inline int64_t FloorI(float v) { return (v == v) ? int64_t(std::floor(v)) : 0; }
inline int64_t CeilI(float v) { return (v == v) ? int64_t(std::ceil(v)) : 0; }

// Tap decoders: the common layouts read directly, the rest through the codecs.
struct ReadRGBA8 {
  static Vec4 At(const uint8_t* line, const Image&, int col, int) {
    const uint8_t* p = line + size_t(col) * 4;
    return {p[0] * 0.003921569f, p[1] * 0.003921569f, p[2] * 0.003921569f, p[3] * 0.003921569f};
  }
};
struct ReadRGBA8Linear {
  static Vec4 At(const uint8_t* line, const Image&, int col, int) {
    const uint8_t* p = line + size_t(col) * 4;
    return {SRGBByteToLinear(p[0]), SRGBByteToLinear(p[1]), SRGBByteToLinear(p[2]), p[3] * 0.003921569f};
  }
};
struct ReadF32x4 {
  static Vec4 At(const uint8_t* line, const Image&, int col, int) {
    Vec4 c;
    memcpy(&c, line + size_t(col) * 16, 16);
    return c;
  }
};
template <bool Linear>
struct ReadAny {
  static Vec4 At(const uint8_t* line, const Image& img, int col, int row) {
    const uint8_t* p = line + size_t(col) * img.bytesPerPixel;
    return Linear ? DecodeColorFLinear(p, img, true, col, row, 0) : DecodeColorF(p, img, true, col, row, 0);
  }
};

template <int Filter>
struct Kernel {
  static constexpr float k = Filter == 1 ? 0.75f : (Filter >= 6 ? 2.5f : 2.0f);
  static constexpr float min_reach = Filter == 1 ? 1.0f : k;
  // Per-axis term of a tap at offset f (in reach units): the tent factor, or the
  // squared distance in units of the stretched kernel.
  static float Term(float f) {
    if constexpr (Filter == 1) {
      float a = 1 - std::fabs(f);
      return a > 0 ? a : 0;
    } else {
      return (f * k) * (f * k);
    }
  }
  // The weights of a row of n taps (n rounded up to 4) from their column
  // terms, as Weight gives them inside the kernel.
  static void RowWeights([[maybe_unused]] const float* tx, [[maybe_unused]] float ty, [[maybe_unused]] int n,
                         [[maybe_unused]] float* w) {
#ifdef __SSE__
    if constexpr (Filter != 1) {
      __m128 y = _mm_set1_ps(ty);
      for (int i = 0; i < n; i += 4) {
        __m128 t = _mm_sqrt_ps(_mm_add_ps(_mm_load_ps(tx + i), y));
        if constexpr (Filter >= 6) t = _mm_mul_ps(_mm_set1_ps(0.8f), t);
        _mm_store_ps(w + i, CubicProfileOf4<Filter>(t));
      }
    }
#endif
  }
  // Weight from the two terms; negative means the tap is outside.
  static float Weight(float tx, float ty) {
    if constexpr (Filter == 1) {
      return tx * ty;
    } else {
      float d2 = tx + ty;
      if (d2 >= k * k) return -1e30f;
      return Filter >= 6 ? CubicProfile(Filter, 0.8f * std::sqrt(d2)) : CubicProfile(Filter, std::sqrt(d2));
    }
  }
};

constexpr int MaxTaps = 256;

#ifdef __SSE2__
// The plain average of 8-bit RGBA taps under a cubic kernel, the common case
// of a reduction: weights a row at a time and the four channels of a tap in one
// vector, with the same numbers as the general loop below.
template <int Filter>
Vec4 AreaRGBA8Plain(const Image& img, int64_t n, int64_t j0, int64_t j1, const int* cols, const float* tx, float y,
                    float ry, bool clamp) {
  using K = Kernel<Filter>;
  alignas(16) float w[MaxTaps + 3];
  const __m128 unit = _mm_set1_ps(0.003921569f), zero = _mm_setzero_ps();
  const __m128i bytes_zero = _mm_setzero_si128();
  __m128 plain = zero;
  float total = 0;
  for (int64_t j = j0; j <= j1; j++) {
    int row = Edge(j, img.lockSize.y, clamp);
    const uint8_t* line = img.lockData + size_t(row) * img.pitch;
    float ty = K::Term((float(j) - y) / ry);
    // The column terms fall and then rise, so the taps inside the kernel on a
    // row are one run: [a, b).
    int a = 0, b = int(n);
    while (a < b && tx[a] + ty >= K::k * K::k) a++;
    while (b > a && tx[b - 1] + ty >= K::k * K::k) b--;
    if (a == b) continue;
    int a4 = a & ~3;
    K::RowWeights(tx + a4, ty, b - a4, w + a4);
    for (int i = a; i < b; i++) {
      int32_t px;
      memcpy(&px, line + size_t(cols[i]) * 4, 4);
      __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), bytes_zero), bytes_zero);
      __m128 c = _mm_mul_ps(_mm_cvtepi32_ps(v), unit);
      plain = _mm_add_ps(plain, _mm_mul_ps(c, _mm_set1_ps(w[i])));
      total += w[i];
    }
  }
  if (total == 0) return Vec4Zero;
  Vec4 sum;
  _mm_storeu_ps(&sum.x, plain);
  return sum / total;
}

// The taps of one destination pixel under the kernel: columns and their terms.
struct AreaTaps {
  int cols[MaxTaps];
  alignas(16) float tx[MaxTaps + 3];
  int n = 0;
};

// What AreaWith sets up for the columns of a pixel at x; false past MaxTaps.
template <int Filter>
bool ColumnTaps(int nx, float x, float rx, bool clamp, AreaTaps& t) {
  using K = Kernel<Filter>;
  int64_t i0 = FloorI(1 - rx + x), i1 = CeilI(rx + x - 1), n = i1 - i0 + 1;
  if (!(n > 0 && n <= MaxTaps)) return false;
  for (int64_t i = i0; i <= i1; i++) {
    t.cols[i - i0] = Edge(i, nx, clamp);
    t.tx[i - i0] = K::Term((float(i) - x) / rx);
  }
  for (int64_t i = n; i < ((n + 3) & ~3); i++) t.tx[i] = 0;
  t.n = int(n);
  return true;
}

// One tap of AreaRGBA8Plain: the 8-bit channels in units, times the weight.
inline void PlainTap(__m128& plain, float& total, const uint8_t* line, int col, float w) {
  int32_t px;
  memcpy(&px, line + size_t(col) * 4, 4);
  const __m128i zero = _mm_setzero_si128();
  __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), zero), zero);
  __m128 c = _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(0.003921569f));
  plain = _mm_add_ps(plain, _mm_mul_ps(c, _mm_set1_ps(w)));
  total += w;
}

// AreaRGBA8Plain for two pixels of a row, their sums interleaved: each sum
// takes its taps in the same order, so the numbers are the same, but the two
// chains of additions overlap.
template <int Filter>
bool AreaRGBA8PlainPair(const Image& img, float x0, float x1, float y, const Vec2& footprint, bool clamp,
                        bool aw, Vec4* out) {
  using K = Kernel<Filter>;
  if (aw || img.lockSize.x <= 0 || img.lockSize.y <= 0) return false;
  if (!(img.hwType == IMAGE_R8G8B8A8 || (img.hwType == IMAGE_R8G8B8A8_SRGB && Filter > 3))) return false;
  float rx = K::k * footprint.x, ry = K::k * footprint.y;
  if (!(rx >= K::min_reach)) rx = K::min_reach;
  if (!(ry >= K::min_reach)) ry = K::min_reach;
  AreaTaps t[2];
  if (!ColumnTaps<Filter>(img.lockSize.x, x0, rx, clamp, t[0]) ||
      !ColumnTaps<Filter>(img.lockSize.x, x1, rx, clamp, t[1]))
    return false;
  int64_t j0 = FloorI(1 - ry + y), j1 = CeilI(ry + y - 1);
  alignas(16) float w[2][MaxTaps + 4];  // rows of whole vectors
  __m128 plain0 = _mm_setzero_ps(), plain1 = _mm_setzero_ps();
  float total0 = 0, total1 = 0;
  for (int64_t j = j0; j <= j1; j++) {
    int row = Edge(j, img.lockSize.y, clamp);
    const uint8_t* line = img.lockData + size_t(row) * img.pitch;
    float ty = K::Term((float(j) - y) / ry);
    int a[2], b[2];
    for (int p = 0; p < 2; p++) {
      a[p] = 0, b[p] = t[p].n;
      while (a[p] < b[p] && t[p].tx[a[p]] + ty >= K::k * K::k) a[p]++;
      while (b[p] > a[p] && t[p].tx[b[p] - 1] + ty >= K::k * K::k) b[p]--;
      if (a[p] < b[p]) {
        int a4 = a[p] & ~3;
        K::RowWeights(t[p].tx + a4, ty, b[p] - a4, w[p] + a4);
      }
    }
    const int *c0 = t[0].cols + a[0], *c1 = t[1].cols + a[1];
    const float *w0 = w[0] + a[0], *w1 = w[1] + a[1];
    int n0 = b[0] - a[0], n1 = b[1] - a[1], both = std::min(n0, n1);
    for (int k = 0; k < both; k++) {
      PlainTap(plain0, total0, line, c0[k], w0[k]);
      PlainTap(plain1, total1, line, c1[k], w1[k]);
    }
    for (int k = both; k < n0; k++) PlainTap(plain0, total0, line, c0[k], w0[k]);
    for (int k = both; k < n1; k++) PlainTap(plain1, total1, line, c1[k], w1[k]);
  }
  Vec4 sum;
  _mm_storeu_ps(&sum.x, plain0);
  out[0] = total0 == 0 ? Vec4Zero : sum / total0;
  _mm_storeu_ps(&sum.x, plain1);
  out[1] = total1 == 0 ? Vec4Zero : sum / total1;
  return true;
}
#endif

template <int Filter, typename Read>
Vec4 AreaWith(const Image& img, const Vec2& pos, const Vec2& footprint, bool clamp, bool aw) {
  using K = Kernel<Filter>;
  int nx = img.lockSize.x, ny = img.lockSize.y;
  float rx = K::k * footprint.x, ry = K::k * footprint.y;
  if (!(rx >= K::min_reach)) rx = K::min_reach;
  if (!(ry >= K::min_reach)) ry = K::min_reach;
  float x = pos.x, y = pos.y;
  int64_t i0 = FloorI(1 - rx + x), i1 = CeilI(rx + x - 1);
  int64_t j0 = FloorI(1 - ry + y), j1 = CeilI(ry + y - 1);
  // The column terms and indexes are the same on every row.
  int cols[MaxTaps];
  alignas(16) float tx[MaxTaps + 3];
  int64_t n = i1 - i0 + 1;
  bool table = n > 0 && n <= MaxTaps;
  if (table) {
    for (int64_t i = i0; i <= i1; i++) {
      cols[i - i0] = Edge(i, nx, clamp);
      tx[i - i0] = K::Term((float(i) - x) / rx);
    }
    for (int64_t i = n; i < ((n + 3) & ~3); i++) tx[i] = 0;  // the last vector's spare lanes
  }
#ifdef __SSE2__
  if constexpr (Filter != 1 && std::is_same_v<Read, ReadRGBA8>)
    if (table && !aw) return AreaRGBA8Plain<Filter>(img, n, j0, j1, cols, tx, y, ry, clamp);
#endif
  ColorSum sum;
  Vec4 plain(0, 0, 0, 0);  // without alpha weighting only the plain sums are needed
  for (int64_t j = j0; j <= j1; j++) {
    int row = Edge(j, ny, clamp);
    const uint8_t* line = img.lockData + size_t(row) * img.pitch;
    float ty = K::Term((float(j) - y) / ry);
    for (int64_t i = i0; i <= i1; i++) {
      float w = table ? K::Weight(tx[i - i0], ty) : K::Weight(K::Term((float(i) - x) / rx), ty);
      if (w < -1e29f) continue;  // outside the kernel: not decoded
      int col = table ? cols[i - i0] : Edge(i, nx, clamp);
      Vec4 c = Read::At(line, img, col, row);
      if (aw) {
        sum.add(c, w);
        continue;
      }
      plain += c * w;
      sum.w += w;
    }
  }
  if (sum.w == 0) return Vec4Zero;
  if (!aw) return plain / sum.w;
  return sum.result(true, FadeLimit(Filter));
}

template <int Filter>
Vec4 Area(const Image& img, const Vec2& pos, const Vec2& footprint, bool clamp, bool aw) {
  if (img.lockSize.x <= 0 || img.lockSize.y <= 0) return Vec4Zero;
  constexpr bool linear_light = Filter <= 3;
  switch (img.hwType) {
    case IMAGE_R8G8B8A8: return AreaWith<Filter, ReadRGBA8>(img, pos, footprint, clamp, aw);
    case IMAGE_R8G8B8A8_SRGB:
      if (linear_light) return AreaWith<Filter, ReadRGBA8Linear>(img, pos, footprint, clamp, aw);
      return AreaWith<Filter, ReadRGBA8>(img, pos, footprint, clamp, aw);
    case IMAGE_F32_4: return AreaWith<Filter, ReadF32x4>(img, pos, footprint, clamp, aw);
    default: return AreaWith<Filter, ReadAny<linear_light>>(img, pos, footprint, clamp, aw);
  }
}

}  // namespace

Vec4 Image::areaColorLinear(const Vec2& p, const Vec2& f, bool c, bool a) const { return Area<1>(*this, p, f, c, a); }
Vec4 Image::areaColorCubicFast(const Vec2& p, const Vec2& f, bool c, bool a) const { return Area<2>(*this, p, f, c, a); }
Vec4 Image::areaColorCubicFastSmooth(const Vec2& p, const Vec2& f, bool c, bool a) const {
  return Area<3>(*this, p, f, c, a);
}
Vec4 Image::areaColorCubicFastMedium(const Vec2& p, const Vec2& f, bool c, bool a) const {
  return Area<4>(*this, p, f, c, a);
}
Vec4 Image::areaColorCubicFastSharp(const Vec2& p, const Vec2& f, bool c, bool a) const {
  return Area<5>(*this, p, f, c, a);
}
Vec4 Image::areaColorCubicPlus(const Vec2& p, const Vec2& f, bool c, bool a) const { return Area<6>(*this, p, f, c, a); }
Vec4 Image::areaColorCubicPlusSharp(const Vec2& p, const Vec2& f, bool c, bool a) const {
  return Area<7>(*this, p, f, c, a);
}

CopyContext::AreaPairFunc AreaPairFor([[maybe_unused]] int filter) {
#ifdef __SSE2__
  switch (filter) {
    case 2: return AreaRGBA8PlainPair<2>;
    case 3: return AreaRGBA8PlainPair<3>;
    case 5: return AreaRGBA8PlainPair<5>;
    case 6: return AreaRGBA8PlainPair<6>;
    case 7: return AreaRGBA8PlainPair<7>;
    case 1: return nullptr;
    default: return AreaRGBA8PlainPair<4>;
  }
#else
  return nullptr;
#endif
}

}  // namespace OV
