// Filtered sampling: four kinds (value or colour, 2D or 3D) times eight filters,
// all from one pattern. Integer coordinates are pixel centres of the locked mip;
// every tap index goes through the edge rule (clamp, or wrap modulo the size).
#include <cmath>

#include "engine/image/filter_kernel.h"
#include "engine/image/image.h"

namespace OV {
namespace {

// The base index floor(v) and its fraction; far-off positions are pulled in so
// that the index stays representable without changing what the edge rule gives.
struct AxisPos {
  // From -8 to n + 8 when clamping, from 0 to n - 1 when wrapping; Edge still has to be applied to
  // each tap.
  int base;
  float frac;
};
AxisPos Locate(float v, int n, bool clamp) {
  if (!(v == v)) v = 0;
  float fl = std::floor(v);
  AxisPos p{0, v - fl};
  if (clamp) {
    // Taps reach at most 2 below and 3 above base, so from 8 pixels outside they still all clamp
    // to the border pixel. With n = 4, v = 100.25 gives base 12 and fraction 0.25, and every tap
    // reads pixel 3.
    if (fl < -8) fl = -8;
    if (fl > float(n) + 8) fl = float(n) + 8;
    p.base = int(fl);
    return p;
  }
  // Moving by whole sizes leaves the wrapped taps unchanged: n = 4 and v = -1.25 give floor -2,
  // base 2 and fraction 0.75.
  double m = std::fmod(double(fl), double(n));
  if (m < 0) m += n;
  p.base = int(m);
  return p;
}

inline int Edge(int i, int n, bool clamp) {
  if (clamp) return i < 0 ? 0 : (i >= n ? n - 1 : i);
  // The remainder keeps the sign of i, so -1 in a size of 4 stays -1 and is then lifted to 3. A
  // size of 0 must not get here; Run returns before that.
  i %= n;
  return i < 0 ? i + n : i;
}

// 2.5 gives 3, -2.5 gives -3 and NaN gives 0. The limits keep the conversion inside int and the
// result below 1 << 30, the modulus Nearest uses when clamping so that the remainder changes
// nothing.
int RoundHalfAway(float v) {
  if (!(v == v)) return 0;
  if (v > 1e9f) return 1000000000;
  if (v < -1e9f) return -1000000000;
  return int(v >= 0 ? v + 0.5f : v - 0.5f);
}

// Tap offsets from the base index per filter: first offset and count.
constexpr int TapFirst(int filter) { return filter >= 6 ? -2 : (filter >= 2 ? -1 : 0); }
constexpr int TapCount(int filter) { return filter >= 6 ? 6 : (filter >= 2 ? 4 : 2); }

// Filter, Colour and ThreeD are fixed at compile time, so one body serves values and colours in 2D
// and 3D. Run locates the position, gathers N taps per axis and returns their weighted mean;
// filter 0 leaves early through Nearest.
template <int Filter, bool Colour, bool ThreeD>
struct Sampler {
  static constexpr int N = TapCount(Filter), First = TapFirst(Filter);
  using Out = std::conditional_t<Colour, Vec4, float>;

  static Out Run(const Image& img, float x, float y, float z, bool clamp, bool aw) {
    VecI n = img.lockSize;
    if (n.x <= 0 || n.y <= 0 || (ThreeD && n.z <= 0)) return Out(0);
    if constexpr (Filter == 0) return Nearest(img, x, y, z, clamp);
    AxisPos px = Locate(x, n.x, clamp), py = Locate(y, n.y, clamp), pz{0, 0};
    if constexpr (ThreeD) pz = Locate(z, n.z, clamp);
    int xs[N], ys[N], zs[N];
    for (int i = 0; i < N; i++) {
      xs[i] = Edge(px.base + First + i, n.x, clamp);
      ys[i] = Edge(py.base + First + i, n.y, clamp);
      if constexpr (ThreeD) zs[i] = Edge(pz.base + First + i, n.z, clamp);
    }
    constexpr int NZ = ThreeD ? N : 1;
    Out taps[N * N * NZ];
    Gather(img, taps, xs, ys, ThreeD ? zs : nullptr);

    float wx[N], wy[N], wz[NZ], dx[N], dy[N], dz[NZ];
    for (int i = 0; i < N; i++) {
      // Signed distance from the tap to the sample. With fraction 0.25 and First = -1 the four
      // taps lie at 1.25, 0.25, -0.75 and -1.75.
      dx[i] = px.frac - (First + i);
      dy[i] = py.frac - (First + i);
      wx[i] = 1 - std::fabs(dx[i]);
      wy[i] = 1 - std::fabs(dy[i]);
    }
    for (int i = 0; i < NZ; i++) {
      // In 2D the single layer has distance 0 and weight 1, so the shared loops below reduce to
      // the plain 2D sum.
      dz[i] = ThreeD ? pz.frac - (First + i) : 0;
      wz[i] = ThreeD ? 1 - std::fabs(dz[i]) : 1;
    }

    ColorSum sum;
    float vsum = 0, wsum = 0, nearest_d2 = 1e30f;
    Out nearest = taps[0];
    for (int k = 0; k < NZ; k++) {
      for (int j = 0; j < N; j++) {
        for (int i = 0; i < N; i++) {
          float w;
          float d2 = dx[i] * dx[i] + dy[j] * dy[j] + dz[k] * dz[k];
          if constexpr (Filter == 1) {
            w = wx[i] * wy[j] * wz[k];
          } else {
            // 6.25 and 4 are the squares of the reaches 2.5 and 2. A tap outside adds no weight
            // and cannot become the nearest one.
            if (d2 >= (Filter >= 6 ? 6.25f : 4.0f)) continue;
            w = CubicWeight(Filter, d2);
          }
          // The taps are read with x running fastest, then y, then z, so the gather calls must
          // fill them in that order.
          const Out& t = taps[(k * N + j) * N + i];
          if (d2 < nearest_d2) {
            nearest_d2 = d2;
            nearest = t;
          }
          if constexpr (Colour) {
            sum.add(t, w);
          } else {
            vsum += w * t;
            wsum += w;
          }
        }
      }
    }
    if constexpr (Colour) {
      if (sum.w == 0) return nearest;  // a radial 3D kernel can sum to exactly zero
      return sum.result(aw, FadeLimit(Filter));
    } else {
      // The weights need not add up to 1, so the sum is divided by their total; a total of 0 would
      // make that division meaningless, and the closest tap is returned instead.
      if (wsum == 0) return nearest;
      return vsum / wsum;
    }
  }

  static Out Nearest(const Image& img, float x, float y, float z, bool clamp) {
    VecI n = img.lockSize;
    int ix = Edge(RoundHalfAway(x) % (clamp ? 1 << 30 : n.x), n.x, clamp);
    int iy = Edge(RoundHalfAway(y) % (clamp ? 1 << 30 : n.y), n.y, clamp);
    int iz = ThreeD ? Edge(RoundHalfAway(z) % (clamp ? 1 << 30 : n.z), n.z, clamp) : 0;
    if constexpr (Colour) return ThreeD ? img.colorF3D(ix, iy, iz) : img.colorF(ix, iy);
    else return ThreeD ? img.getColorF3D(ix, iy, iz) : img.getColorF(ix, iy);
  }

  static void Gather(const Image& img, Out* out, const int* xs, const int* ys, const int* zs) {
    if constexpr (Colour) {
      if (zs) img.gatherColorF3D(out, xs, N, ys, N, zs, N);
      else img.gatherColorF(out, xs, N, ys, N);
    } else {
      if (zs) img.gatherValue3D(out, xs, N, ys, N, zs, N);
      else img.gatherValue(out, xs, N, ys, N);
    }
  }
};

}  // namespace

// F selects the tap layout and the kernel, so the numbers passed below must agree with the
// thresholds in TapFirst and TapCount: 2 to 5 take four taps per axis, 6 and 7 take six.
#define OV_SAMPLERS(F, Name)                                                                         \
  float Image::value##Name(float x, float y, bool clamp) const {                                     \
    return Sampler<F, false, false>::Run(*this, x, y, 0, clamp, false);                              \
  }                                                                                                  \
  float Image::value3D##Name(float x, float y, float z, bool clamp) const {                          \
    return Sampler<F, false, true>::Run(*this, x, y, z, clamp, false);                               \
  }                                                                                                  \
  Vec4 Image::color##Name(float x, float y, bool clamp, bool alpha_weight) const {                   \
    return Sampler<F, true, false>::Run(*this, x, y, 0, clamp, alpha_weight);                        \
  }                                                                                                  \
  Vec4 Image::color3D##Name(float x, float y, float z, bool clamp, bool alpha_weight) const {        \
    return Sampler<F, true, true>::Run(*this, x, y, z, clamp, alpha_weight);                         \
  }

OV_SAMPLERS(0, Nearest)
OV_SAMPLERS(1, Linear)
OV_SAMPLERS(2, CubicFast)
OV_SAMPLERS(3, CubicFastSmooth)
OV_SAMPLERS(4, CubicFastMedium)
OV_SAMPLERS(5, CubicFastSharp)
OV_SAMPLERS(6, CubicPlus)
OV_SAMPLERS(7, CubicPlusSharp)
#undef OV_SAMPLERS

}  // namespace OV
