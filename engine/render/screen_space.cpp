// Map: conversions | aspect and screen updates | viewport set, fov, apply |
//      the "Viewport" and "Coords" values
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/geometry/camera.h"
#include "engine/geometry/frustum.h"
#include "engine/input/virtual_reality.h"
#include "engine/render/display.h"
#include "engine/render/main_shader.h"

namespace OV {

DisplayClass D;

namespace {

int32_t Nearest(float v) { return int32_t(std::lround(v)); }  // halves away from zero
// An empty size counts as square, so later code can divide by the result.
float Aspect(const VecI2& size) { return size.x > 0 && size.y > 0 ? float(size.x) / float(size.y) : 1.0f; }
constexpr float MinAngle = 1.0f / 32768;  // 2^-15
// Just under pi: half of it is 1.5707811, below pi/2 (about 1.5707963), so the tangent of a half
// angle stays finite and positive.
constexpr float MaxAngle = 3.1415622f;

// One unit in the last place nearer zero: the last window point then maps
// strictly inside the screen.
float TowardZero(float v) { return std::nextafter(v, 0.0f); }

}  // namespace

// --- Conversions ---

Vec2 DisplayClass::pixelToScreen(const Vec2& p) const {
  // Screen space has its origin at the centre with y up; pixels start at the top left with y down.
  // With half extents 1.6 and 1 and 1600x1000 pixels, pixelSize is 0.002, so pixel (800, 250)
  // becomes (0, 0.5).
  return {p.x * pixelSize.x - halfX(), halfY() - p.y * pixelSize.y};
}
Rect DisplayClass::pixelToScreen(const RectI& r) const {
  // The y flip swaps the edges: the pixel bottom, max.y, gives the screen rectangle's min.y.
  return Rect(r.min.x * pixelSize.x - halfX(), halfY() - r.max.y * pixelSize.y, r.max.x * pixelSize.x - halfX(),
              halfY() - r.min.y * pixelSize.y);
}
Vec2 DisplayClass::pixelToScreenSize(float size) const { return {size * pixelSize.x, size * pixelSize.y}; }
Vec2 DisplayClass::pixelToScreenSize(const VecI2& size) const {
  return {size.x * pixelSize.x, size.y * pixelSize.y};
}
VecI2 DisplayClass::screenToRenderPixelI(const Vec2& s) const {
  return {Nearest((s.x + halfX()) * pixelsPerUnit.x), Nearest((halfY() - s.y) * pixelsPerUnit.y)};
}
VecI2 DisplayClass::screenToPixelPos(const Vec2& s) const {
  return {Nearest((s.x + halfX()) / pixelSize.x), Nearest((halfY() - s.y) / pixelSize.y)};
}
RectI DisplayClass::screenToPixelI(const Rect& r, const VecI2& size) const {
  // Scales by the given size instead of the display's own pixels, so viewRect can convert for the
  // current target.
  auto px = [&](float x) { return Nearest((x + halfX()) * size.x / screenSize.x); };
  auto py = [&](float y) { return Nearest((halfY() - y) * size.y / screenSize.y); };
  return RectI(px(r.min.x), py(r.max.y), px(r.max.x), py(r.min.y));
}
Rect DisplayClass::screenToUV(const Rect& r) const {
  return Rect((r.min.x + halfX()) / screenSize.x, (halfY() - r.max.y) / screenSize.y,
              (r.max.x + halfX()) / screenSize.x, (halfY() - r.min.y) / screenSize.y);
}
Vec2 DisplayClass::pixelToScreen(const VecI2& p) const {
  // windowScale.y is negative, which does the flip here; windowOffset is the screen position of
  // window point (0, 0).
  return {p.x * windowScale.x + windowOffset.x, p.y * windowScale.y + windowOffset.y};
}
VecI2 DisplayClass::screenToPixelI(const Vec2& s) const {
  return {Nearest((s.x - windowOffset.x) / windowScale.x), Nearest((s.y - windowOffset.y) / windowScale.y)};
}
RectI DisplayClass::screenToWindowPixelI(const Rect& r) const {
  VecI2 top_left = screenToPixelI(Vec2(r.min.x, r.max.y)), bottom_right = screenToPixelI(Vec2(r.max.x, r.min.y));
  return RectI(top_left, bottom_right);
}
void DisplayClass::alignScreenXToPixel(float& x) const {
  // Rounds to whole pixels from the left edge and back, so x lands on a pixel boundary, not a
  // pixel centre.
  x = pixelSize.x * Nearest((x + halfX()) * pixelsPerUnit.x) - halfX();
}
void DisplayClass::alignScreenYToPixel(float& y) const {
  y = halfY() - pixelSize.y * Nearest((halfY() - y) * pixelsPerUnit.y);
}
Vec2 DisplayClass::screenAlignedToPixel(const Vec2& s) const {
  Vec2 a = s;
  alignScreenToPixel(a);
  return a;
}
Vec2 DisplayClass::screenAlignToPixelOffset(const Vec2& s) const {
  Vec2 a = screenAlignedToPixel(s);
  return {a.x - s.x, a.y - s.y};
}
void DisplayClass::alignScreenToPixel(Vec2& s) const {
  alignScreenXToPixel(s.x);
  alignScreenYToPixel(s.y);
}
void DisplayClass::alignScreenToPixel(Rect& r) const {
  Vec2 corner(r.min.x, r.max.y);
  // Only the top-left corner is snapped and the whole rectangle moves with it. The size is kept,
  // so the other edges meet pixel boundaries only when the size is a whole number of pixels.
  Vec2 d = screenAlignToPixelOffset(corner);
  r.min += d;
  r.max += d;
}

// --- Aspect and screen updates ---

void DisplayClass::aspectRatioUpdate(bool force, bool quiet) {
  const float monitor_aspect = Aspect(monitorSize);
  const float aspect = aspectOverride > MinAngle ? aspectOverride : monitor_aspect;
  // This test sees only the aspect, so a change of resolution, full screen or VR state needs
  // force.
  if (!force && aspect == screenAspect) return;
  screenAspect = aspect;
  // The aspect is already stored here, so once the device is ready a call with the same aspect
  // needs force to pass the test above.
  if (!deviceReady) return;
  const bool vr_active = VR.active(), vr_on = vr_active && vrResolution;
  const float res_aspect = Aspect(resolution), vr_aspect = Aspect(VR.resolution);
  // Without an override the screen and monitor aspects cancel and a window keeps its own aspect.
  // With an override of 4:3 on a 16:9 monitor, a 16:9 window counts as 4:3.
  const float drawn = fullScreen ? screenAspect : res_aspect * screenAspect / monitor_aspect;
  const Vec2 old_half = screenRect.max;
  aspectRatio = vr_on ? vr_aspect : drawn;
  if (MainShader.AspectRatio) MainShader.AspectRatio->set(aspectRatio);
  // The fixed side gets half extent 1 before screenScale. In mode 2 that is the shorter side:
  // aspect 0.5 gives (1, 2), aspect 2 gives (2, 1).
  const bool fix_width = aspectMode == 1 || (aspectMode == 2 && aspectRatio < 1);
  screenExtent = fix_width ? Vec2(1, 1 / aspectRatio) : Vec2(aspectRatio, 1);
  // The width of a pixel relative to its height, used by viewportFov. A 4:3 full-screen resolution
  // shown at 16:9 gives 1.333.
  pixelAspect = vr_on ? 1 : screenAspect / (fullScreen ? res_aspect : monitor_aspect);
  // Stretches the window mapping where the window and the headset differ in aspect. At the
  // headset's resolution, a drawn aspect of 1.8 against 1.2 gives (1.5, 1), so window points reach
  // past the screen's sides.
  if (vr_on)
    vrScale = drawn > vr_aspect ? Vec2(drawn / vr_aspect, 1) : Vec2(1, vr_aspect / drawn);
  else if (vr_active && drawn <= vr_aspect)
    vrScale = Vec2(vr_aspect / drawn, vr_aspect / drawn);
  else
    vrScale = Vec2(1, 1);
  // Reads the extent, pixelAspect and vrScale set above, so it must follow them.
  screenUpdate();
  if (quiet || !(old_half.x > 0 && old_half.y > 0)) return;
  if (guiScreenChanged) guiScreenChanged(old_half.x, old_half.y);
  if (screenChanged) screenChanged(old_half.x, old_half.y);
}

void DisplayClass::screenUpdate() {
  // A larger screenScale shrinks the extents: 2 halves them, so the same screen length covers
  // twice as many pixels.
  const Vec2 half(screenExtent.x / screenScale, screenExtent.y / screenScale);
  screenRect = Rect(-half, half);
  screenSize = Vec2(2 * half.x, 2 * half.y);
  // A drawable of no pixels yet counts as one, so the sizes stay finite.
  const bool vr_active = VR.active();
  const VecI2 res = vr_active && vrResolution ? VR.resolution : resolution;
  const Vec2 pixels(float(res.x > 0 ? res.x : 1), float(res.y > 0 ? res.y : 1));
  pixelSize = Vec2(screenSize.x / pixels.x, screenSize.y / pixels.y);
  halfPixelSize = Vec2(pixelSize.x / 2, pixelSize.y / 2);
  pixelsPerUnit = Vec2(pixels.x / screenSize.x, pixels.y / screenSize.y);

  // Counts the steps between the first and last window point: 1920 pixels at backing scale 2 are
  // 960 points, hence 959 steps. The minimum of 2 points keeps the divisor above zero.
  auto window = [&](int32_t res) {
    int32_t w = int32_t(res / backingScale + 0.5f);
    return float((w > 2 ? w : 2) - 1);
  };
  windowScale = Vec2(TowardZero(screenSize.x / window(resolution.x)), TowardZero(-screenSize.y / window(resolution.y)));
  windowOffset = Vec2(-half.x, half.y);
  if (vr_active) {
    windowScale = Vec2(windowScale.x * vrScale.x, windowScale.y * vrScale.y);
    windowOffset = Vec2(windowOffset.x * vrScale.x, windowOffset.y * vrScale.y);
  }
  uiRect = screenRect;
  state.screenHalf = half;

  // Both are saved before the reset below. A full viewport is rebuilt from the target's size;
  // another keeps its screen rectangle and gets new pixels from it.
  const bool was_full = viewport.full;
  const Rect previous = viewportScreenRect;
  // An inverted rectangle differs from the converted one, so viewRect does not return early and
  // skip the update.
  viewport.rect = RectI(0, 0, -1, -1);
  viewportScreenRect = Rect(0, 0, -1, -1);
  if (was_full && renderTarget.x > 0 && renderTarget.y > 0) {
    viewportSet(RectI(0, 0, renderTarget.x, renderTarget.y));
    viewportFov();
    viewportApply();
    return;
  }
  viewRect(previous);
}

// --- Viewport set, fov, apply ---

VecI2 DisplayClass::target() const { return renderTarget.x > 0 && renderTarget.y > 0 ? renderTarget : resolution; }

// Only stores the pixels; viewportFov and then viewportApply must follow. Each max is clamped
// against the clamped min, so a rectangle outside the target becomes empty, not inverted: x
// 120..150 on a target 100 wide becomes 100..100.
void DisplayClass::viewportSet(const RectI& rect) {
  const VecI2 t = target();
  RectI& r = viewport.rect;
  r = rect;
  r.min.x = std::clamp(r.min.x, 0, t.x);
  r.max.x = std::clamp(r.max.x, r.min.x, t.x);
  r.min.y = std::clamp(r.min.y, 0, t.y);
  r.max.y = std::clamp(r.max.y, r.min.y, t.y);
  viewport.full = r == RectI(0, 0, t.x, t.y);
}

void DisplayClass::viewportFov() {
  Viewport& v = viewport;
  const RectI& r = v.rect;
  const int32_t w = r.max.x - r.min.x, h = r.max.y - r.min.y;
  const float aspect = (squarePixels ? 1.0f : pixelAspect) * (h > 0 ? float(w) / float(h) : 1.0f);
  auto clamp = [](float& a) { a = std::clamp(a, MinAngle, MaxAngle); };
  // The mode tells which side is given, and the other follows by tangents, not angles: 90 degrees
  // in y (half tangent 1) at aspect 2 gives 2 * atan(2) in x, about 127 degrees.
  switch (v.fovMode) {
    case FOV_Y:
      clamp(v.fov.y);
      v.fov.x = 2 * std::atan(std::tan(v.fov.y / 2) * aspect);
      break;
    case FOV_X:
      clamp(v.fov.x);
      v.fov.y = 2 * std::atan(std::tan(v.fov.x / 2) / aspect);
      break;
    case FOV_XY:
      clamp(v.fov.x);
      clamp(v.fov.y);
      break;
    // Orthographic modes hold half extents instead of angles, so they scale directly and are not
    // clamped.
    case FOV_ORTHO_Y: v.fov.x = v.fov.y * aspect; break;
    case FOV_ORTHO_X: v.fov.y = v.fov.x / aspect; break;
    default: break;
  }
  // Relies on the perspective modes coming no later than FOV_XY in the enumeration. With the
  // extents in fovTan, the later scale formulas serve both kinds; the sines and cosines keep their
  // earlier values.
  if (v.fovMode > FOV_XY) {
    v.fovTan = v.fov;
    return;
  }
  v.fovSin = Vec2(std::sin(v.fov.x / 2), std::sin(v.fov.y / 2));
  v.fovCos = Vec2(std::cos(v.fov.x / 2), std::cos(v.fov.y / 2));
  v.fovTan = Vec2(v.fovSin.x / v.fovCos.x, v.fovSin.y / v.fovCos.y);
}

void DisplayClass::viewportApply() {
  // Copied first because viewportValues and coordsValue read the applied copy.
  viewportApplied = viewport;
  const Viewport& v = viewportApplied;
  const VecI2 t = target();
  if (lock.heldByCaller()) state.viewport(v.rect);  // else the frame sets it when it starts
  state.targetSize = t;

  float values[20];
  viewportValues(values, 0);
  if (MainShader.Viewport) MainShader.Viewport->set(values, int(sizeof(values)));

  // Reversed depth: the near plane maps to 1, the far plane to 0.
  Matrix4& m = ProjMatrix;
  if (v.fovMode <= FOV_XY) {
    // Depth is (z * (1 - e) + e * from) / z. With from 1 and range 101, e is 1.01, so z = 1 gives
    // 1 and z = 101 gives 0. The two distances must differ. Double precision preserves the small 1
    // - e when range is far larger than from.
    const double e = double(v.range) / (double(v.range) - double(v.from));
    m.x.x = 1 / v.fovTan.x;
    m.y.y = 1 / v.fovTan.y;
    m.z.w = 1;
    m.w.w = 0;
    m.z.z = float(1 - e);
    m.w.z = float(e * v.from);
  } else {
    m.x.x = 1 / v.fov.x;
    m.y.y = 1 / v.fov.y;
    m.z.w = 0;
    m.w.w = 1;
    // Depth is 1 - z / range, so the near plane lies at 0 whatever from holds; viewportNear below
    // agrees with this.
    m.z.z = -1 / v.range;
    m.w.z = 1;
  }
  // The camera reads the view through its view values.
  ViewValues& view = CameraHooks.view;
  view.fov_mode = v.fovMode;
  view.fov = v.fov;
  view.fov_sin = v.fovSin;
  view.fov_cos = v.fovCos;
  view.fov_tan = v.fovTan;
  view.from = v.from;
  view.range = v.range;
  view.stereo = stereo;
  SetProjMatrices();
  Frustum.set();

  viewportNear = v.fovMode > FOV_XY ? 0 : v.from;
  // Takes the side the mode treats as given, and y for FOV_XY. In orthographic modes it is a half
  // extent, not an angle.
  viewportFovAngle = v.fovMode == FOV_X || v.fovMode == FOV_ORTHO_X ? v.fov.x : v.fov.y;

  // The rectangle in screen space by the target's own pixel scale.
  auto to_screen = [&](int32_t x, int32_t y) {
    return Vec2(t.x > 0 ? x * screenSize.x / t.x - halfX() : -halfX(), t.y > 0 ? halfY() - y * screenSize.y / t.y : halfY());
  };
  const Vec2 top_left = to_screen(v.rect.min.x, v.rect.min.y), bottom_right = to_screen(v.rect.max.x, v.rect.max.y);
  viewportScreenRect = Rect(top_left.x, bottom_right.y, bottom_right.x, top_left.y);
  viewportCenter = Vec2((viewportScreenRect.min.x + viewportScreenRect.max.x) / 2,
                        (viewportScreenRect.min.y + viewportScreenRect.max.y) / 2);
  viewportLeft = Rect(viewportScreenRect.min.x, viewportScreenRect.min.y, viewportCenter.x, viewportScreenRect.max.y);
  viewportRight = Rect(viewportCenter.x, viewportScreenRect.min.y, viewportScreenRect.max.x, viewportScreenRect.max.y);

  // Tangents scaled by target size / (half extent x rectangle size).
  const float w = float(v.rect.max.x - v.rect.min.x), h = float(v.rect.max.y - v.rect.min.y);
  // The result turns a screen offset from the viewport's centre into a view tangent. With halfY 1,
  // tangent 1 and a viewport half the target's height, the scale is 2: the edge lies 0.5 from the
  // centre, and 0.5 * 2 gives back 1.
  auto scale = [&](const Vec2& tan) {
    return Vec2(w > 0 ? tan.x * t.x / (halfX() * w) : 0, h > 0 ? tan.y * t.y / (halfY() * h) : 0);
  };
  viewScale = scale(v.fovTan);
  // Stereo in VR: one eye's field as the headset reports it.
  const Vec2 eye = VR.eye_fov_tan;
  viewScaleEye = stereo && VR.active() && eye.x > 0 && eye.y > 0 ? scale(eye) : viewScale;
  // A value other than 0 or 1 selects the ordinary mapping, so an eye's mapping has to be set
  // after this call.
  setCoords(2);

  setAmbientRangeScaledParam();
  // Comes last, so the listener finds the matrices, rectangles and shader values already updated.
  if (sceneViewChanged) sceneViewChanged(*this);
}

void DisplayClass::viewRect(const Rect& screen) {
  const RectI r = screenToPixelI(screen, target());
  // Compares pixels only; a change of field of view or range alone does not get past this line.
  if (r == viewport.rect) return;
  viewportSet(r);
  viewportFov();
  viewportApply();
}

// --- The "Viewport" and "Coords" values ---

void DisplayClass::viewportValues(float out[20], float eye) const {
  const Viewport& v = viewportApplied;
  const VecI2 t = target();
  const Vec2 ts(float(t.x > 0 ? t.x : 1), float(t.y > 0 ? t.y : 1));
  const RectI& r = v.rect;
  const Vec2 size((r.max.x - r.min.x) / ts.x, (r.max.y - r.min.y) / ts.y);
  const Vec2 centre((r.min.x + r.max.x) / 2.0f / ts.x, (r.min.y + r.max.y) / 2.0f / ts.y);
  const Vec2 m(size.x > 0 ? r.min.x / ts.x / size.x : 0, size.y > 0 ? r.min.y / ts.y / size.y : 0);
  const Vec2 T = v.fovTan;
  const float sx = size.x > 0 ? 2 * T.x / size.x : 0, sy = size.y > 0 ? -2 * T.y / size.y : 0;
  // Values 8..11 turn a viewport UV into a view tangent, 12..15 do the same for a UV of the whole
  // target, and 16..19 turn clip x and y into a target UV. With T.x 1 and the viewport on the
  // target's right half, m.x is 1, sx is 4 and value 14 is -3: u 0.5 gives -1 and u 1 gives 1.
  const float values[20] = {v.from,   v.range,  centre.x, centre.y,
                            size.x,   size.y,   T.x,      T.y,
                            2 * T.x,  -2 * T.y, -T.x,     T.y,
                            sx,       sy,       2 * T.x * (-0.5f - m.x), -2 * T.y * (-0.5f - m.y),
                            0.5f * size.x, -0.5f * size.y, centre.x, centre.y};
  for (int i = 0; i < 20; i++) out[i] = values[i];
  // Zero leaves the view centred, and opposite signs move it opposite ways. Both x offsets take
  // the same shift so the two UV mappings still agree.
  const float shift = 0.25f * eye * sx;
  out[10] -= shift;
  out[14] -= shift;
  // The renderer's temporal jitter moves the projection by "TemporalOffset" pixels.
  if (CameraHooks.view.jitter && CameraHooks.view.render_mode != 9)
    if (const ShaderParam* jitter = FindShaderParam("TemporalOffset"); jitter && jitter->data) {
      Vec2 o;
      std::memcpy(&o, jitter->data, sizeof o);
      out[10] -= o.x * sx;
      out[11] -= o.y * sy;
      out[14] -= o.x * sx;
      out[15] -= o.y * sy;
    }
}

Vec4 DisplayClass::coordsValue() const {
  const Viewport& v = viewportApplied;
  if (v.full) return Vec4(1 / halfX(), 1 / halfY(), 0, 0);
  const VecI2 t = target();
  const RectI& r = v.rect;
  const float w = float(r.max.x - r.min.x), h = float(r.max.y - r.min.y);
  if (w <= 0 || h <= 0) return Vec4(1 / halfX(), 1 / halfY(), 0, 0);
  // Maps the viewport's part of the screen to -1..1. With halfX 1, a target 200 wide and a
  // viewport at x 100..200, the scale is 2 and the offset -1: screen x 0 gives -1 and 1 gives 1.
  return Vec4((t.x / halfX()) / w, (t.y / halfY()) / h, -(r.min.x + r.max.x - t.x) / w, (r.min.y + r.max.y - t.y) / h);
}

void DisplayClass::setCoords(int eye) {
  if (!MainShader.Coords) return;
  if (eye == 0 || eye == 1) {
    // The x scale is twice the full-screen one and the offset comes from the headset; the test
    // above keeps the index within the two eyes.
    MainShader.Coords->set(Vec4(2 / halfX(), 1 / halfY(), VR.eye_offset[eye], 0));
    return;
  }
  MainShader.Coords->set(coordsValue());
}

}  // namespace OV
