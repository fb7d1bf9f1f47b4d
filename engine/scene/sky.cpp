// Map: settings | colours and the hand-over | create, restore, del | the view
#include "engine/scene/sky.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/geometry/shapes.h"
#include "engine/math/srgb.h"
#include "engine/mesh/mesh_base.h"
#include "engine/misc/atomic.h"
#include "engine/render/main_shader.h"
#include "engine/render/shader_param.h"

namespace OV {

SkyFileState SkyState;  // first: the sky's destructor still finds it
SkyClass Sky;

namespace {
constexpr float Tiny = 1.0f / 8388608;  // 2^-23, the smallest exponent handed to the shader

void Set(ShaderParam* p, float v) {
  if (p) p->set(v);
}
}  // namespace

// --- Settings ---

bool SkySettings::atmosphereAllowed() const { return AtomicLoad(atmosphereReady) & 1; }

void SkySettings::swap(SkySettings& o) {
  std::swap(atmospheric, o.atmospheric);
  std::swap(flagB, o.flagB);
  std::swap(atmosphereReady, o.atmosphereReady);
  std::swap(frac, o.frac);
  std::swap(redShift, o.redShift);
  std::swap(dnsExp, o.dnsExp);
  std::swap(horExp, o.horExp);
  std::swap(boxBlend, o.boxBlend);
  std::swap(horColor, o.horColor);
  std::swap(skyColor, o.skyColor);
  std::swap(orn, o.orn);
  for (int i = 0; i < 3; i++) std::swap(image[i], o.image[i]);
}

// --- Colours and the hand-over ---

Vec SkyRedShiftFactor(float x) {
  const float a = 1 - x * x, b = std::sqrt(std::max(1 - x, 0.0f));
  return Vec(1, a + (b - a) * x, 1 - x);
}

Vec4 SkyShiftedColor(const Vec4& linear, float redShift) {
  if (redShift == 0) return linear;
  const Vec f = SkyRedShiftFactor(redShift);
  const Vec4 c = LinearToSRGB(linear);
  return SRGBToLinear(Vec4(c.x * f.x, c.y * f.y, c.z * f.z, c.w));
}

void SkyClass::setHorColor() {
  if (MainShader.SkyHorCol) MainShader.SkyHorCol->set(SkyShiftedColor(horColor, redShift));
}

void SkyClass::setSkyColor() {
  if (MainShader.SkySkyCol) MainShader.SkySkyCol->set(SkyShiftedColor(skyColor, redShift));
}

static void SetExponents(const SkySettings& s) {
  Set(MainShader.SkyHorExp, std::max(s.horExp, Tiny));
  Set(MainShader.SkyDnsExp, std::max(s.dnsExp, Tiny));
  const float a = s.dnsExp == 1 ? 0 : 1 / (1 - s.dnsExp);
  if (MainShader.SkyDnsMulAdd) MainShader.SkyDnsMulAdd->set(Vec2(-a, a));
}

static void SetBoxAndOrientation(const SkySettings& s) {
  Set(MainShader.SkyBoxBlend, s.boxBlend);
  if (MainShader.SkyOrn) MainShader.SkyOrn->set(s.orn);
}

void SkyClass::swapSaved() {
  swap(SkyState.saved);
  setHorColor();
  setSkyColor();
  SetExponents(*this);
  SetBoxAndOrientation(*this);
}

// --- Create, restore, del ---

SkyClass::SkyClass() { ImageCache(); }  // made first, so it outlives the references
SkyFileState::SkyFileState() { ImageCache(); }

bool SkyBallBase(MeshBase& out) {
  out.createIcoBall(Ball(1, Vec(0, 0, 0)), 0, 3);
  out.reverse();  // seen from inside
  out.optimize();
  return out.vtxs > 0;
}

void SkyClass::create() {
  setHorColor();
  setSkyColor();
  SetBoxAndOrientation(*this);
  horExp = std::max(horExp, 0.0f);
  dnsExp = std::clamp(dnsExp, 0.0f, 1.0f);
  SetExponents(*this);
  MeshBase ball;
  if (SkyBallBase(ball)) mesh.create(ball);
}

void SkyClass::restore() {
  if (SkyState.isSaved) {
    swapSaved();
    SkyState.isSaved = 0;
  }
  SkyState.pending = 0;
  for (ImagePtr& i : SkyState.saved.image) i.clear();
  SkyState.passValue = 0;
  SkyState.passByte = 0;
}

void SkyClass::del() {
  restore();
  for (Image& i : SkyState.images) i.del();
  mesh.del();
  for (ImagePtr& i : image) i.clear();
}

// --- The view ---

// The gradient covers frac of the ball drawn at the view's range: the shader
// takes the height over the range to 0..1 across that part.
void SkyClass::viewChanged(float viewRange) {
  if (!MainShader.SkyFracMulAdd) return;
  const float f = std::max(frac, Tiny);
  const float mul = viewRange > 0 ? 1 / (f * viewRange) : 0;
  MainShader.SkyFracMulAdd->set(Vec2(mul, 0));
}

}  // namespace OV
