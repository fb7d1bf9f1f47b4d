/*
 * Holds the global camera state and sends it to the shader constants through CameraHooks.
 * ActiveCamChanged takes a changed ActiveCam through the eye matrices, CamMatrix and the frustum.
 * SetViewMatrices uploads the inverse positions that SetCamMatrix stored, so it must run after it.
 * SetProjMatrices depends only on ProjMatrix and the view values.
 */
#include "engine/geometry/camera.h"

#include <initializer_list>

#include "engine/geometry/camera_services.h"

namespace OV {

Camera Cam, ActiveCam;
MatrixDPos CamMatrix = MatrixDPosIdentity, CamMatrixPrev = MatrixDPosIdentity;
Vec CamMatrixInvPos{0, 0, 0}, CamMatrixPrevInvPos{0, 0, 0};
double CamDepthOffset = 0;
MatrixDPos EyeMatrix[2][2] = {{MatrixDPosIdentity, MatrixDPosIdentity}, {MatrixDPosIdentity, MatrixDPosIdentity}};
Matrix ObjMatrix = MatrixIdentity;
Matrix4 ProjMatrix{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

namespace {

// Without an installed sink the value is dropped, not kept for later.
void SetConstant(const char* name, const float* values, int count) {
  if (CameraHooks.set_constant) CameraHooks.set_constant(name, values, count);
}
void SetConstant(const char* name, const MatrixRows& rows) { SetConstant(name, &rows.row[0].x, 12); }
void SetConstant(const char* name, const Matrix4& m) { SetConstant(name, &m.x.x, 16); }

// The world-to-view rows: the axes as they are, with the inverse position.
MatrixRows ViewRows(const MatrixDPos& m, const Vec& inv_pos) {
  // Each row gives one view coordinate: the dot product of a world point with that axis, plus the
  // inverse position's component. This inverts the camera matrix only while its axes are
  // orthonormal.
  return {{Vec4(m.x, inv_pos.x), Vec4(m.y, inv_pos.y), Vec4(m.z, inv_pos.z)}};
}

void SetEyes(MatrixDPos (&eyes)[2], const MatrixDPos& m, float e) {
  const VecD offset = VecD(m.x) * double(e);
  eyes[0] = MatrixDPos(m, m.pos - offset);
  eyes[1] = MatrixDPos(m, m.pos + offset);
}

// Adds jitter times clip w to clip x and y, so the divide by w leaves a constant shift. With clip
// x = 2, w = 4 and jitter 0.01, x becomes 2.04 and the result 0.51 instead of 0.5.
Matrix4 Jittered(Matrix4 m, const Vec2& jitter) {
  for (Vec4* row : {&m.x, &m.y, &m.z, &m.w}) {
    row->x += jitter.x * row->w;
    row->y += jitter.y * row->w;
  }
  return m;
}

}  // namespace

void SetCamMatrix(const MatrixDPos& matrix, const MatrixDPos& prev) {
  CamMatrix = matrix;
  CamMatrixInvPos = CamMatrix.inversePos();
  SetConstant("CamMatrix", Rows(CamMatrix));
  // CamMatrix must already be the new one here, as the focus and the fader are both expressed
  // through it.
  const Vec focus = DivNormalized(CameraHooks.view.grass_focus, CamMatrix);
  SetConstant("GrassFocus", &focus.x, 3);
  SetConstant("Fader", MulToRows(CamMatrix, CameraHooks.view.fader));
  CamMatrixPrev = prev;
  CamMatrixPrevInvPos = CamMatrixPrev.inversePos();
  SetConstant("CamMatrixPrev", Rows(CamMatrixPrev));
}

void ActiveCamChanged() {
  CamDepthOffset = Dot(ActiveCam.matrix.pos, VecD(ActiveCam.matrix.z));
  const float e = CameraHooks.view.eye_offset;
  SetEyes(EyeMatrix[0], ActiveCam.matrix, e);
  // The previous eyes use the current eye offset too, so a change of offset doesn't show as eye
  // movement.
  SetEyes(EyeMatrix[1], ActiveCam.matrix_prev, e);
  SetCamMatrix(ActiveCam.matrix, ActiveCam.matrix_prev);
  // Reads CamMatrix, so it must follow SetCamMatrix; the renderer's refresh comes last and finds
  // all of this updated.
  Frustum.set();
  if (CameraHooks.refresh_constants) CameraHooks.refresh_constants();
}

void SetViewMatrices() {
  ObjMatrix.identity();
  if (CameraHooks.set_object_matrix_count) CameraHooks.set_object_matrix_count(1);
  SetConstant("ViewMatrix", ViewRows(CamMatrix, CamMatrixInvPos));
  SetConstant("ViewMatrixPrev", ViewRows(CamMatrixPrev, CamMatrixPrevInvPos));
}

void SetProjMatrices() {
  const ViewValues& view = CameraHooks.view;
  if (view.jitter && view.render_mode != 9) {
    // Both frames take the same offset, so it cancels when their screen positions are subtracted.
    SetConstant("ProjMatrix", Jittered(ProjMatrix, view.jitter_offset));
    SetConstant("ProjMatrixPrev", Jittered(view.proj_prev, view.jitter_offset));
    return;
  }
  SetConstant("ProjMatrix", ProjMatrix);
  SetConstant("ProjMatrixPrev", view.proj_prev);
}

}  // namespace OV
