// The under-water pass: the colour seen from below over every eye's
// rectangle, at the opacity of how far the camera has gone under, for the
// ball or plane the camera is in; under a traced capture, its line and the
// dumps of the targets around it.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/file/log.h"
#include "engine/gpu/metal_device.h"
#include "engine/gpu/metal_diagnostics.h"
#include "engine/gpu/metal_dump.h"
#include "engine/gpu/metal_memory.h"
#include "engine/gpu/metal_pass.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param.h"
#include "engine/scene/water.h"

namespace OV {

namespace {

Vec Rgb(const ShaderParam* p) {
  Vec v(0, 0, 0);
  if (p && p->data && p->gpu_size >= 12) std::memcpy(&v, p->data, sizeof(v));
  return v;
}

int PutVec(char* out, size_t size, const char* name, const Vec& v) {
  return std::snprintf(out, size, " %s=(%.9f, %.9f, %.9f)", name, double(v.x), double(v.y), double(v.z));
}

void TraceUnder(const WaterClass& w, float step, const Vec2& density) {
  char line[640];
  int n = std::snprintf(line, sizeof(line), "WATER_UNDER frame=%" PRIu32 " step=%.9f density=(%.9f, %.9f)",
                        MetalFrameNumber(), double(step), double(density.x), double(density.y));
  const WaterMtrl& m = w.underMaterial ? *w.underMaterial() : static_cast<const WaterMtrl&>(w);
  const Vec values[5] = {m.colorUnderwater, Rgb(MainShader.AmbientColor), Rgb(MainShader.NightShadeColor),
                         w.underShape.pos, w.underShape.normal};
  const char* names[5] = {"color", "ambient", "night", "plane", "normal"};
  for (int i = 0; i < 5 && n > 0 && size_t(n) < sizeof(line); i++)
    n += PutVec(line + n, sizeof(line) - size_t(n), names[i], values[i]);
  LogLine(Str(line));
}

}  // namespace

void WaterClass::drawUnderwater() {
  bindShader();
  if (!sh.WaterOnly) return;  // no device
  Renderer.endPass();
  D.state.setBlend(BLEND_ALPHA_FADE_A);

  // The water the camera is in, else the water's own material.
  const WaterMtrl& m = underMaterial ? *underMaterial() : static_cast<const WaterMtrl&>(*this);
  m.set();
  sh.Material->set(&m.colorUnderwater, 12);  // the view from below replaces the surface colour
  lastSet = nullptr;                         // so the next set binds again

  const float step = underStep < 0 ? 0 : (underStep > 1 ? 1 : underStep);
  const Vec2 density = m.underDensityUsed();
  sh.UnderStep->set(step);
  sh.UnderDensity->set(density);

  Shader* tech;
  switch (underShape.type) {
    case WaterUnderShape::BALL:
      sh.BallPosRadius->set(underShape.pos, underShape.radius);
      tech = sh.UnderBall;
      break;
    case WaterUnderShape::PLANE:
      sh.PlanePos->set(underShape.pos);
      sh.PlaneNrm->set(underShape.normal);
      tech = sh.UnderPlane;
      break;
    default: return;
  }
  const bool traced = MetalSwitch.trace_water && MetalCaptureActive();
  if (traced) {
    MetalDumpImage(MetalBoundColor(0), "water-under-before");
    MetalDumpImage(MetalBoundDepth(), "water-under-depth");
    TraceUnder(*this, step, density);
  }
  for (Renderer.eye = Renderer.eyeCount - 1; Renderer.eye >= 0; Renderer.eye--) tech->drawUV(Renderer.eyeRect());
  if (traced) MetalDumpImage(MetalBoundColor(0), "water-under-after");
}

}  // namespace OV
