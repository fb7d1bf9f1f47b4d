// The copy context: construction from the two images and the flags, the mip
// and face loop, and the choice of path for each locked pair.
//
// Map: pool | construction | mip and face loop | same size | different sizes |
//      copy without stretching
#include "engine/image/copy_context.h"

#include <cstring>

#include "engine/image/filter_kernel.h"
#include "engine/image/image_data.h"
#include "engine/math/scalar.h"
#include "engine/math/srgb.h"
#include "engine/misc/cpu.h"
#include "engine/misc/thread_pool.h"

namespace OV {

// Copies the pixels of one image into another that may differ in size, type, gamma encoding, mips
// or faces. A CopyContext is built from the flags, process locks one mip and face pair at a time,
// and copyMip sends it to sameSize or differentSize, which try cheap special paths before the
// general ones. Row jobs receive the context itself as their state, so fields such as scale,
// jobStore and fadeLimit must be set before run starts them. The observer, null by default, is
// told which path was taken.
void (*CopyPathObserver)(CopyPath path, const CopyContext& context) = nullptr;

// Indexed by the enum's value, so the list must keep the order of CopyPath.
const char* CopyPathName(CopyPath path) {
  static const char* const names[] = {
      "raw", "shuffle", "per-pixel", "no-stretch", "half-nearest", "Downsize2xLinear", "Downsize2xLinear3D",
      "Downsize2xCubicFastSmooth", "Downsize2xCubicFastSharp", "DownsizeArea", "UpsizeLinear", "UpsizeCubicFast",
      "UpsizeCubicPlus", "Upsize"};
  return names[int(path)];
}

// --- Pool ---
Threads& GetImageThreads() {
  static Threads* pool = new Threads;  // workers may still be asked for while statics go
  int workers = CPU.threads - 1;
  pool->createOnce(false, workers < 0 ? 0 : workers, 0, "OV.Image #");
  return *pool;
}

// --- Construction ---
CopyContext::CopyContext(const Image& s, Image& d, ImageFilter f, uint32_t fl) : src(&s), dst(&d), filter(f), flags(fl) {
  clamp = !(fl & IC_WRAP);
  alignCorners = fl & IC_ALIGN_CORNERS;
  alphaWeight = (fl & IC_ALPHA_WEIGHT) && ImageTI(s.type).a;
  pureAlphaWeight = fl & IC_PURE_ALPHA_WEIGHT;
  srcSRGB = IsSRGB(s.hwType);
  dstSRGB = IsSRGB(d.hwType);
  ignoreGamma = IgnoreGamma(fl, s.hwType, d.hwType);
  // Raw storing is ruled out when both sides are sRGB, even with gamma ignored; the 2x paths then
  // use StoreColorFLinear instead.
  storeRaw = ignoreGamma && !(srcSRGB && dstSRGB);
  srcHighPrecision = ImageTI(s.hwType).highPrecision;
  // Floats are used when both types are high precision, and also whenever gamma has to be
  // converted.
  floatPath = (srcHighPrecision && ImageTI(d.hwType).highPrecision) ? true : !ignoreGamma;
  lastSrcFace = s.faces() - 1;
  store = ignoreGamma ? StoreColorF : (srcSRGB ? StoreColorFSRGB : StoreColorFLinear);
}

// Copying an image onto itself succeeds at once, without locking. False means that a lock failed;
// mips and faces finished before that stay written.
bool CopyContext::copy(const Image& src, Image& dst, ImageFilter filter, uint32_t flags, int max_mips,
                       float footprint_factor) {
  if (&src == &dst) return true;
  CopyContext ctx(src, dst, filter, flags);
  return ctx.process(max_mips, footprint_factor);
}

// --- Mip and face loop ---
bool CopyContext::process(int max_mips, float footprint_factor) {
  Image& s = const_cast<Image&>(*src);  // locking changes only the lock state
  // Only mips that both images have and that lie below max_mips are copied. A limit of zero or
  // less copies nothing and still returns true.
  int n = s.mips < dst->mips ? s.mips : dst->mips;
  if (max_mips < n) n = max_mips;
  for (int m = n - 1; m >= 0; m--) {
    for (int f = dst->faces() - 1; f >= 0; f--) {
      // A destination with more faces reuses the source's last one: a single-face image copied to
      // a cube fills all six from face 0.
      if (!s.lockRead(m, f < lastSrcFace ? f : lastSrcFace)) return false;
      if (!dst->lock(LOCK_WRITE, m, f)) {
        s.unlock();
        return false;
      }
      copyMip(footprint_factor);
      dst->unlock();
      s.unlock();
    }
  }
  return true;
}

void CopyContext::note(CopyPath path) {
  if (CopyPathObserver) CopyPathObserver(path, *this);
}

namespace {
// Below this many pixels read and written, waking the pool's workers costs more
// than the rows themselves (a 65 x 65 heightmap halved is ~5,300): the caller
// runs them. Rows are disjoint, so who runs them does not change the result.
constexpr int64_t PooledCopyPixels = 8192;

// The cast comes first so that the products are formed in 64 bits; 65536 x 65536 would overflow a
// 32-bit int.
int64_t Pixels(const VecI& size) { return int64_t(size.x) * size.y * size.z; }
}  // namespace

// Reports the path, then runs job for each index below count, on the caller or on the pool. A 128
// x 128 mip halved counts 16384 + 4096 = 20480 pixels and goes to the pool.
void CopyContext::run(CopyPath path, int count, void (*job)(int, void*, int)) {
  note(path);
  if (count <= 0) return;
  if (Pixels(src->lockSize) + Pixels(dst->lockSize) < PooledCopyPixels) {
    for (int i = 0; i < count; i++) job(i, this, 0);
    return;
  }
  GetImageThreads().processIndexes(count, job, this, -1, true);
}

void CopyContext::copyMip(float footprint_factor) {
  if (src->size == dst->size) sameSize();
  else differentSize(footprint_factor);
}

// --- Same size ---
namespace {

// With gamma ignored, an sRGB type and its linear twin compare equal; otherwise they stay
// different.
ImageType Twin(int type, bool ignore) { return ignore ? ImageTypeExcludeSRGB(type) : ImageType(type); }

// 8-bit RGBA to four floats, row by row: the same numbers as the general loop
// below (stored bytes / 255, or sRGB bytes through the linear table).
bool ConvertRGBA8ToFloat4(const Image& s, Image& d, bool ignore_gamma) {
  bool srgb = s.hwType == IMAGE_R8G8B8A8_SRGB;
  // Any other pair returns false before a byte is written, so the caller can go on to its general
  // loop.
  if ((s.hwType != IMAGE_R8G8B8A8 && !srgb) || d.hwType != IMAGE_F32_4 || d.type != IMAGE_F32_4) return false;
  bool linear = srgb && !ignore_gamma;
  for (int z = 0; z < s.lockSize.z; z++)
    for (int y = 0; y < s.lockSize.y; y++) {
      const uint8_t* sp = s.lockData + size_t(y) * s.pitch + size_t(z) * s.pitch2;
      uint8_t* dp = d.lockData + size_t(y) * d.pitch + size_t(z) * d.pitch2;
      for (int x = 0; x < s.lockSize.x; x++, sp += 4, dp += 16) {
        float v[4];
        for (int k = 0; k < 3; k++) v[k] = linear ? SRGBByteToLinear(sp[k]) : sp[k] * 0.003921569f;
        // Alpha is linear in sRGB formats too, so it skips the table.
        v[3] = sp[3] * 0.003921569f;
        memcpy(dp, v, 16);
      }
    }
  return true;
}

// Per-pixel conversion over the source's locked size, last pixel first.
void ConvertPixels(const Image& s, Image& d, bool ignore_gamma, bool float_path) {
  // The fast path loops over the source's size without checking the destination, so it needs equal
  // sizes.
  if (s.lockSize == d.lockSize && ConvertRGBA8ToFloat4(s, d, ignore_gamma)) return;
  for (int z = s.lockSize.z - 1; z >= 0; z--)
    for (int y = s.lockSize.y - 1; y >= 0; y--)
      for (int x = s.lockSize.x - 1; x >= 0; x--) {
        if (ignore_gamma && float_path) d.setColorVec3D(x, y, z, s.colorF3D(x, y, z));
        else if (ignore_gamma) d.setColor3D(x, y, z, s.getColor3D(x, y, z));
        else if (unsigned(x) < unsigned(d.lockSize.x) && unsigned(y) < unsigned(d.lockSize.y) &&
                 unsigned(z) < unsigned(d.lockSize.z)) {
          const uint8_t* sp = s.lockData + size_t(x) * s.bytesPerPixel + size_t(y) * s.pitch + size_t(z) * s.pitch2;
          uint8_t* dp = d.lockData + size_t(x) * d.bytesPerPixel + size_t(y) * d.pitch + size_t(z) * d.pitch2;
          if (!d.compressed()) StoreColorFLinear(dp, d.type, d.hwType, DecodeColorFLinear(sp, s, false, x, y, z));
        }
      }
}

}  // namespace

// Tries the cheapest way first: a raw copy, then a byte shuffle for three 8-bit layouts, then
// conversion pixel by pixel.
void CopyContext::sameSize() {
  const Image& s = *src;
  Image& d = *dst;
  if (CanDoRawCopy(s, d, ignoreGamma)) {
    note(CopyPath::Raw);
    CopyImageData(s.lockData, LockedLayout(s), d.lockData, LockedLayout(d));
    return;
  }
  ImageType st = Twin(s.hwType, ignoreGamma), dt = Twin(d.hwType, ignoreGamma), dl = Twin(d.type, ignoreGamma);
  int shuffle = 0;
  // A destination whose type and hwType differ goes pixel by pixel, because a shuffle looks at the
  // stored layout alone.
  if (dt == dl) {
    if (st == IMAGE_R8G8B8 && dt == IMAGE_R8G8B8A8) shuffle = 1;
    else if (st == IMAGE_R8G8B8 && dt == IMAGE_B8G8R8A8) shuffle = 2;
    else if (st == IMAGE_R8G8B8A8 && dt == IMAGE_B8G8R8A8) shuffle = 3;
    // Without ignoring gamma only the exact sRGB pairs qualify.
    if (shuffle && !ignoreGamma && IsSRGB(s.hwType) != IsSRGB(d.hwType)) shuffle = 0;
  }
  if (!shuffle) {
    note(CopyPath::PerPixel);
    ConvertPixels(s, d, ignoreGamma, floatPath);
    return;
  }
  note(CopyPath::Shuffle);
  int w = s.lockSize.x;
  for (int z = 0; z < s.lockSize.z; z++)
    for (int y = 0; y < s.lockSize.y; y++) {
      const uint8_t* sp = s.lockData + size_t(y) * s.pitch + size_t(z) * s.pitch2;
      uint8_t* dp = d.lockData + size_t(y) * d.pitch + size_t(z) * d.pitch2;
      switch (shuffle) {
        case 1:
          for (int x = 0; x < w; x++, sp += 3, dp += 4) { dp[0] = sp[0]; dp[1] = sp[1]; dp[2] = sp[2]; dp[3] = 255; }
          break;
        case 2:
          for (int x = 0; x < w; x++, sp += 3, dp += 4) { dp[0] = sp[2]; dp[1] = sp[1]; dp[2] = sp[0]; dp[3] = 255; }
          break;
        default:
          for (int x = 0; x < w; x++, sp += 4, dp += 4) {
            uint8_t r = sp[0], g = sp[1], b = sp[2], a = sp[3];
            dp[0] = b; dp[1] = g; dp[2] = r; dp[3] = a;
          }
          break;
      }
    }
}

// --- Different sizes ---
namespace {

// Exact halves only: 5 to 2 fails, while 2 to 1 passes. Allowing 1 to 1 lets flat images qualify
// in z.
bool HalfOrOne(int s, int d) { return s == 2 * d || (s == 1 && d == 1); }
// The smallest normal float serves as a fade limit that is nearly zero yet still positive.
constexpr float MinNormal = 1.17549435e-38f;

}  // namespace

// Copying without stretching leaves before any size test, exact halvings take the 2x paths, and
// what those don't handle falls through to generalPath.
void CopyContext::differentSize(float footprint_factor) {
  const Image& s = *src;
  Image& d = *dst;
  if (filter == FILTER_NO_STRETCH) {
    note(CopyPath::NoStretch);
    copyNoStretch(s, d, clamp, ignoreGamma);
    return;
  }
  VecI sl = s.lockSize, dl = d.lockSize;
  // Aligned corners or another footprint factor change which texels a pixel covers, so they rule
  // the 2x paths out. Nearest reads a single texel, so the factor doesn't matter to it.
  bool half = HalfOrOne(sl.x, dl.x) && HalfOrOne(sl.y, dl.y) && HalfOrOne(sl.z, dl.z) && !alignCorners &&
              (Equal(footprint_factor, 1.0f) || filter == FILTER_NEAREST);
  if (half) {
    if (filter == FILTER_NEAREST) {
      note(CopyPath::HalfNearest);
      for (int z = 0; z < dl.z; z++)
        for (int y = 0; y < dl.y; y++)
          for (int x = 0; x < dl.x; x++) {
            // Destination pixel 3 reads source pixel 6, the first of its pair. A source of depth 1
            // stays at slice 0.
            int sx = 2 * x, sy = 2 * y, sz = sl.z > 1 ? 2 * z : 0;
            if (ignoreGamma && floatPath) d.setColorVec3D(x, y, z, s.colorF3D(sx, sy, sz));
            else if (ignoreGamma) d.setColor3D(x, y, z, s.getColor3D(sx, sy, sz));
            else {
              const uint8_t* sp = s.lockData + size_t(sx) * s.bytesPerPixel + size_t(sy) * s.pitch + size_t(sz) * s.pitch2;
              uint8_t* dp = d.lockData + size_t(x) * d.bytesPerPixel + size_t(y) * d.pitch + size_t(z) * d.pitch2;
              StoreColorFLinear(dp, d.type, d.hwType, DecodeColorFLinear(sp, s, false, sx, sy, sz));
            }
          }
      return;
    }
    if (sl.z == 1) {
      // These two settings belong together: raw storing uses StoreColorF and asks for re-encoding
      // if the source is sRGB; otherwise StoreColorFLinear is used and no re-encoding is asked
      // for.
      reencodeSRGB = srcSRGB && storeRaw;
      jobStore = storeRaw ? StoreColorF : StoreColorFLinear;
      if (filter == FILTER_LINEAR) {
        jobFloat = floatPath || srcSRGB;
        return run(CopyPath::Downsize2xLinear, dl.y, Downsize2xLinear);
      }
      if (filter == FILTER_CUBIC_FAST_SMOOTH) {
        fadeLimit = pureAlphaWeight ? MinNormal : 1.0f / 16;
        return run(CopyPath::Downsize2xCubicFastSmooth, dl.y, Downsize2xCubicFastSmooth);
      }
      if (filter == FILTER_CUBIC_FAST_SHARP && !floatPath)
        return run(CopyPath::Downsize2xCubicFastSharp, dl.y, Downsize2xCubicFastSharp);
    } else if (filter == FILTER_LINEAR && !floatPath && !srcSRGB) {
      return run(CopyPath::Downsize2xLinear3D, dl.y * dl.z, Downsize2xLinear3D);
    }
  }
  generalPath(footprint_factor);
}

// Maps destination to source coordinates on each axis, then takes the first path that fits: area
// averaging when a flat image shrinks, dedicated upsizers for other flat sources, and finally a
// sampler picked from tables for nearest, volumes and remaining filters.
void CopyContext::generalPath(float footprint_factor) {
  const Image& s = *src;
  Image& d = *dst;
  VecI sl = s.lockSize, dl = d.lockSize;
  for (int a = 0; a < 3; a++) {
    float sn = float((&sl.x)[a]), dn = float((&dl.x)[a]);
    float& sc = (&scale.x)[a];
    float& of = (&offset.x)[a];
    if (alignCorners) {
      // A destination of one pixel has no corners to align: it samples the source's centre.
      if (dn <= 1) {
        sc = 0;
        of = (sn - 1) * 0.5f;
      } else {
        // The first and last pixels of both images coincide: from 5 to 3 the scale is 2, and
        // pixels 0, 1 and 2 sample 0, 2 and 4.
        sc = (sn - 1) / (dn - 1);
        of = 0;
      }
    } else {
      // Here the outer edges coincide instead of the corner pixels' centres: from 4 to 2 the scale
      // is 2 and the offset 0.5, so pixel 0 samples halfway between source pixels 0 and 1.
      sc = sn / dn;
      of = sc * 0.5f - 0.5f;
    }
    (&footprint.x)[a] = sc * footprint_factor;
  }
  bool one_slice = sl.z == 1;
  int f = filter;
  // The margin above 1 keeps small rounding errors in the footprint from counting as shrinking.
  if (f != FILTER_NEAREST && (footprint.x > 1.0000305f || footprint.y > 1.0000305f) && one_slice && dl.z == 1) {
    switch (f) {
      case 1: area = &Image::areaColorLinear; break;
      case 2: area = &Image::areaColorCubicFast; break;
      case 3: area = &Image::areaColorCubicFastSmooth; break;
      case 5: area = &Image::areaColorCubicFastSharp; break;
      case 6: area = &Image::areaColorCubicPlus; break;
      case 7: area = &Image::areaColorCubicPlusSharp; break;
      default: area = &Image::areaColorCubicFastMedium; break;
    }
    areaPair = AreaPairFor(f);
    // Filters 1 to 3 choose their store as the 2x paths do; the rest use the one set at
    // construction.
    if (f >= 1 && f <= 3) {
      reencodeSRGB = storeRaw && srcSRGB;
      jobStore = storeRaw ? StoreColorF : StoreColorFLinear;
    } else {
      reencodeSRGB = false;
      jobStore = store;
    }
    return run(CopyPath::DownsizeArea, dl.y, DownsizeArea);
  }
  singleChannel = !NeedMultiChannel(s.type, d.type);
  int count = dl.y * dl.z;
  if (one_slice && f >= 6 && f <= 10) {
    // Filter 7 has its own kernel; 6 and 8 to 10 share kernel 6.
    kernel = f == 7 ? 7 : 6;
    fadeLimit = pureAlphaWeight ? MinNormal : (f == 7 ? 1.0f / 4 : 1.0f / 6);
    return run(CopyPath::UpsizeCubicPlus, count, UpsizeCubicPlus);
  }
  if (one_slice && f == 1) {
    fadeLimit = pureAlphaWeight ? MinNormal : 1.0f / 16;
    return run(CopyPath::UpsizeLinear, count, UpsizeLinear);
  }
  if (one_slice && f >= 2 && f <= 5) {
    kernel = uint8_t(f);
    fadeLimit = pureAlphaWeight ? MinNormal : FadeLimit(f);
    return run(CopyPath::UpsizeCubicFast, count, UpsizeCubicFast);
  }
  // The tables below are ordered by filter number, 0 to 7; other values use entry 6.
  int row = (f >= 0 && f <= 7) ? f : 6;
  bool three_d = sl.z >= 2;
  static constexpr Value2DFunc v2[] = {&Image::valueNearest, &Image::valueLinear, &Image::valueCubicFast,
                                       &Image::valueCubicFastSmooth, &Image::valueCubicFastMedium,
                                       &Image::valueCubicFastSharp, &Image::valueCubicPlus, &Image::valueCubicPlusSharp};
  static constexpr Value3DFunc v3[] = {&Image::value3DNearest, &Image::value3DLinear, &Image::value3DCubicFast,
                                       &Image::value3DCubicFastSmooth, &Image::value3DCubicFastMedium,
                                       &Image::value3DCubicFastSharp, &Image::value3DCubicPlus,
                                       &Image::value3DCubicPlusSharp};
  static constexpr Color2DFunc c2[] = {&Image::colorNearest, &Image::colorLinear, &Image::colorCubicFast,
                                       &Image::colorCubicFastSmooth, &Image::colorCubicFastMedium,
                                       &Image::colorCubicFastSharp, &Image::colorCubicPlus, &Image::colorCubicPlusSharp};
  static constexpr Color3DFunc c3[] = {&Image::color3DNearest, &Image::color3DLinear, &Image::color3DCubicFast,
                                       &Image::color3DCubicFastSmooth, &Image::color3DCubicFastMedium,
                                       &Image::color3DCubicFastSharp, &Image::color3DCubicPlus,
                                       &Image::color3DCubicPlusSharp};
  if (singleChannel && three_d) value3D = v3[row];
  else if (singleChannel) value2D = v2[row];
  else if (three_d) color3D = c3[row];
  else color2D = c2[row];
  run(CopyPath::Upsize, count, Upsize);
}

// --- Copy without stretching ---
void CopyContext::copyNoStretch(const Image& s, Image& d, bool clamp, bool ignore_gamma) {
  VecI sl = s.lockSize, dl = d.lockSize;
  // An empty source has no pixel to repeat: edge would return -1 or divide by zero.
  if (sl.x <= 0 || sl.y <= 0 || sl.z <= 0) return;
  // With a source width of 4, x = 5 reads 3 when clamped and 1 when wrapped.
  auto edge = [clamp](int v, int n) { return clamp ? (v < n ? v : n - 1) : v % n; };
  bool both_high = ImageTI(s.hwType).highPrecision && ImageTI(d.hwType).highPrecision;
  auto transfer = [&](int x, int y, int z) {
    int sx = edge(x, sl.x), sy = edge(y, sl.y), sz = edge(z, sl.z);
    if (ignore_gamma && both_high) d.setColorVec3D(x, y, z, s.colorF3D(sx, sy, sz));
    else if (ignore_gamma) d.setColor3D(x, y, z, s.getColor3D(sx, sy, sz));
    else {
      const uint8_t* sp = s.lockData + size_t(sx) * s.bytesPerPixel + size_t(sy) * s.pitch + size_t(sz) * s.pitch2;
      uint8_t* dp = d.lockData + size_t(x) * d.bytesPerPixel + size_t(y) * d.pitch + size_t(z) * d.pitch2;
      StoreColorFLinear(dp, d.type, d.hwType, DecodeColorFLinear(sp, s, false, sx, sy, sz));
    }
  };
  // Compressed sources are excluded because rows are copied by bytesPerPixel, which doesn't
  // address blocks.
  if (CanDoRawCopy(s, d, ignore_gamma) && !s.compressed()) {
    // The overlap is copied row by row, and transfer fills the rest. From 4 x 4 to 6 x 6 that is
    // 16 pixels by memcpy, 8 to their right and 12 in the rows below.
    int w = sl.x < dl.x ? sl.x : dl.x, h = sl.y < dl.y ? sl.y : dl.y, depth = sl.z < dl.z ? sl.z : dl.z;
    for (int z = 0; z < depth; z++)
      for (int y = 0; y < h; y++) {
        memcpy(d.lockData + size_t(y) * d.pitch + size_t(z) * d.pitch2,
               s.lockData + size_t(y) * s.pitch + size_t(z) * s.pitch2, size_t(w) * s.bytesPerPixel);
        for (int x = w; x < dl.x; x++) transfer(x, y, z);
      }
    for (int z = 0; z < depth; z++)
      for (int y = h; y < dl.y; y++)
        for (int x = 0; x < dl.x; x++) transfer(x, y, z);
    for (int z = depth; z < dl.z; z++)
      for (int y = 0; y < dl.y; y++)
        for (int x = 0; x < dl.x; x++) transfer(x, y, z);
    return;
  }
  // Without a raw copy each destination pixel is converted on its own. A smaller destination crops
  // the source, keeping the part that starts at pixel 0.
  for (int z = dl.z - 1; z >= 0; z--)
    for (int y = dl.y - 1; y >= 0; y--)
      for (int x = dl.x - 1; x >= 0; x--) transfer(x, y, z);
}

}  // namespace OV
