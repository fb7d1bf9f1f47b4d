// What the camera reads from the display and writes to the renderer, neither
// of which sits below it: the display's view values (with the display's
// defaults until a display fills them) and the renderer's shader-constant
// sink, which does nothing until the renderer installs it.
#pragma once
#include <cstdint>

#include "engine/math/matrix.h"
#include "engine/math/vec2.h"

namespace OV {

enum FOV_MODE : uint8_t {
  FOV_Y,        // vertical angle given, horizontal derived
  FOV_X,        // horizontal angle given
  FOV_XY,       // both angles given
  FOV_ORTHO_Y,  // orthographic: height given
  FOV_ORTHO_X,  // orthographic: width given
};

struct ViewValues {
  uint8_t fov_mode = FOV_Y;
  Vec2 fov{1.2217305f, 1.2217305f};  // 70° on both axes; half extents when orthographic
  // Of the half angles (perspective); fov_tan holds fov itself when orthographic.
  Vec2 fov_sin, fov_cos, fov_tan;
  float from = 0.05f;  // near distance
  float range = 100;   // far distance
  bool stereo = false;
  float eye_offset = 0;
  float stereo_widening = 0;  // the renderer's factor k: tangents grow by k + 1
  VecD grass_focus{0, 0, 0};
  MatrixDPos fader = MatrixDPosIdentity;
  // Temporal jitter: on, the renderer's mode (9 never jitters) and the offset
  // in normalised device units.
  bool jitter = false;
  int render_mode = 0;
  Vec2 jitter_offset{0, 0};
  Matrix4 proj_prev{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  ViewValues() { updateFov(); }
  bool perspective() const { return fov_mode < FOV_ORTHO_Y; }
  // The derived sines, cosines and tangents, from fov and the mode.
  void updateFov();
};

struct CameraServices {
  ViewValues view;
  // Writes a named shader constant of count floats when the current shaders
  // define it.
  void (*set_constant)(const char* name, const float* values, int count) = nullptr;
  void (*set_object_matrix_count)(int count) = nullptr;
  void (*refresh_constants)() = nullptr;  // the renderer's constants that follow the camera
};
extern CameraServices CameraHooks;

}  // namespace OV
