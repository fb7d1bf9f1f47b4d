/*
 * Routes the camera's named constants into shader parameters by installing one callback in
 * CameraHooks.
 */
#include "engine/render/renderer_camera.h"

#include "engine/geometry/camera.h"
#include "engine/geometry/camera_services.h"
#include "engine/render/shader_param.h"

namespace OV {

namespace {

void SetCameraConstant(const char* name, const float* values, int count) {
  // A name that finds no parameter is skipped.
  if (ShaderParam* p = FindShaderParam(name)) p->set(values, count * int(sizeof(float)));
}

}  // namespace

void RendererCameraUpdate() {
  CameraHooks.set_constant = SetCameraConstant;
  ActiveCamChanged();
}

void RendererCameraUnbind() {
  // A sink installed by other code stays in place.
  if (CameraHooks.set_constant == SetCameraConstant) CameraHooks.set_constant = nullptr;
}

}  // namespace OV
