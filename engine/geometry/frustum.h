// The view frustum: six world-space planes, the corner points and edges of the
// visible volume, and the values the visibility tests need.
#pragma once
#include <cstdint>

#include "engine/geometry/shapes.h"
#include "engine/math/vec_int.h"

namespace OV {

enum FRUSTUM_PLANE { FRUSTUM_NEAR, FRUSTUM_FAR, FRUSTUM_BOTTOM, FRUSTUM_TOP, FRUSTUM_LEFT, FRUSTUM_RIGHT };

struct FrustumClass {
  VecD point[8];      // world space; 5 used for a perspective view, 8 for an orthographic one
  PlaneD plane[6];    // a point p is outside when dot(normal, p) > dist
  Vec plane_n_abs[6];
  MatrixDPos matrix;  // orthographic: moved forward by half the range
  int32_t points;
  VecI2 edge[12];
  int32_t edges;
  bool persp;
  float range;
  float eye_dist;          // 0 without stereo
  float near_corner_dist;  // from the eye to a near-plane corner
  Vec2 fov_tan;            // of the half angles
  Vec2 fov_cos_inv;
  Vec2 size;               // orthographic half size
  float extent;            // orthographic half range

  // From the display's view values (v: the orthographic half size).
  void set(const Vec2& v, const MatrixDPos& matrix, float range);
  // With the display's view size and range at CamMatrix, then copied into
  // FrustumMain.
  void set();

  bool outside(const VecD& p, int plane_index) const {
    const PlaneD& pl = plane[plane_index];
    return Dot(VecD(pl.normal), p) > pl.dist;
  }
  bool inside(const VecD& p) const;  // inside or on all six planes
};

extern FrustumClass Frustum, FrustumMain;

}  // namespace OV
