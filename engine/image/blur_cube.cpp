// The blurred reflection chain of a cube map: each mip is a cone-filtered copy
// of the mip above it, the cone widening down the chain. One pass fills the
// six faces of one mip row by row on the image worker pool.
#include <cfloat>
#include <cmath>

#include "engine/image/blur_cube.h"
#include "engine/image/copy_context.h"
#include "engine/image/pixel.h"
#include "engine/math/cube_face.h"
#include "engine/misc/thread_pool.h"

namespace OV {
namespace {

inline bool SideFace(int f) { return f == 0 || f == 1 || f == 4 || f == 5; }

inline Vec Normalised(float x, float y, float z) {
  float l = std::sqrt(x * x + y * y + z * z);
  return {x / l, y / l, z / l};
}

// A read-only or write view of one mip and face of a soft image: the pixel
// access and area averages of Image on memory the view does not own.
void View(Image& view, const Image& img, int mip, int face) {
  view.type = img.type;
  view.hwType = img.hwType;
  view.mode = IMAGE_SOFT;
  view.bytesPerPixel = img.bytesPerPixel;
  view.pitch = uint32_t(img.softPitch(mip));
  view.pitch2 = uint32_t(img.slicePitch(mip));
  view.lockSize = img.mipSize(mip);
  view.lockData = img.mipData(mip, face);
}

struct Range {
  int first, last;
  bool leaves;  // the cone reaches past this face
};

// Texel index range along one face axis for the cone around D, from the
// direction's component a on that axis and its component z out of the face.
Range AxisRange(const BlurCube& b, float a, float z, bool flipped) {
  int n = b.srcSize;
  float l = a * a + z * z;
  if (b.sin2 >= l) return {0, n - 1, true};
  float s = b.sin2 / l, k = 1 - s, q = std::sqrt(s * k);
  float dl = a * q + z * k, dh = z * k - a * q;
  bool has_low = dl > 0, has_high = dh > 0;
  float lo = has_low ? (a * k - z * q) / dl : 0, hi = has_high ? (a * k + z * q) / dh : 0;
  if (flipped) {  // rows run against the face's y
    std::swap(lo, hi);
    std::swap(has_low, has_high);
    lo = -lo;
    hi = -hi;
  }
  Range r{0, n - 1, false};
  if (has_low) {
    float i = b.srcScale * lo + b.srcOffset;
    r.first = int(std::floor(i)) + 1;
  }
  if (has_high) {
    float i = b.srcScale * hi + b.srcOffset;
    r.last = int(std::ceil(i)) - 1;
  }
  if (!has_low || r.first < 0) {
    r.first = 0;
    r.leaves = true;
  }
  if (!has_high || r.last > n - 1) {
    r.last = n - 1;
    r.leaves = true;
  }
  return r;
}

struct Accumulator {
  Vec4 sum{0, 0, 0, 0};
  float value = 0, total = 0;
};

void Visit(const BlurCube& b, int face, const Vec& d, const Range& cols, const Range& rows, Accumulator& acc) {
  const uint8_t* base = b.srcMem + size_t(face) * b.srcFaceStride;
  int bpp = ImageTI(b.src->hwType).bytesPerPixel, type = b.src->hwType;
  for (int j = rows.first; j <= rows.last; j++) {
    float y = -(b.srcToFace * j + b.srcToFaceOffset);
    const uint8_t* line = base + size_t(j) * b.srcPitch;
    for (int i = cols.first; i <= cols.last; i++) {
      float x = b.srcToFace * i + b.srcToFaceOffset;
      Vec t = Normalised(x, y, 1);
      float dot = d.x * t.x + d.y * t.y + d.z * t.z;
      if (dot <= b.cosTheta) continue;
      float w = 1 - std::acos(dot > 1 ? 1 : (dot < -1 ? -1 : dot)) / b.theta;
      const uint8_t* p = line + size_t(i) * bpp;
      if (b.colour) acc.sum += DecodeColorFLinearPlain(p, type) * w;
      else acc.value += DecodeValueLinearPlain(p, type) * w;
      acc.total += w;
    }
  }
}

}  // namespace

void BlurCube::ProcessLine(int r, void* state, int) {
  const BlurCube& b = *static_cast<const BlurCube*>(state);
  int f = b.face;
  for (int c = b.dstSize - 1; c >= 0; c--) {
    float u = b.dstToFace * c + b.dstToFaceOffset, v = -(b.dstToFace * r + b.dstToFaceOffset);
    Vec d = Normalised(u, v, 1);
    Range cols = AxisRange(b, d.x, d.z, false), rows = AxisRange(b, d.y, d.z, true);
    Accumulator acc;
    Visit(b, f, d, cols, rows, acc);
    if (cols.leaves || rows.leaves) {
      Vec cube;
      CubeFaceToCube(f, cube, d);
      for (int g = 0; g < 6; g++) {
        if (g == f) continue;
        static constexpr Vec normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        if (cube.x * normals[g].x + cube.y * normals[g].y + cube.z * normals[g].z <= b.cosReach) continue;
        Vec dg;
        CubeToCubeFace(g, dg, cube);
        Range gc = AxisRange(b, dg.x, dg.z, false);
        Range gr = SideFace(f) && SideFace(g) ? rows : AxisRange(b, dg.y, dg.z, true);
        if (gc.first > gc.last || gr.first > gr.last) continue;
        Visit(b, g, dg, gc, gr, acc);
      }
    }
    float x = b.srcScale * u + b.srcOffset, y = b.srcOffset - b.srcScale * v;
    const Image& src_face = b.srcFaces[f];
    if (b.colour) {
      Vec4 col = acc.total > 0 ? acc.sum * (1 / acc.total)
                               : src_face.areaColorLinear(Vec2(x, y), Vec2(b.ratio, b.ratio), true, false);
      b.dstFace->setColorVecLinear(c, r, col);
    } else {
      float val = acc.total > 0 ? acc.value / acc.total : src_face.valueLinearLight(true, x, y);
      b.dstFace->setColorFLinear(c, r, val);
    }
  }
}

bool BlurCubePass(const Image& src, int s, Image& dst, int d, float theta, Threads* pool) {
  if (src.mode != IMAGE_SOFT_CUBE || s < 0 || s >= src.mips || d < 0 || d >= dst.mips || !IsCube(dst.mode) ||
      src.compressed() || dst.compressed() || !IsSoft(dst.mode))
    return false;
  // The cone search takes every face as N x N.
  if (src.mipSize(s).x != src.mipSize(s).y || dst.mipSize(d).x != dst.mipSize(d).y) return false;
  BlurCube b;
  b.colour = !(src.type == dst.type && ImageTI(src.type).channels == 1);
  b.srcSize = src.mipSize(s).x;
  b.dstSize = dst.mipSize(d).x;
  b.srcFaceStride = src.faceSize(s);
  b.srcPitch = src.softPitch(s);
  b.srcMip = uint32_t(s);
  b.theta = theta;
  // A face is within reach when its normal is closer to D than theta plus the
  // angle from a face's centre to its corner; past a half turn that is every face
  // (the cosine would turn back up and leave the far faces out).
  float reach = theta + std::acos(1 / std::sqrt(3.0f));
  b.cosReach = reach >= 3.14159265f ? -2.0f : std::cos(reach);
  b.cosTheta = std::cos(theta);
  if (theta < 1.5707659f) {
    float t = std::tan(theta);
    float v = t / (std::sqrt(t * t + 1) + t);
    b.sinTheta = v / (1 - v);
    b.sin2 = b.sinTheta * b.sinTheta;
  } else {
    b.sinTheta = FLT_MAX;
    b.sin2 = INFINITY;
  }
  float n = float(b.srcSize), m = float(b.dstSize);
  b.srcScale = n / 2;
  b.srcOffset = n / 2 - 0.5f;
  b.srcToFace = 2 / n;
  b.srcToFaceOffset = 1 / n - 1;
  b.dstToFace = 2 / m;
  b.dstToFaceOffset = 1 / m - 1;
  b.ratio = n / m;
  b.srcMem = src.mipData(s, 0);
  b.src = &src;
  b.dst = &dst;
  for (int f = 0; f < 6; f++) View(b.srcFaces[f], src, s, f);
  Image dst_face;
  b.dstFace = &dst_face;
  for (int f = 0; f < 6; f++) {
    b.face = uint8_t(f);
    View(dst_face, dst, d, f);
    int rows = dst_face.lockSize.y;
    if (pool) pool->processIndexes(rows, &BlurCube::ProcessLine, &b, -1, true);
    else
      for (int r = 0; r < rows; r++) BlurCube::ProcessLine(r, &b, 0);
  }
  // The views own nothing: forget their pointers before they are emptied.
  for (Image& v : b.srcFaces) v.lockData = nullptr;
  dst_face.lockData = nullptr;
  dst.bumpStamp();
  return true;
}

bool Image::blurCubeMips() {
  if (!waitStream()) return false;
  if (!IsCube(mode) || mips < 2) return true;
  Threads& pool = GetImageThreads();
  Image temp;
  bool in_place = mode == IMAGE_SOFT_CUBE && !compressed();
  if (!in_place && !copy(temp, -1, -1, -1, ImageTypeUncompressed(type), IMAGE_SOFT_CUBE, mips, FILTER_BEST, 0))
    return false;
  Image& work = in_place ? *this : temp;
  float prev = 0;
  for (int i = 1; i < work.mips; i++) {
    float f = float(i) / float(work.mips - 1);
    float b = 3.14159265f * f * f;
    if (!BlurCubePass(work, i - 1, work, i, b - 0.5f * prev, &pool)) return false;
    prev = b;
  }
  if (in_place) return true;
  return temp.copy(*this, -1, -1, -1, type, mode, -1, FILTER_BEST, 0, FILTER_BEST);
}

}  // namespace OV
