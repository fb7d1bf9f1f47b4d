// CopyContext: the software copy between two images that can be read and
// written pixel by pixel, every mip and face they share, each by the cheapest
// path that gives the result (raw rows, byte shuffles, per-pixel conversion,
// no-stretch fill, exact halves, area reduction, enlargement). Resizing runs as
// row jobs on the image worker pool.
#pragma once
#include <climits>
#include <cstdint>

#include "engine/image/image.h"
#include "engine/image/pixel.h"

namespace OV {

class Threads;
Threads& GetImageThreads();  // "OV.Image #": processor threads - 1 workers, made on first use

// Which path a copy took for one mip and face (for tests and diagnostics).
enum class CopyPath : uint8_t {
  Raw, Shuffle, PerPixel, NoStretch, HalfNearest, Downsize2xLinear, Downsize2xLinear3D,
  Downsize2xCubicFastSmooth, Downsize2xCubicFastSharp, DownsizeArea, UpsizeLinear, UpsizeCubicFast,
  UpsizeCubicPlus, Upsize,
};
const char* CopyPathName(CopyPath path);
// Called with every path taken, when set.
extern void (*CopyPathObserver)(CopyPath path, const struct CopyContext& context);

struct CopyContext {
  using AreaFunc = Vec4 (Image::*)(const Vec2&, const Vec2&, bool, bool) const;
  // Two area averages of one row at once (at x0 and x1): the same numbers as
  // two calls of the area lookup, or false where it has no path for them.
  using AreaPairFunc = bool (*)(const Image& img, float x0, float x1, float y, const Vec2& footprint, bool clamp,
                                bool alpha_weight, Vec4* out);
  using Value2DFunc = float (Image::*)(float, float, bool) const;
  using Value3DFunc = float (Image::*)(float, float, float, bool) const;
  using Color2DFunc = Vec4 (Image::*)(float, float, bool, bool) const;
  using Color3DFunc = Vec4 (Image::*)(float, float, float, bool, bool) const;

  const Image* src;
  Image* dst;
  bool clamp, alignCorners, alphaWeight, pureAlphaWeight, srcSRGB, dstSRGB, ignoreGamma, storeRaw;
  bool srcHighPrecision, floatPath;
  uint8_t filter;
  int32_t lastSrcFace;
  uint32_t flags;
  StoreColorFFunc store;
  bool jobFloat = false, reencodeSRGB = false;
  StoreColorFFunc jobStore = nullptr;
  Vec scale{1, 1, 1}, offset{0, 0, 0}, footprint{1, 1, 1};
  // The lookup chosen for the whole copy: one of these is set.
  AreaFunc area = nullptr;
  AreaPairFunc areaPair = nullptr;  // two neighbours of a row at once, where it has a path for them
  Value2DFunc value2D = nullptr;
  Value3DFunc value3D = nullptr;
  Color2DFunc color2D = nullptr;
  Color3DFunc color3D = nullptr;
  float fadeLimit = 0;
  uint8_t kernel = 0;  // the cubic profile (filter number) of the enlargement jobs
  bool singleChannel = false;

  CopyContext(const Image& src, Image& dst, ImageFilter filter, uint32_t flags);
  static bool copy(const Image& src, Image& dst, ImageFilter filter, uint32_t flags, int max_mips = INT_MAX,
                   float footprint_factor = 1);
  bool process(int max_mips, float footprint_factor);
  static void copyNoStretch(const Image& src, Image& dst, bool clamp, bool ignore_gamma);

  // Row jobs: one destination row (or row of one slice) per index.
  static void Downsize2xLinear(int index, void* context, int thread);
  static void Downsize2xLinear3D(int index, void* context, int thread);
  static void Downsize2xCubicFastSmooth(int index, void* context, int thread);
  static void Downsize2xCubicFastSharp(int index, void* context, int thread);
  static void DownsizeArea(int index, void* context, int thread);
  static void UpsizeLinear(int index, void* context, int thread);
  static void UpsizeCubicFast(int index, void* context, int thread);
  static void UpsizeCubicPlus(int index, void* context, int thread);
  static void Upsize(int index, void* context, int thread);

 private:
  void copyMip(float footprint_factor);
  void sameSize();
  void differentSize(float footprint_factor);
  void generalPath(float footprint_factor);
  void run(CopyPath path, int count, void (*job)(int, void*, int));
  void note(CopyPath path);
};

// The pair path of the area averages of a filter (2..7: the cubic kernels on
// 8-bit RGBA without alpha weighting), or null.
CopyContext::AreaPairFunc AreaPairFor(int filter);

}  // namespace OV
