/*
 * Turns positions on a cube's faces into directions, positions on neighbouring faces or vectors in
 * another frame. The wrap classifies both coordinates, rejects what a single step cannot handle,
 * then applies one linear row of CubeFaceWrapTable. The two frame maps share one axis permuter
 * driven by the header's tables.
 */
#include "engine/math/cube_face.h"

#include <cmath>

namespace OV {

// Equal steps in x are equal angles: x = 0, res/2 and res give the tangents of -45°, 0° and 45°,
// so tx runs from -1 to 1.
Vec CubeFaceDir(int face, int res, float x, float y) {
  const float step = 1.5707964f / float(res);
  const float tx = std::tan(step * x - 0.7853982f), ty = std::tan(step * y - 0.7853982f);
  switch (face) {
    case 0: return {1, ty, tx};
    case 1: return {-1, ty, -tx};
    case 2: return {tx, 1, ty};
    case 3: return {tx, -1, -ty};
    case 4: return {-tx, ty, 1};
    case 5: return {tx, ty, -1};
    default: return VecZero;
  }
}

namespace {

// With M = 4, -4..-1 is BELOW, 0..4 INSIDE, 5..8 ABOVE and anything else OUT.
enum class Range { BELOW, INSIDE, ABOVE, OUT };

// In 64 bits so that neither -x nor 2M can overflow.
Range Classify(int64_t v, int64_t m) {
  if (v < 0) return -v <= m ? Range::BELOW : Range::OUT;
  if (v <= m) return Range::INSIDE;
  return v <= 2 * m ? Range::ABOVE : Range::OUT;
}

int Clamp(int v, int m) { return v < 0 ? 0 : (v > m ? m : v); }

void MapAxes(const CubeAxis (&axes)[3], Vec& dest, const Vec& src) {
  // Without this copy, writing dest[0] would spoil the input of a later component when dest is
  // src.
  const Vec s = src;
  for (int i = 0; i < 3; i++) dest[i] = axes[i].sign * s[axes[i].from];
}

}  // namespace

bool CubeFaceWrap(CubeFacePos& dest, const CubeFacePos& src, int M) {
  constexpr int MaxRes = 1 << 30;  // 2M and every mapped coordinate stay within int
  const Range rx = Classify(src.x, M), ry = Classify(src.y, M);
  const bool usable = M >= 0 && M <= MaxRes && src.face < CubeFaces && rx != Range::OUT && ry != Range::OUT &&
                      (rx == Range::INSIDE || ry == Range::INSIDE);
  if (!usable) {
    const int m = M < 0 ? 0 : M;
    dest = {Clamp(src.x, m), Clamp(src.y, m), src.face};
    return false;
  }
  if (rx == Range::INSIDE && ry == Range::INSIDE) {
    dest = src;
    return true;
  }
  // Exactly one coordinate is off the face here, so the order of these tests does not matter.
  const CubeFaceSide side = rx == Range::BELOW   ? CUBE_X_BELOW
                            : rx == Range::ABOVE ? CUBE_X_ABOVE
                            : ry == Range::BELOW ? CUBE_Y_BELOW
                                                 : CUBE_Y_ABOVE;
  // On face 0 with M = 4, (-1, 2) is x below: x' = -1 + 4 = 3 and y' = 2, on face 5.
  const CubeFaceStep& s = CubeFaceWrapTable[src.face][side];
  const int64_t x = src.x, y = src.y, m = M;
  dest = {int(s.ax * x + s.ay * y + s.am * m), int(s.bx * x + s.by * y + s.bm * m), s.face};
  return true;
}

void CubeFaceToCube(int face, Vec& dest, const Vec& src) {
  if (face < 0 || face >= CubeFaces) return;
  MapAxes(CubeFaceToCubeAxes[face], dest, src);
}

void CubeToCubeFace(int face, Vec& dest, const Vec& src) {
  if (face < 0 || face >= CubeFaces) return;
  MapAxes(CubeToCubeFaceAxes[face], dest, src);
}

}  // namespace OV
