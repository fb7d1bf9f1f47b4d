/*
 * Builds the view volume as six world-space planes with its corner points and edges, from a camera
 * matrix and the view values in CameraHooks. Planes are set up in camera space, then transformed;
 * the corners are computed separately. The set without arguments follows CamMatrix and also
 * refreshes FrustumMain, so CamMatrix must be current before it runs.
 */
#include "engine/geometry/frustum.h"

#include <cmath>

#include "engine/geometry/camera.h"
#include "engine/geometry/camera_services.h"
#include "engine/input/virtual_reality.h"

namespace OV {

FrustumClass Frustum, FrustumMain;

namespace {

// Rotates in float but adds the position in double, which keeps precision far from the world
// origin.
VecD ToWorld(const MatrixDPos& m, const Vec& p) { return m.pos + VecD(p * static_cast<const Matrix3&>(m)); }

constexpr VecI2 PerspectiveEdges[8] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {4, 1}};
// The first four edges join each near corner to the far corner four places on; then come the near
// and far rings.
constexpr VecI2 OrthographicEdges[12] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {1, 2},
                                         {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};

}  // namespace

// In perspective v is ignored and the tangents come from the view values; in orthographic mode v
// holds the half width and half height.
void FrustumClass::set(const Vec2& v, const MatrixDPos& m, float r) {
  const ViewValues& view = CameraHooks.view;
  range = r;
  matrix = m;
  persp = view.perspective();
  PlaneD local[6];  // camera space, in plane order
  if (persp) {
    Vec2 sin = view.fov_sin, cos = view.fov_cos;
    fov_tan = view.fov_tan;
    eye_dist = 0;
    if (VR.active() && view.stereo) {
      eye_dist = view.eye_offset;
      fov_tan.x *= view.stereo_widening + 1;
      // The side planes need a sine and cosine that match the widened tangent: tangent 1 with
      // widening 0.5 becomes 1.5, about 56.3°.
      CosSin(cos.x, sin.x, std::atan(fov_tan.x));
    }
    const float near = view.from;
    // Normals point outwards, and a point is within a plane when its dot product with the normal
    // is at most the distance. For near = 0.05, z = 1 gives -1 <= -0.05.
    local[FRUSTUM_NEAR] = {{0, 0, -1}, -near};
    local[FRUSTUM_FAR] = {{0, 0, 1}, range};
    local[FRUSTUM_BOTTOM] = {{0, -cos.y, -sin.y}, 0};
    local[FRUSTUM_TOP] = {{0, cos.y, -sin.y}, 0};
    // Shifting both side planes out by eye_dist lets one frustum cover the left and the right eye.
    local[FRUSTUM_LEFT] = {{-cos.x, 0, -sin.x}, eye_dist * cos.x};
    local[FRUSTUM_RIGHT] = {{cos.x, 0, -sin.x}, eye_dist * cos.x};
    fov_cos_inv = {1 / cos.x, 1 / cos.y};
    const float nx = near * fov_tan.x, ny = near * fov_tan.y;
    near_corner_dist = std::sqrt(nx * nx + near * near + ny * ny);
  } else {
    eye_dist = 0;
    size = v;
    extent = range * 0.5f;
    // The origin moves to the middle of the volume, so near and far both lie extent away: range
    // 100 puts the centre 50 ahead. This must precede the plane and corner transforms.
    matrix.pos += VecD(m.z) * double(extent);
    local[FRUSTUM_NEAR] = {{0, 0, -1}, extent};
    local[FRUSTUM_FAR] = {{0, 0, 1}, extent};
    local[FRUSTUM_BOTTOM] = {{0, -1, 0}, v.y};
    local[FRUSTUM_TOP] = {{0, 1, 0}, v.y};
    local[FRUSTUM_LEFT] = {{-1, 0, 0}, v.x};
    local[FRUSTUM_RIGHT] = {{1, 0, 0}, v.x};
  }
  for (int i = 0; i < 6; i++) {
    plane[i] = local[i];
    plane[i].mul(matrix);
    // With absolute normals, the reach of a box along a plane's normal is a single dot product
    // with its half size.
    plane_n_abs[i].set(std::fabs(plane[i].normal.x), std::fabs(plane[i].normal.y), std::fabs(plane[i].normal.z));
  }
  if (persp) {
    const float x = fov_tan.x * range, y = fov_tan.y * range;
    // The tip is the camera itself, not the near rectangle; the far corners follow in ring order,
    // as PerspectiveEdges expects.
    point[0] = matrix.pos;
    point[1] = ToWorld(matrix, {-x, y, range});
    point[2] = ToWorld(matrix, {x, y, range});
    point[3] = ToWorld(matrix, {x, -y, range});
    point[4] = ToWorld(matrix, {-x, -y, range});
    points = 5;
    edges = 8;
    for (int i = 0; i < edges; i++) edge[i] = PerspectiveEdges[i];
    return;
  }
  const float a = size.x, b = size.y, c = extent;
  const Vec corners[8] = {{-a, b, -c}, {a, b, -c}, {a, -b, -c}, {-a, -b, -c},
                          {-a, b, c},  {a, b, c},  {a, -b, c},  {-a, -b, c}};
  for (int i = 0; i < 8; i++) point[i] = ToWorld(matrix, corners[i]);
  points = 8;
  edges = 12;
  for (int i = 0; i < edges; i++) edge[i] = OrthographicEdges[i];
}

void FrustumClass::set() {
  set(CameraHooks.view.fov_tan, CamMatrix, CameraHooks.view.range);
  FrustumMain = *this;
}

bool FrustumClass::inside(const VecD& p) const {
  for (int i = 0; i < 6; i++)
    if (outside(p, i)) return false;
  return true;
}

}  // namespace OV
