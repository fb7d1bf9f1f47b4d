// The resize row jobs of the copy context: exact halves with fixed windows,
// the area reduction and the enlargements. Each call computes one destination
// row (or one row of one slice) and touches nothing shared but the destination
// pixels of that row.
//
// Map: helpers | exact halves | area | enlargements
#include <climits>
#include <cmath>
#include <cstring>
#ifdef __SSE__
#include <xmmintrin.h>
#endif

#include "engine/image/copy_context.h"
#include "engine/image/filter_kernel.h"
#include "engine/math/srgb.h"

namespace OV {
namespace {

// --- Helpers ---
inline int Edge(int i, int n, bool clamp) {
  if (n <= 0) return 0;
  if (clamp) return i < 0 ? 0 : (i >= n ? n - 1 : i);
  i %= n;
  return i < 0 ? i + n : i;
}

inline int FloorToInt(float v, int n) {
  if (!(v == v)) return 0;
  float f = std::floor(v);
  if (f < -float(n) - 8) f = -float(n) - 8;
  if (f > 2 * float(n) + 8) f = 2 * float(n) + 8;
  return int(f);
}

inline uint8_t* DstPixel(Image& d, int x, int y, int z = 0) {
  return d.lockData + size_t(x) * d.bytesPerPixel + size_t(y) * d.pitch + size_t(z) * d.pitch2;
}

inline Vec4 Reencode(const Vec4& c, bool reencode) { return reencode ? LinearToSRGB(c) : c; }

inline int ClampByte(int64_t v) { return int(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The offsets of the 8x8 window from the destination pixel's centre, in destination pixels.
constexpr float WindowOffset(int i) { return (float(i) - 3.5f) * 0.5f; }

// --- Weights of the 8x8 windows ---
struct SharpWeights {
  int32_t plain[64], alpha[64];
  SharpWeights() {
    // By distance class (|dx|, |dy|) in quarter steps: 1 = 0.25, 3 = 0.75, 5 = 1.25, 7 = 1.75.
    auto weight = [](int a, int b, bool alpha_weighted) -> int32_t {
      if (a > b) std::swap(a, b);
      struct Row { int a, b; int32_t plain, alpha; };
      static constexpr Row rows[] = {
          {1, 1, 1439832, 5603}, {1, 3, 341260, 1328},  {3, 3, -51119, -199}, {1, 5, -138021, -537},
          {3, 5, -128548, -500}, {1, 7, -39547, -154},  {5, 5, -39547, -154}, {3, 7, -7966, -31},
      };
      for (const Row& r : rows)
        if (r.a == a && r.b == b) return alpha_weighted ? r.alpha : r.plain;
      return 0;
    };
    for (int j = 0; j < 8; j++)
      for (int i = 0; i < 8; i++) {
        int a = std::abs(2 * i - 7), b = std::abs(2 * j - 7);
        plain[j * 8 + i] = weight(a, b, false);
        alpha[j * 8 + i] = weight(a, b, true);
      }
  }
};
const SharpWeights& Sharp() {
  static const SharpWeights w;
  return w;
}

struct SmoothWeights {
  float w[64];
  SmoothWeights() {
    float sum = 0;
    for (int j = 0; j < 8; j++)
      for (int i = 0; i < 8; i++) {
        float dx = WindowOffset(i), dy = WindowOffset(j);
        sum += w[j * 8 + i] = CubicProfile(3, std::sqrt(dx * dx + dy * dy));
      }
    for (float& v : w) v /= sum;
  }
};
const SmoothWeights& Smooth() {
  static const SmoothWeights w;
  return w;
}
const SharpWeights& SharpAtStart = Sharp();
const SmoothWeights& SmoothAtStart = Smooth();

void WindowIndexes(int centre2, int n, bool clamp, int* out) {
  for (int i = 0; i < 8; i++) out[i] = Edge(centre2 - 3 + i, n, clamp);
}

}  // namespace

// --- Exact halves ---
void CopyContext::Downsize2xLinear(int y, void* context, int) {
  CopyContext& c = *static_cast<CopyContext*>(context);
  const Image& s = *c.src;
  Image& d = *c.dst;
  int ys[2] = {2 * y, Edge(2 * y + 1, s.lockSize.y, c.clamp)};
  if (c.jobFloat) {
    for (int x = 0; x < d.lockSize.x; x++) {
      int xs[2] = {2 * x, Edge(2 * x + 1, s.lockSize.x, c.clamp)};
      Vec4 p[4];
      s.gatherColorFLinear(p, xs, 2, ys, 2);
      Vec4 r;
      if (c.alphaWeight) {
        float sa = p[0].w + p[1].w + p[2].w + p[3].w;
        if (sa != 0) {
          Vec col = (p[0].xyz() * p[0].w + p[1].xyz() * p[1].w + p[2].xyz() * p[2].w + p[3].xyz() * p[3].w) / sa;
          r = {col, sa * 0.25f};
        } else {
          r = {(p[0].xyz() + p[1].xyz() + p[2].xyz() + p[3].xyz()) * 0.25f, 0};
        }
      } else {
        r = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
      }
      c.jobStore(DstPixel(d, x, y), d.type, d.hwType, Reencode(r, c.reencodeSRGB));
    }
    return;
  }
  bool rgba = s.hwType == d.hwType && d.type == d.hwType && !c.alphaWeight &&
              (s.hwType == IMAGE_R8G8B8A8 || s.hwType == IMAGE_R8G8B8A8_SRGB || s.hwType == IMAGE_B8G8R8A8 ||
               s.hwType == IMAGE_B8G8R8A8_SRGB) &&
              s.lockSize.x == 2 * d.lockSize.x && s.lockSize.y == 2 * d.lockSize.y;
  if (rgba) {  // the common case: four bytes averaged straight from the rows
    const uint8_t* r0 = s.lockData + size_t(ys[0]) * s.pitch;
    const uint8_t* r1 = s.lockData + size_t(ys[1]) * s.pitch;
    uint8_t* o = DstPixel(d, 0, y);
    for (int x = 0; x < d.lockSize.x; x++, r0 += 8, r1 += 8, o += 4)
      for (int k = 0; k < 4; k++) o[k] = uint8_t((r0[k] + r0[k + 4] + r1[k] + r1[k + 4] + 2) >> 2);
    return;
  }
  for (int x = 0; x < d.lockSize.x; x++) {
    int xs[2] = {2 * x, Edge(2 * x + 1, s.lockSize.x, c.clamp)};
    Color p[4];
    s.gatherColor(p, xs, 2, ys, 2);
    Color r;
    if (c.alphaWeight) {
      int sa = p[0].a + p[1].a + p[2].a + p[3].a;
      if (sa) {
        auto ch = [&](auto get) { return uint8_t(((sa >> 1) + get(p[0]) * p[0].a + get(p[1]) * p[1].a +
                                                   get(p[2]) * p[2].a + get(p[3]) * p[3].a) / sa); };
        r = {ch([](const Color& q) { return int(q.r); }), ch([](const Color& q) { return int(q.g); }),
             ch([](const Color& q) { return int(q.b); }), uint8_t((sa + 2) >> 2)};
      } else {
        r = {uint8_t((p[0].r + p[1].r + p[2].r + p[3].r + 2) >> 2), uint8_t((p[0].g + p[1].g + p[2].g + p[3].g + 2) >> 2),
             uint8_t((p[0].b + p[1].b + p[2].b + p[3].b + 2) >> 2), 0};
      }
    } else {
      r = {uint8_t((p[0].r + p[1].r + p[2].r + p[3].r + 2) >> 2), uint8_t((p[0].g + p[1].g + p[2].g + p[3].g + 2) >> 2),
           uint8_t((p[0].b + p[1].b + p[2].b + p[3].b + 2) >> 2), uint8_t((p[0].a + p[1].a + p[2].a + p[3].a + 2) >> 2)};
    }
    d.setColor(x, y, r);
  }
}

void CopyContext::Downsize2xLinear3D(int index, void* context, int) {
  CopyContext& c = *static_cast<CopyContext*>(context);
  const Image& s = *c.src;
  Image& d = *c.dst;
  int z = index / d.lockSize.y, y = index % d.lockSize.y;
  int ys[2] = {2 * y, Edge(2 * y + 1, s.lockSize.y, c.clamp)};
  int zs[2] = {2 * z, Edge(2 * z + 1, s.lockSize.z, c.clamp)};
  for (int x = d.lockSize.x - 1; x >= 0; x--) {
    int xs[2] = {2 * x, Edge(2 * x + 1, s.lockSize.x, c.clamp)};
    Color p[8];
    s.gatherColor3D(p, xs, 2, ys, 2, zs, 2);
    int sr = 0, sg = 0, sb = 0, sa = 0, wr = 0, wg = 0, wb = 0;
    for (const Color& q : p) {
      sr += q.r; sg += q.g; sb += q.b; sa += q.a;
      wr += q.r * q.a; wg += q.g * q.a; wb += q.b * q.a;
    }
    Color r;
    if (c.alphaWeight && sa)
      r = {uint8_t(((sa >> 1) + wr) / sa), uint8_t(((sa >> 1) + wg) / sa), uint8_t(((sa >> 1) + wb) / sa), uint8_t((sa + 4) >> 3)};
    else if (c.alphaWeight)
      r = {uint8_t((sr + 4) >> 3), uint8_t((sg + 4) >> 3), uint8_t((sb + 4) >> 3), 0};
    else
      r = {uint8_t((sr + 4) >> 3), uint8_t((sg + 4) >> 3), uint8_t((sb + 4) >> 3), uint8_t((sa + 4) >> 3)};
    d.setColor3D(x, y, z, r);
  }
}

void CopyContext::Downsize2xCubicFastSmooth(int y, void* context, int) {
  CopyContext& c = *static_cast<CopyContext*>(context);
  const Image& s = *c.src;
  Image& d = *c.dst;
  const float* w = Smooth().w;
  int ys[8], xs[8];
  WindowIndexes(2 * y, s.lockSize.y, c.clamp, ys);
  for (int x = 0; x < d.lockSize.x; x++) {
    WindowIndexes(2 * x, s.lockSize.x, c.clamp, xs);
    Vec4 p[64];
    s.gatherColorFLinear(p, xs, 8, ys, 8);
    ColorSum sum;
    for (int i = 0; i < 64; i++)
      if (w[i] != 0) sum.add(p[i], w[i]);
    c.jobStore(DstPixel(d, x, y), d.type, d.hwType, Reencode(sum.result(c.alphaWeight, c.fadeLimit), c.reencodeSRGB));
  }
}

namespace {

// The plain (not alpha-weighted) sharp half of one destination row. The 8x8
// weights depend only on the distance classes of a tap's column and row, and
// rows 7 - j and j share theirs, so each source column of the row band is
// folded once into four sums, one per column class; a destination pixel then
// adds the sums of its eight columns. The integer result is the 64-tap sum.
void SharpHalfPlainRow(const CopyContext& c, int y) {
  const Image& s = *c.src;
  Image& d = *c.dst;
  // The plain weights by [column class][row class], classes 0..3 for the
  // offsets 0.25, 0.75, 1.25, 1.75 (the table the 8x8 weights are made from).
  static constexpr int32_t W[4][4] = {{1439832, 341260, -138021, -39547},
                                      {341260, -51119, -128548, -7966},
                                      {-138021, -128548, -39547, 0},
                                      {-39547, -7966, 0, 0}};
  int ys[8];
  WindowIndexes(2 * y, s.lockSize.y, c.clamp, ys);
  constexpr int Chunk = 128;  // destination pixels per pass
  constexpr int Columns = 2 * Chunk + 6, Values = 4 * Columns;
  Color rows[8][Columns];
  int32_t pair[4][Values];    // [row class][column * 4 + channel]: rows 3 - b and 4 + b added
  int32_t folded[4][Values];  // [column class][column * 4 + channel]: at most 510 * 1958660 in magnitude
  int xs[Columns];
  for (int x0 = 0; x0 < d.lockSize.x; x0 += Chunk) {
    int n = std::min(Chunk, d.lockSize.x - x0), cols = 2 * n + 6, first = 2 * x0 - 3, values = 4 * cols;
    for (int k = 0; k < cols; k++) xs[k] = Edge(first + k, s.lockSize.x, c.clamp);
    for (int j = 0; j < 8; j++) s.gatherColor(rows[j], xs, cols, &ys[j], 1);
    for (int b = 0; b < 4; b++) {
      const uint8_t *p = &rows[3 - b][0].r, *q = &rows[4 + b][0].r;
      for (int v = 0; v < values; v++) pair[b][v] = p[v] + q[v];
    }
    for (int a = 0; a < 4; a++)
      for (int v = 0; v < values; v++)
        folded[a][v] = W[a][0] * pair[0][v] + W[a][1] * pair[1][v] + W[a][2] * pair[2][v] + W[a][3] * pair[3][v];
    for (int i = 0; i < n; i++) {
      // Columns 2x - 3 .. 2x + 4 have the classes 3, 2, 1, 0, 0, 1, 2, 3.
      int at = 8 * i;
      uint8_t out[4];
      for (int ch = 0; ch < 4; ch++) {
        int v = at + ch;
        int64_t sum = int64_t(folded[3][v]) + folded[2][v + 4] + folded[1][v + 8] + folded[0][v + 12] +
                      folded[0][v + 16] + folded[1][v + 20] + folded[2][v + 24] + folded[3][v + 28];
        out[ch] = uint8_t(ClampByte((sum + 2807044) / 5614088));
      }
      d.setColor(x0 + i, y, Color(out[0], out[1], out[2], out[3]));
    }
  }
}

}  // namespace

void CopyContext::Downsize2xCubicFastSharp(int y, void* context, int) {
  CopyContext& c = *static_cast<CopyContext*>(context);
  if (!c.alphaWeight) return SharpHalfPlainRow(c, y);
  const Image& s = *c.src;
  Image& d = *c.dst;
  const SharpWeights& sw = Sharp();
  int ys[8], xs[8];
  WindowIndexes(2 * y, s.lockSize.y, c.clamp, ys);
  for (int x = 0; x < d.lockSize.x; x++) {
    WindowIndexes(2 * x, s.lockSize.x, c.clamp, xs);
    Color p[64];
    s.gatherColor(p, xs, 8, ys, 8);
    // 64-bit sums: 255 * 255 * the weights overflows 32 bits.
    int64_t plain[4] = {0, 0, 0, 0};
    for (int i = 0; i < 64; i++) {
      int64_t w = sw.plain[i];
      plain[0] += w * p[i].r; plain[1] += w * p[i].g; plain[2] += w * p[i].b; plain[3] += w * p[i].a;
    }
    auto plain_ch = [&](int k) { return uint8_t(ClampByte((plain[k] + 2807044) / 5614088)); };
    Color r;
    if (!c.alphaWeight) {
      r = {plain_ch(0), plain_ch(1), plain_ch(2), plain_ch(3)};
    } else {
      int64_t X = 0;
      for (int i = 0; i < 64; i++) X += int64_t(sw.alpha[i]) * p[i].a;
      uint8_t alpha = X < 10924 ? 0 : uint8_t(std::min<int64_t>((X - 10924) / 21848 + 1, 255));
      if (X <= 0) {
        r = {plain_ch(0), plain_ch(1), plain_ch(2), 0};
      } else if (X > 1392809) {
        int64_t acc[3] = {0, 0, 0};
        for (int i = 0; i < 64; i++) {
          int64_t v = int64_t(sw.alpha[i]) * p[i].a;
          acc[0] += v * p[i].r; acc[1] += v * p[i].g; acc[2] += v * p[i].b;
        }
        r = {uint8_t(ClampByte((acc[0] + X / 2) / X)), uint8_t(ClampByte((acc[1] + X / 2) / X)),
             uint8_t(ClampByte((acc[2] + X / 2) / X)), alpha};
      } else {
        float t = float(X) * 7.17973e-07f;
        t *= t;
        int64_t acc[3] = {0, 0, 0};
        for (int i = 0; i < 64; i++) {
          float vf = float(sw.alpha[i]) * (191.97652f * (1 - t) + float(p[i].a) * 4194303.0f * t / float(X));
          int64_t v = int64_t(vf >= 0 ? vf + 0.5f : vf - 0.5f);
          acc[0] += v * p[i].r; acc[1] += v * p[i].g; acc[2] += v * p[i].b;
        }
        r = {uint8_t(ClampByte((acc[0] + 2097151) / 4194303)), uint8_t(ClampByte((acc[1] + 2097151) / 4194303)),
             uint8_t(ClampByte((acc[2] + 2097151) / 4194303)), alpha};
      }
    }
    d.setColor(x, y, r);
  }
}

// --- Area ---
void CopyContext::DownsizeArea(int y, void* context, int) {
  CopyContext& c = *static_cast<CopyContext*>(context);
  const Image& s = *c.src;
  Image& d = *c.dst;
  float sy = c.scale.y * y + c.offset.y;
  Vec2 fp(c.footprint.x, c.footprint.y);
  int x = 0;
  if (c.areaPair) {
    // in pairs: the two sums of a pair run side by side
    Vec4 two[2];
    for (; x + 1 < d.lockSize.x; x += 2) {
      float x0 = c.scale.x * x + c.offset.x, x1 = c.scale.x * (x + 1) + c.offset.x;
      if (!c.areaPair(s, x0, x1, sy, fp, c.clamp, c.alphaWeight, two)) break;
      c.jobStore(DstPixel(d, x, y), d.type, d.hwType, Reencode(two[0], c.reencodeSRGB));
      c.jobStore(DstPixel(d, x + 1, y), d.type, d.hwType, Reencode(two[1], c.reencodeSRGB));
    }
  }
  for (; x < d.lockSize.x; x++) {
    Vec2 pos(c.scale.x * x + c.offset.x, sy);
    Vec4 col = (s.*c.area)(pos, fp, c.clamp, c.alphaWeight);
    c.jobStore(DstPixel(d, x, y), d.type, d.hwType, Reencode(col, c.reencodeSRGB));
  }
}

// --- Enlargements ---
namespace {

// The radial weights of Count taps from their squared distances (d2 times
// 0.64 for the CubicPlus kernels), 0 from reach2 on; four at a time where the
// vector unit has it, with the same numbers.
template <int Kernel, int Count>
inline void RadialWeights(const float* d2, float reach2, float* w) {
  constexpr float scale = Kernel >= 6 ? 0.64f : 1.0f;
#ifdef __SSE__
  static_assert(Count % 4 == 0);
  __m128 reach = _mm_set1_ps(reach2);
  for (int k = 0; k < Count; k += 4) {
    __m128 d = _mm_loadu_ps(d2 + k);
    __m128 t = _mm_sqrt_ps(scale == 1.0f ? d : _mm_mul_ps(_mm_set1_ps(scale), d));
    _mm_storeu_ps(w + k, _mm_and_ps(_mm_cmplt_ps(d, reach), CubicProfileOf4<Kernel>(t)));
  }
#else
  for (int k = 0; k < Count; k++) w[k] = d2[k] < reach2 ? CubicProfileOf<Kernel>(std::sqrt(scale * d2[k])) : 0;
#endif
}

// One destination row from taps around each source position: N taps per axis
// starting at floor - First, bilinear weights (Kernel 0) or radial ones of the
// cubic Kernel. The N source rows are fixed for the row; their columns are kept
// in a ring by source column, so a column is decoded once, when floor(sx)
// first reaches it.
template <int N, int First, int Kernel>
void UpsizeRow(CopyContext& c, int index) {
  const Image& s = *c.src;
  Image& d = *c.dst;
  int z = index / d.lockSize.y, y = index % d.lockSize.y;
  float sy = c.scale.y * y + c.offset.y;
  int y0 = FloorToInt(sy, s.lockSize.y);
  float fy = sy - std::floor(sy);
  int ys[N];
  for (int j = 0; j < N; j++) ys[j] = Edge(y0 + First + j, s.lockSize.y, c.clamp);
  float dy[N], dy2[N];
  for (int j = 0; j < N; j++) dy[j] = fy - float(First + j), dy2[j] = dy[j] * dy[j];
  constexpr float reach2 = N == 6 ? 6.25f : 4.0f;

  Vec4 ring[N][N];     // [slot][row]: colours of source column (slot = column mod N)
  float vring[N][N];   // the same for the single-channel kind
  int held = INT_MIN;  // the floor(sx) whose columns the ring holds
  auto load = [&](int column) {
    int slot = ((column % N) + N) % N, xs = Edge(column + First, s.lockSize.x, c.clamp);
    if (c.singleChannel) s.gatherValue(vring[slot], &xs, 1, ys, N);
    else s.gatherColorF(ring[slot], &xs, 1, ys, N);
  };

  for (int x = 0; x < d.lockSize.x; x++) {
    float sx = c.scale.x * x + c.offset.x;
    int x0 = FloorToInt(sx, s.lockSize.x);
    float fx = sx - std::floor(sx);
    if (x0 != held) {
      if (held != INT_MIN && x0 == held + 1) {
        load(x0 + N - 1);
      } else {
        for (int i = 0; i < N; i++) load(x0 + i);
      }
      held = x0;
    }
    int slot[N];
    for (int i = 0; i < N; i++) slot[i] = (((x0 + i) % N) + N) % N;
    float dx[N];
    for (int i = 0; i < N; i++) dx[i] = fx - float(First + i);
    float w[N * N];
    if constexpr (Kernel == 0) {
      for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) w[j * N + i] = (1 - std::fabs(dx[i])) * (1 - std::fabs(dy[j]));
    } else {
      float d2[N * N];
      for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) d2[j * N + i] = dx[i] * dx[i] + dy2[j];
      RadialWeights<Kernel, N * N>(d2, reach2, w);
    }
    uint8_t* out = DstPixel(d, x, y, z);
    if (c.singleChannel) {
      float sum = 0, wsum = 0;
      for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
          sum += w[j * N + i] * vring[slot[i]][j];
          wsum += w[j * N + i];
        }
      EncodeValue(out, d.hwType, wsum != 0 ? sum / wsum : vring[slot[0]][0]);
      continue;
    }
    if (!c.alphaWeight) {  // what ColorSum gives without alpha weighting, without its weighted sums
#ifdef __SSE__
      // the four channels of a tap in one vector: lane for lane the same sums
      __m128 sum = _mm_setzero_ps();
      float ws = 0;
      for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
          float wk = w[j * N + i];
          if (wk == 0) continue;
          ws += wk;
          sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(&ring[slot[i]][j].x), _mm_set1_ps(wk)));
        }
      Vec4 result;
      _mm_storeu_ps(&result.x, _mm_div_ps(sum, _mm_set1_ps(ws)));
      c.store(out, d.type, d.hwType, result);
#else
      float ws = 0, as = 0;
      Vec plain(0, 0, 0);
      for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
          float wk = w[j * N + i];
          if (wk == 0) continue;
          const Vec4& p = ring[slot[i]][j];
          ws += wk;
          as += wk * p.w;
          plain += p.xyz() * wk;
        }
      c.store(out, d.type, d.hwType, Vec4(plain / ws, as / ws));
#endif
      continue;
    }
    ColorSum sum;
    for (int j = 0; j < N; j++)
      for (int i = 0; i < N; i++)
        if (w[j * N + i] != 0) sum.add(ring[slot[i]][j], w[j * N + i]);
    c.store(out, d.type, d.hwType, sum.result(c.alphaWeight, c.fadeLimit));
  }
}

}  // namespace

void CopyContext::UpsizeLinear(int index, void* context, int) {
  UpsizeRow<2, 0, 0>(*static_cast<CopyContext*>(context), index);
}
void CopyContext::UpsizeCubicFast(int index, void* context, int) {
  CopyContext& c = *static_cast<CopyContext*>(context);
  switch (c.kernel) {
    case 2: return UpsizeRow<4, -1, 2>(c, index);
    case 3: return UpsizeRow<4, -1, 3>(c, index);
    case 4: return UpsizeRow<4, -1, 4>(c, index);
    default: return UpsizeRow<4, -1, 5>(c, index);
  }
}
void CopyContext::UpsizeCubicPlus(int index, void* context, int) {
  CopyContext& c = *static_cast<CopyContext*>(context);
  if (c.kernel == 7) return UpsizeRow<6, -2, 7>(c, index);
  UpsizeRow<6, -2, 6>(c, index);
}

void CopyContext::Upsize(int index, void* context, int) {
  CopyContext& c = *static_cast<CopyContext*>(context);
  const Image& s = *c.src;
  Image& d = *c.dst;
  int z = index / d.lockSize.y, y = index % d.lockSize.y;
  float sy = c.scale.y * y + c.offset.y, sz = c.scale.z * z + c.offset.z;
  for (int x = 0; x < d.lockSize.x; x++) {
    float sx = c.scale.x * x + c.offset.x;
    uint8_t* out = DstPixel(d, x, y, z);
    if (c.value2D) EncodeValue(out, d.hwType, (s.*c.value2D)(sx, sy, c.clamp));
    else if (c.value3D) EncodeValue(out, d.hwType, (s.*c.value3D)(sx, sy, sz, c.clamp));
    else if (c.color2D) c.store(out, d.type, d.hwType, (s.*c.color2D)(sx, sy, c.clamp, c.alphaWeight));
    else c.store(out, d.type, d.hwType, (s.*c.color3D)(sx, sy, sz, c.clamp, c.alphaWeight));
  }
}

}  // namespace OV
