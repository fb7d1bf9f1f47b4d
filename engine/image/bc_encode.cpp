// BC1-BC5 encoding: least-squares endpoint fits with Newton steps, error
// diffusion inside each block, perceptual channel weights for sRGB
// destinations; rows of blocks spread over the image worker pool.
//
// Map: diffusion | colour blocks | channel blocks | block encoders | images
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/image/bc_codec.h"
#include "engine/image/copy_context.h"
#include "engine/image/image.h"
#include "engine/math/vec.h"
#include "engine/math/vec4.h"
#include "engine/misc/thread_pool.h"

namespace OV {

namespace {

// Turns groups of 4x4 texels into BC1 to BC5 blocks. CompressBC picks the encoder for the
// destination type, locks each mip and face pair and starts one job per row of blocks; a job
// gathers sixteen texels, clamps them and hands them to the encoder. Encoders combine colour
// blocks, fitted channel blocks and plain 4-bit alpha; the first two fit endpoints, then choose an
// index per texel. The rows of a slice share one BCContext, so its slice fields may change only
// between processIndexes calls.
constexpr float MinNormal = 1.17549435e-38f;

// --- Diffusion: a texel's error spread to its right and lower neighbours ---
template <typename T> void Diffuse(T* err, int i, const T& e) {
  // Texel 5 sends 7/16 of its error to 6, 3/16 to 8, 5/16 to 9 and 1/16 to 10. Shares that would
  // leave the block are dropped, so blocks stay independent of each other.
  bool last_column = (i & 3) == 3;
  if (!last_column) err[i + 1] += e * (7.0f / 16);
  if (i < 12) {
    if (i & 3) err[i + 3] += e * (3.0f / 16);
    err[i + 4] += e * (5.0f / 16);
    if (!last_column) err[i + 5] += e * (1.0f / 16);
  }
}

// --- Colour blocks ---
const float StepC[4] = {1, 2.0f / 3, 1.0f / 3, 0}, StepD[4] = {0, 1.0f / 3, 2.0f / 3, 1};
// Positions along the ramp from c0 to c1 are not the stored codes: 0 and 1 name the endpoints, 2
// and 3 the colours between them.
const int RampToIndex[4] = {0, 2, 3, 1};
const Vec Grid(31, 63, 31), InvGrid(1.0f / 31, 1.0f / 63, 1.0f / 31);

Vec Trunc(const Vec& v) { return Vec(std::trunc(v.x), std::trunc(v.y), std::trunc(v.z)); }

// The ends are handled before the cast because fitted endpoints can land outside 0..1. For top 31,
// 0.5 gives 16.
int Quantize(float v, int top) { return v <= 0 ? 0 : v >= 1 ? top : int(v * top + 0.5f); }
uint32_t Word565(const Vec& c) {
  return uint32_t(Quantize(c.x, 31)) << 11 | uint32_t(Quantize(c.y, 63)) << 5 | uint32_t(Quantize(c.z, 31));
}
Vec Expand565(uint32_t c) { return Vec(float(c >> 11), float((c >> 5) & 63), float(c & 31)) * InvGrid; }

void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v & 0xFFFF), Put16(p + 2, v >> 16); }

// Each round assigns every point to the nearest of four evenly spaced colours from X to Y, then
// moves both endpoints to lower the squared error. Each endpoint takes its Newton step as if the
// other stood still, so one round is rarely enough.
void RefineEndpoints(const Vec* points, Vec& X, Vec& Y) {
  for (int iter = 0; iter < 16; iter++) {
    Vec S[4] = {X, X * (2.0f / 3) + Y * (1.0f / 3), X * (1.0f / 3) + Y * (2.0f / 3), Y};
    Vec D = Y - X;
    float len = D.length2();
    if (len < 1.0f / 4096) break;
    // With this scale Dot(D, p) - dx0 is 0 at X and 3 at Y, so rounding it gives the ramp step.
    D *= 3 / len;
    float d2X = 0, d2Y = 0;
    Vec dX(0, 0, 0), dY(0, 0, 0);
    float dx0 = Dot(D, X);
    for (int i = 0; i < 16; i++) {
      float t = Dot(D, points[i]) - dx0;
      int k = t <= 0 ? 0 : t >= 3 ? 3 : int(t + 0.5f);
      Vec diff = S[k] - points[i];
      float a = StepC[k] / 8, b = StepD[k] / 8;
      d2X += a * StepC[k];
      d2Y += b * StepD[k];
      dX += diff * a;
      dY += diff * b;
    }
    if (d2X > 0) X -= dX / d2X;
    if (d2Y > 0) Y -= dY / d2Y;
    if (dX.length2() < 1.0f / 65536 && dY.length2() < 1.0f / 65536) break;
  }
}

// The first pass rounds the texels to the 5:6:5 grid and fits endpoints to the result; the second
// returns to the original texels and picks indices against the palette rebuilt from the packed
// endpoints. With weights, both measure distance in weighted space; null means plain RGB.
void EncodeColorBlock(uint8_t* dest, const Vec4* texels, const Vec* weights, bool dither) {
  Vec err[16] = {};
  Vec points[16];
  for (int i = 0; i < 16; i++) {
    Vec c = texels[i].xyz();
    if (dither) c += err[i];
    Vec q = Trunc(c * Grid + Vec(0.5f, 0.5f, 0.5f)) * InvGrid;
    if (dither) Diffuse(err, i, c - q);
    points[i] = weights ? q * *weights : q;
  }
  Vec X = points[0], Y = points[0];
  for (int i = 1; i < 16; i++) {
    X = Vec(std::min(X.x, points[i].x), std::min(X.y, points[i].y), std::min(X.z, points[i].z));
    Y = Vec(std::max(Y.x, points[i].x), std::max(Y.y, points[i].y), std::max(Y.z, points[i].z));
  }
  float fAB = (Y - X).length2();
  if (fAB > MinNormal) {
    Vec mid = (X + Y) * 0.5f, span = Y - X;
    float d[4] = {};
    for (int i = 0; i < 16; i++) {
      Vec p = (points[i] - mid) * span / fAB;
      // Each sum measures the spread along one diagonal of the colour box; the largest tells which
      // corners the colours run between.
      d[0] += (p.x + p.y + p.z) * (p.x + p.y + p.z);
      d[1] += (p.x + p.y - p.z) * (p.x + p.y - p.z);
      d[2] += (p.x - p.y + p.z) * (p.x - p.y + p.z);
      d[3] += (p.x - p.y - p.z) * (p.x - p.y - p.z);
    }
    int diag = 0;
    for (int k = 1; k < 4; k++)
      if (d[k] > d[diag]) diag = k;
    // The bits of diag follow the signs above: 2 means green falls as red rises, 1 says the same
    // of blue.
    if (diag & 2) std::swap(X.y, Y.y);
    if (diag & 1) std::swap(X.z, Y.z);
    if (fAB >= 1.0f / 4096) RefineEndpoints(points, X, Y);
  }
  // Back to plain RGB before packing, which needs weights that are nonzero in every channel.
  if (weights) X /= *weights, Y /= *weights;
  uint32_t A = Word565(X), B = Word565(Y);
  // Equal words give a one-colour block with all indices 0. Leaving here also keeps D below from
  // having zero length.
  if (A == B) {
    Put16(dest, A), Put16(dest + 2, A), Put32(dest + 4, 0);
    return;
  }
  // In BC1, c0 > c1 selects four opaque colours; the other order would make index 3 transparent
  // black. The indices are computed afterwards, so the swap needs no remapping.
  uint32_t c0 = std::max(A, B), c1 = std::min(A, B);
  Vec P[4];
  P[0] = Expand565(c0), P[1] = Expand565(c1);
  if (weights) P[0] *= *weights, P[1] *= *weights;
  P[2] = P[0] + (P[1] - P[0]) / 3;
  P[3] = P[0] + (P[1] - P[0]) * (2.0f / 3);
  Vec D = P[1] - P[0];
  D *= 3 / D.length2();
  std::memset(static_cast<void*>(err), 0, sizeof(err));
  float dp0 = Dot(D, P[0]);
  uint32_t indices = 0;
  for (int i = 0; i < 16; i++) {
    Vec v = texels[i].xyz();
    if (weights) v *= *weights;
    if (dither) v += err[i];
    float t = Dot(D, v) - dp0;
    int index = t <= 0 ? 0 : t >= 3 ? 1 : RampToIndex[int(t + 0.5f)];
    if (dither) Diffuse(err, i, v - P[index]);
    indices |= uint32_t(index) << (2 * i);
  }
  Put16(dest, c0), Put16(dest + 2, c1), Put32(dest + 4, indices);
}

// --- Channel blocks ---
const float StepC8[8] = {1, 6.0f / 7, 5.0f / 7, 4.0f / 7, 3.0f / 7, 2.0f / 7, 1.0f / 7, 0};
const float StepC6[6] = {1, 0.8f, 0.6f, 0.4f, 0.2f, 0};
// Endpoints take codes 0 and 1, and the steps between them count on from 2. The six-step ramp
// stops at 5 because 6 and 7 are the fixed minimum and maximum.
const int Map8[8] = {0, 2, 3, 4, 5, 6, 7, 1}, Map6[6] = {0, 2, 3, 4, 5, 1};

// The colour fit in one dimension. With six steps, values at MIN or 1 are left out of the starting
// range, as the format has fixed codes for them. The result has low <= high, except when a
// six-step block holds nothing but extremes: X then stays 1 and Y stays MIN, and the caller gets a
// reversed ramp.
void OptimizeChannelEndpoints(float& low, float& high, const float* v, int steps, bool is_signed) {
  float MIN = is_signed ? -1.0f : 0.0f;
  const float* pC = steps == 8 ? StepC8 : StepC6;
  float X, Y;
  if (steps == 8) {
    X = 1, Y = MIN;
    for (int i = 0; i < 16; i++) X = std::min(X, v[i]), Y = std::max(Y, v[i]);
  } else {
    X = 1, Y = MIN;
    for (int i = 0; i < 16; i++)
      if (v[i] > MIN && v[i] < 1) X = std::min(X, v[i]), Y = std::max(Y, v[i]);
    if (X == Y) Y = 1;
  }
  for (int iter = 0; iter < 8; iter++) {
    if (Y - X < 1.0f / 256) break;
    float St[8];
    for (int k = 0; k < steps; k++) St[k] = pC[k] * X + (1 - pC[k]) * Y;
    if (steps == 6) St[6] = MIN, St[7] = 1;
    float scale = (steps - 1) / (Y - X);
    float dX = 0, d2X = 0, dY = 0, d2Y = 0;
    for (int i = 0; i < 16; i++) {
      float z = (v[i] - X) * scale;
      int k;
      if (z > 0 && z < steps - 1) k = int(z + 0.5f);
      else if (z >= steps - 1) k = steps == 6 && v[i] >= (Y + 1) / 2 ? 7 : steps - 1;
      else k = steps == 6 && v[i] <= (X + MIN) / 2 ? 6 : 0;
      // Values nearer to a fixed code than to the ramp's end must not pull on the endpoints.
      if (k >= steps) continue;
      float diff = St[k] - v[i], c = pC[k], d = 1 - pC[k];
      dX += c * diff, d2X += c * c;
      dY += d * diff, d2Y += d * d;
    }
    if (d2X > 0) X -= dX / d2X;
    if (d2Y > 0) Y -= dY / d2Y;
    if (X > Y) std::swap(X, Y);
    if (dX * dX < 1.0f / 64 && dY * dY < 1.0f / 64) break;
  }
  low = std::clamp(X, MIN, 1.0f), high = std::clamp(Y, MIN, 1.0f);
}

// Two endpoint bytes, then sixteen 3-bit codes in six bytes, texel 0 in the lowest bits. Negative
// endpoints keep their two's complement byte: -127 is stored as 0x81.
void PutChannel(uint8_t* dest, int a0, int a1, const int* idx) {
  dest[0] = uint8_t(a0), dest[1] = uint8_t(a1);
  uint64_t bits = 0;
  for (int i = 0; i < 16; i++) bits |= uint64_t(idx[i]) << (3 * i);
  for (int k = 0; k < 6; k++) dest[2 + k] = uint8_t(bits >> (8 * k));
}

// Indices of the unquantised values against the chosen ramp.
void ChannelIndices(const float* v, int steps, float base, float scale, float W, float V, int* idx) {
  // W and V are the points past the ramp's ends where the fixed codes 6 and 7 take over;
  // eight-step callers pass -FLT_MAX and FLT_MAX to rule those branches out.
  const int* map = steps == 8 ? Map8 : Map6;
  for (int i = 0; i < 16; i++) {
    float z = (v[i] - base) * scale;
    if (z <= 0) idx[i] = v[i] <= W ? 6 : 0;
    else if (z >= steps - 1) idx[i] = v[i] >= V ? 7 : 1;
    else idx[i] = map[int(z + 0.5f)];
  }
}

// first: one channel of texel 0; the sixteen values are 4 floats apart.
void EncodeChannelBlock(uint8_t* dest, const float* first) {
  float v[16], q[16];
  for (int i = 0; i < 16; i++) v[i] = first[4 * i], q[i] = std::trunc(v[i] * 255 + 0.5f) / 255;
  float mn = v[0], mx = v[0];
  for (int i = 0; i < 16; i++) {
    if (q[i] < mn) mn = q[i];
    else if (q[i] > mx) mx = q[i];
  }
  int idx[16] = {};
  if (mn >= 1) return PutChannel(dest, 255, 255, idx);
  // A value at 0 or 1 calls for the six-step mode, whose fixed codes reproduce these extremes
  // exactly; otherwise all eight codes serve the ramp.
  int steps = mn > 0 && mx < 1 ? 8 : 6;
  float lo, hi;
  OptimizeChannelEndpoints(lo, hi, q, steps, false);
  int M = int(lo * 255 + 0.5f), N = int(hi * 255 + 0.5f);
  if (steps == 8 && M == N) return PutChannel(dest, M, N, idx);
  float m = M / 255.0f, n = N / 255.0f;
  if (steps == 8) {
    // Storing the higher endpoint first tells the decoder to use eight steps. For M = 51 and N =
    // 204 the scale is about -11.67, so 0.6 gives z = 2.33 and code 3.
    ChannelIndices(v, 8, n, M == N ? 0 : 7 / (m - n), -FLT_MAX, FLT_MAX, idx);
    PutChannel(dest, N, M, idx);
  } else {
    // The thresholds lie halfway between the ramp's ends and the fixed 0 and 1. A block of only 0s
    // and 1s arrives with m = 1 and n = 0: the scale is -5, so 0 gives z = 5 and code 1, while 1
    // gives code 0. Those codes mean the endpoints in both modes.
    ChannelIndices(v, 6, m, M == N ? 0 : 5 / (n - m), m / 2, (n + 1) / 2, idx);
    PutChannel(dest, M, N, idx);
  }
}

int RoundAway(float s) { return int(s >= 0 ? s + 0.5f : s - 0.5f); }

// Follows EncodeChannelBlock with a scale of 127 and -1 as the lower extreme, so a value at -1 or
// 1 selects six steps.
void EncodeChannelBlockSigned(uint8_t* dest, const float* first) {
  float v[16], q[16];
  for (int i = 0; i < 16; i++) {
    v[i] = first[4 * i];
    int r = RoundAway(v[i] * 127);
    q[i] = r < -126 ? -1.0f : std::clamp(r, -127, 127) / 127.0f;
  }
  float mn = v[0], mx = v[0];
  for (int i = 0; i < 16; i++) {
    if (q[i] < mn) mn = q[i];
    else if (q[i] > mx) mx = q[i];
  }
  int idx[16] = {};
  if (mn >= 1) return PutChannel(dest, 127, 127, idx);
  int steps = mn > -1 && mx < 1 ? 8 : 6;
  float lo, hi;
  OptimizeChannelEndpoints(lo, hi, q, steps, true);
  int lr = RoundAway(lo * 127), hr = RoundAway(hi * 127);
  int l = std::clamp(lr, -127, 127), h = std::clamp(hr, -127, 127);
  if (steps == 8 && l == h) return PutChannel(dest, l, h, idx);
  float lf = lr < -126 ? -1.0f : l / 127.0f, hf = hr < -126 ? -1.0f : h / 127.0f;
  if (steps == 8) {
    ChannelIndices(v, 8, hf, lf == hf ? 0 : 7 / (lf - hf), -FLT_MAX, FLT_MAX, idx);
    PutChannel(dest, h, l, idx);
  } else {
    ChannelIndices(v, 6, lf, lf == hf ? 0 : 5 / (hf - lf), (lf - 1) / 2, (hf + 1) / 2, idx);
    PutChannel(dest, l, h, idx);
  }
}

// --- Block encoders ---
using BlockEncoder = void (*)(uint8_t* dest, const Vec4* texels, const Vec* weights, bool dither_color,
                              bool dither_alpha);

void CompressBlockBC1(uint8_t* d, const Vec4* t, const Vec* w, bool dc, bool) { EncodeColorBlock(d, t, w, dc); }

// Alpha is stored directly as sixteen 4-bit levels. An alpha of 0.5 becomes level 8, and dithering
// passes the error 0.5 - 8/15 = -0.033 on.
void CompressBlockBC2(uint8_t* d, const Vec4* t, const Vec* w, bool dc, bool da) {
  float err[16] = {};
  uint64_t alpha = 0;
  for (int i = 0; i < 16; i++) {
    float v = t[i].w;
    int level;
    if (da) {
      v += err[i];
      level = int(std::trunc(v * 15 + 0.5f));
      Diffuse(err, i, v - level / 15.0f);
    } else {
      level = int(std::trunc(v * 15 + 0.5f));
    }
    alpha |= uint64_t(std::clamp(level, 0, 15)) << (4 * i);
  }
  Put32(d, uint32_t(alpha)), Put32(d + 4, uint32_t(alpha >> 32));
  EncodeColorBlock(d + 8, t, w, dc);
}

// Alpha fills the first eight bytes, colour the second. Passing the address of w relies on Vec4
// being four packed floats.
void CompressBlockBC3(uint8_t* d, const Vec4* t, const Vec* w, bool dc, bool) {
  EncodeChannelBlock(d, &t[0].w);
  EncodeColorBlock(d + 8, t, w, dc);
}
void CompressBlockBC4(uint8_t* d, const Vec4* t, const Vec*, bool, bool) { EncodeChannelBlock(d, &t[0].x); }
void CompressBlockBC4S(uint8_t* d, const Vec4* t, const Vec*, bool, bool) { EncodeChannelBlockSigned(d, &t[0].x); }
void CompressBlockBC5(uint8_t* d, const Vec4* t, const Vec*, bool, bool) {
  EncodeChannelBlock(d, &t[0].x);
  EncodeChannelBlock(d + 8, &t[0].y);
}
void CompressBlockBC5S(uint8_t* d, const Vec4* t, const Vec*, bool, bool) {
  EncodeChannelBlockSigned(d, &t[0].x);
  EncodeChannelBlockSigned(d + 8, &t[0].y);
}

// Indexed by type - IMAGE_BC1 for BC1..BC5; BC5_SIGN is chosen separately.
const BlockEncoder BCEncoders[9] = {CompressBlockBC1, CompressBlockBC1, CompressBlockBC2, CompressBlockBC2,
                                    CompressBlockBC3, CompressBlockBC3, CompressBlockBC4, CompressBlockBC4S,
                                    CompressBlockBC5};

// 0.65 times the Rec. 709 luma weights.
const Vec LumaWeights(0.13819f, 0.46488f, 0.04693f);

// --- Images ---
// The fits and index searches assume stored values within what the block
// can hold: a NaN or an infinity (or a value whose square overflows) would
// turn into an out-of-range palette index. NaN becomes 0.
inline float ClampValue(float v, float low) { return std::isnan(v) ? 0 : std::clamp(v, low, 1.0f); }
inline void ClampTexel(Vec4& t, float low) {
  t.x = ClampValue(t.x, low), t.y = ClampValue(t.y, low), t.z = ClampValue(t.z, low), t.w = ClampValue(t.w, low);
}

struct BCContext {
  bool sRGB = false;
  float low = 0;  // the smallest value the block holds: -1 for the signed types
  int blockBytes = 8, blocksX = 0, blocksY = 0, sourceSlice = 0;
  uint8_t* destSlice = nullptr;
  BlockEncoder encoder = nullptr;
  const Image* src = nullptr;
  Image* dest = nullptr;

  // Encodes one row of blocks. Rows write separate parts of the destination and only read the
  // context, so their order is free.
  static void Process(int y, void* user, int) {
    const BCContext& c = *static_cast<const BCContext*>(user);
    const Image& s = *c.src;
    int ys[4], xs[4], z = c.sourceSlice;
    // Blocks that stick out repeat the last row: with height 6, block row 1 reads rows 4, 5, 5, 5.
    for (int k = 0; k < 4; k++) ys[k] = std::min(y * 4 + k, s.lh() - 1);
    uint8_t* row = c.destSlice + size_t(y) * c.dest->pitch;
    for (int bx = c.blocksX - 1; bx >= 0; bx--) {
      for (int k = 0; k < 4; k++) xs[k] = std::min(bx * 4 + k, s.lw() - 1);
      Vec4 texels[16];
      s.gatherColorF3D(texels, xs, 4, ys, 4, &z, 1);
      for (Vec4& t : texels) ClampTexel(t, c.low);
      Vec weights(1);
      if (c.sRGB) {
        Vec mn = texels[0].xyz(), mx = mn;
        for (int i = 1; i < 16; i++) {
          Vec p = texels[i].xyz();
          mn = Vec(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
          mx = Vec(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
        }
        // A channel weighs more the brighter and the more varied it is in this block: one spanning
        // 0..1 gets 2 plus its luma term, a flat 0.5 gets 0.5 plus it. Since mx >= mn >= 0, the
        // weights stay positive.
        weights = LumaWeights + mx * 2 - mn;
      }
      c.encoder(row + size_t(bx) * c.blockBytes, texels, c.sRGB ? &weights : nullptr, true, true);
    }
  }
};

}  // namespace

// Returns false for a destination outside BC1 to BC5 or when a lock fails; mips and faces finished
// before that stay written.
bool CompressBC(const Image& src, Image& dest, int max_threads) {
  int t = dest.hwType;
  if (t < IMAGE_BC1 || t > IMAGE_BC5_SIGN) return false;
  Threads& pool = GetImageThreads();
  BCContext c;
  c.encoder = t == IMAGE_BC5_SIGN ? CompressBlockBC5S : BCEncoders[t - IMAGE_BC1];
  c.sRGB = t == IMAGE_BC1_SRGB || t == IMAGE_BC2_SRGB || t == IMAGE_BC3_SRGB;
  c.low = t == IMAGE_BC4_SIGN || t == IMAGE_BC5_SIGN ? -1.0f : 0.0f;
  c.blockBytes = ImageTI(t).blockBytes;
  c.src = &src;
  c.dest = &dest;
  Image& s = const_cast<Image&>(src);
  int levels = std::min<int>(src.mips, dest.mips);
  for (int m = levels - 1; m >= 0; m--) {
    c.blocksX = PaddedWidth(dest.hwSize.x, dest.hwSize.y, m, t) / 4;
    c.blocksY = PaddedHeight(dest.hwSize.x, dest.hwSize.y, m, t) / 4;
    for (int f = dest.faces() - 1; f >= 0; f--) {
      if (!s.lockRead(m, std::min(f, src.faces() - 1))) return false;
      if (!dest.lock(LOCK_WRITE, m, f)) {
        s.unlock();
        return false;
      }
      for (int z = dest.ld() - 1; z >= 0; z--) {
        c.sourceSlice = std::min(z, s.ld() - 1);
        c.destSlice = dest.lockData + size_t(z) * dest.pitch2;
        // The rows use the locked memory and c, so they must be done before the unlocks and before
        // c moves to the next slice.
        pool.processIndexes(c.blocksY, BCContext::Process, &c, max_threads);
      }
      dest.unlock();
      s.unlock();
    }
  }
  return true;
}

}  // namespace OV
