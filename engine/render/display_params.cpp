// The display's post-processing and ambient values as the main shader's
// parameters.
#include <algorithm>

#include "engine/geometry/camera.h"
#include "engine/image/image.h"
#include "engine/math/angle.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"

namespace OV {

void DisplayClass::setContrastParam() {
  const float c = contrast;
  MainShader.Contrast->set(Vec(2 * c, -c, 0.5f / TanToSin(c)));
}

void DisplayClass::setAmbientColorParams() {
  const Vec& a = ambientColor;
  const float lit = std::clamp(1 - std::max({a.x, a.y, a.z}), 0.0f, 1.0f);
  MainShader.AmbientColor->set(a);
  MainShader.NightShadeColor->set(nightShadeColor);
  MainShader.AmbientNSColor->set(Vec(a.x + nightShadeColor.x * lit, a.y + nightShadeColor.y * lit,
                                     a.z + nightShadeColor.z * lit));
}

void DisplayClass::setAmbientRangeParam() {
  const float v = 1.4142135f / ambientRange;
  MainShader.AmbientRangeInvSqr2->set(v * v);
}

// The ambient range as a fraction of the viewport at view depth 1 (the stages
// divide by depth): at depth z the viewport spans 2 T z; orthographic views
// hold their half extents in T and span the same at every depth.
void DisplayClass::setAmbientRangeScaledParam() {
  const Vec2& T = viewportApplied.fovTan;
  MainShader.AmbientRangeScaled->set(Vec2(T.x > 0 ? 0.5f * ambientRange / T.x : 0, T.y > 0 ? 0.5f * ambientRange / T.y : 0));
}

void DisplayClass::setEnvImage(const Image* image) {
  environmentImage = image;
  if (MainShader.Env) MainShader.Env->set(image);
  if (image) MainShader.EnvMipMaps->set(float(image->mips - 1));
}

void DisplayClass::envMatrixUpdate() {
  Matrix3 m;
  static_cast<const Matrix3&>(CamMatrix).mul(envOrientation, m);
  if (MainShader.EnvMatrix) MainShader.EnvMatrix->set(m);
}

}  // namespace OV
