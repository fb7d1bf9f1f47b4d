/*
 * Defines the shared CameraHooks and derives half-angle values from the field of view: 90° gives a
 * tangent of 1.
 */
#include "engine/geometry/camera_services.h"

#include <cmath>

namespace OV {

CameraServices CameraHooks;

void ViewValues::updateFov() {
  if (!perspective()) {
    fov_tan = fov;
    return;
  }
  CosSin(fov_cos.x, fov_sin.x, fov.x * 0.5f);
  CosSin(fov_cos.y, fov_sin.y, fov.y * 0.5f);
  fov_tan = {fov_sin.x / fov_cos.x, fov_sin.y / fov_cos.y};
}

}  // namespace OV
