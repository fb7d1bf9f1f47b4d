// The global camera state of the 3D renderer: the two camera records, the
// camera matrices of this and the previous frame with what derives from them,
// the per-eye matrices, the projection, and their upload into the renderer's
// shader constants (through CameraHooks).
#pragma once
#include <cstdint>

#include "engine/geometry/frustum.h"
#include "engine/math/matrix.h"

namespace OV {

struct Camera {
  float yaw = 0, pitch = 0, roll = 0;
  float dist = 1;
  VecD at{0, 0, 0};
  // Identity axes dist behind at, along -z.
  MatrixDPos matrix{Matrix3Identity, {0, 0, -1}};
  MatrixDPos matrix_prev{Matrix3Identity, {0, 0, -1}};
  MatrixDPos matrix_other{Matrix3Identity, {0, 0, -1}};
  int64_t marker = -1;
};

extern Camera Cam, ActiveCam;
extern MatrixDPos CamMatrix, CamMatrixPrev;
extern Vec CamMatrixInvPos, CamMatrixPrevInvPos;  // translations of the world-to-view transforms
extern double CamDepthOffset;                     // the camera's own depth along its view axis
extern MatrixDPos EyeMatrix[2][2];                // [this frame, previous][left eye, right eye]
extern Matrix ObjMatrix;
extern Matrix4 ProjMatrix;

// Stores both matrices and writes "CamMatrix", "GrassFocus", "Fader" and
// "CamMatrixPrev".
void SetCamMatrix(const MatrixDPos& matrix, const MatrixDPos& prev);
// Recomputes everything that derives from ActiveCam.
void ActiveCamChanged();
// Identity object matrix; "ViewMatrix" and "ViewMatrixPrev".
void SetViewMatrices();
// "ProjMatrix" and "ProjMatrixPrev", jittered while temporal jitter is on.
void SetProjMatrices();

}  // namespace OV
