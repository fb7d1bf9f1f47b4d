// Area averages: every source pixel under a filter kernel stretched to the
// footprint of one destination sample, for shrinking without aliasing. The
// first three members average in linear light, the others on stored values.
#include <cmath>

#include "engine/image/filter_kernel.h"
#include "engine/image/image.h"
#include "engine/image/pixel.h"

namespace OV {
namespace {

inline int Edge(int64_t i, int n, bool clamp) {
  if (clamp) return int(i < 0 ? 0 : (i >= n ? n - 1 : i));
  int64_t m = i % n;
  return int(m < 0 ? m + n : m);
}

inline int64_t FloorI(float v) { return (v == v) ? int64_t(std::floor(v)) : 0; }
inline int64_t CeilI(float v) { return (v == v) ? int64_t(std::ceil(v)) : 0; }

template <int Filter>
Vec4 Area(const Image& img, const Vec2& pos, const Vec2& footprint, bool clamp, bool aw) {
  int nx = img.lockSize.x, ny = img.lockSize.y;
  if (nx <= 0 || ny <= 0) return Vec4Zero;
  constexpr bool linear_light = Filter <= 3;
  constexpr float k = Filter == 1 ? 0.75f : (Filter >= 6 ? 2.5f : 2.0f);
  constexpr float min_reach = Filter == 1 ? 1.0f : k;
  float rx = k * footprint.x, ry = k * footprint.y;
  if (!(rx >= min_reach)) rx = min_reach;
  if (!(ry >= min_reach)) ry = min_reach;
  float x = pos.x, y = pos.y;
  ColorSum sum;
  for (int64_t j = FloorI(1 - ry + y), j1 = CeilI(ry + y - 1); j <= j1; j++) {
    int row = Edge(j, ny, clamp);
    const uint8_t* line = img.lockData + size_t(row) * img.pitch;
    float fy = (float(j) - y) / ry;
    for (int64_t i = FloorI(1 - rx + x), i1 = CeilI(rx + x - 1); i <= i1; i++) {
      float fx = (float(i) - x) / rx;
      float w;
      if constexpr (Filter == 1) {
        float ax = 1 - std::fabs(fx), ay = 1 - std::fabs(fy);
        w = (ax > 0 ? ax : 0) * (ay > 0 ? ay : 0);
      } else {
        float d2 = (fx * k) * (fx * k) + (fy * k) * (fy * k);
        if (d2 >= k * k) continue;
        w = Filter >= 6 ? CubicProfile(Filter, 0.8f * std::sqrt(d2)) : CubicProfile(Filter, std::sqrt(d2));
      }
      int col = Edge(i, nx, clamp);
      const uint8_t* p = line + size_t(col) * img.bytesPerPixel;
      Vec4 c = linear_light ? DecodeColorFLinear(p, img, true, col, row, 0) : DecodeColorF(p, img, true, col, row, 0);
      sum.add(c, w);
    }
  }
  if (sum.w == 0) return Vec4Zero;
  return sum.result(aw, FadeLimit(Filter));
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

}  // namespace OV
