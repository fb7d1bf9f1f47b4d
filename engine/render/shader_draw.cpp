// Techniques drawn over the current render target through the batcher, and
// the main shader's two colour passes.
//
// Map: Shader drawing | MainShaderClass::drawColor, drawImageColors
#include <algorithm>
#include <utility>

#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

namespace {

// Sorts the corners on each axis, because Overlaps compares min against max and would reject a
// visible rectangle whose ends came in swapped.
RectI Ordered(const RectI& r) {
  return RectI(std::min(r.min.x, r.max.x), std::min(r.min.y, r.max.y), std::max(r.min.x, r.max.x),
               std::max(r.min.y, r.max.y));
}
// Edges count as overlap, so a rectangle that merely touches the viewport is still drawn.
bool Overlaps(const RectI& a, const RectI& b) {
  return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y;
}

// Pixel x, y of the viewport to clip space (y up).
struct PixelToClip {
  // The viewport in target pixels. With x from 0 to 800, pixel 200 gives 200 * 2 / 800 - 1 = -0.5;
  // with y from 0 to 600, pixel 150 gives 450 * 2 / 600 - 1 = 0.5, since y is measured from the
  // bottom edge.
  RectI v;
  float x(int px) const { return float(px - v.min.x) * 2 / float(v.max.x - v.min.x) - 1; }
  float y(int py) const { return float(v.max.y - py) * 2 / float(v.max.y - v.min.y) - 1; }
};

}  // namespace

// --- Shader drawing ---

void Shader::drawFullUV() {
  VI.shader(this);
  VI.setType(3, VI_STRIP);
  auto* v = static_cast<Vtx2DTex*>(VI.addVtx(3));
  if (v) {
    // The triangle reaches twice as far as the viewport, so its texture coordinates run to 2 and
    // pass 1 exactly at the right and bottom edges.
    Vec2 lt{0, 0}, rt{2, 0}, lb{0, 2};
    if (!D.viewport.full) {
      const RectI& r = D.viewport.rect;
      const VecI2 s = D.target();
      // The far corner is min + 2 * (max - min), which is 2 * max - min. For a viewport from 200
      // to 600 on an 800 wide target, u runs from 0.25 to 1.25 and is 0.75, or 600 / 800, at the
      // viewport's edge.
      const float left = float(r.min.x) / s.x, top = float(r.min.y) / s.y;
      const float right = float(2 * r.max.x - r.min.x) / s.x, bottom = float(2 * r.max.y - r.min.y) / s.y;
      lt = {left, top};
      rt = {right, top};
      lb = {left, bottom};
    }
    v[0] = {{-1, 1}, lt};
    v[1] = {{3, 1}, rt};
    v[2] = {{-1, -3}, lb};
  }
  VI.end();
}

void Shader::drawPixel(const RectI& rect) {
  const RectI r = Ordered(rect);
  const RectI& view = D.viewport.rect;
  // Returns before the batcher is touched, so no VI.end is owed.
  if (!Overlaps(r, view)) return;
  const PixelToClip c{view};
  VI.shader(this);
  VI.setType(1, VI_STRIP);
  if (auto* v = static_cast<Vec2*>(VI.addVtx(4))) {
    v[0] = {c.x(r.min.x), c.y(r.min.y)};
    v[1] = {c.x(r.max.x), c.y(r.min.y)};
    v[2] = {c.x(r.min.x), c.y(r.max.y)};
    v[3] = {c.x(r.max.x), c.y(r.max.y)};
  }
  VI.end();
}

void Shader::drawUVPixel(const RectI& rect) {
  const RectI r = Ordered(rect);
  const RectI& view = D.viewport.rect;
  if (!Overlaps(r, view)) return;
  const bool ordered = rect.min.x <= rect.max.x && rect.min.y <= rect.max.y;
  // One triangle gives the same mapping when the viewport is covered, but it cannot mirror, so a
  // swapped rectangle has to take the strip below.
  if (ordered && r.min.x <= view.min.x && r.min.y <= view.min.y && r.max.x >= view.max.x && r.max.y >= view.max.y) {
    drawFullUV();
    return;
  }
  const PixelToClip c{view};
  const VecI2 s = D.target();
  VI.shader(this);
  VI.setType(3, VI_STRIP);
  if (auto* v = static_cast<Vtx2DTex*>(VI.addVtx(4))) {
    // Coordinates are relative to the target, not the rectangle: pixel 200 of 800 gives u = 0.25
    // wherever the rectangle starts.
    const float u0 = float(r.min.x) / s.x, v0 = float(r.min.y) / s.y;
    const float u1 = float(r.max.x) / s.x, v1 = float(r.max.y) / s.y;
    // Positions follow the rectangle as given: a swapped axis mirrors the image.
    float left = c.x(r.min.x), right = c.x(r.max.x), top = c.y(r.min.y), bottom = c.y(r.max.y);
    if (rect.min.x > rect.max.x) std::swap(left, right);
    if (rect.min.y > rect.max.y) std::swap(top, bottom);
    v[0] = {{left, top}, {u0, v0}};
    v[1] = {{right, top}, {u1, v0}};
    v[2] = {{left, bottom}, {u0, v1}};
    v[3] = {{right, bottom}, {u1, v1}};
  }
  VI.end();
}

void Shader::drawUV(const Rect& screen) { drawUVPixel(D.screenToPixelI(screen, D.target())); }

void Shader::drawUV(const Rect* screen) {
  if (screen)
    drawUV(*screen);
  else
    drawFullUV();
}

void Shader::draw(const Rect* screen) {
  if (screen) {
    drawPixel(D.screenToPixelI(*screen, D.target()));
    return;
  }
  VI.shader(this);
  VI.setType(1, VI_STRIP);
  if (auto* v = static_cast<Vec2*>(VI.addVtx(3))) {
    v[0] = {-1, 1};
    v[1] = {3, 1};
    v[2] = {-1, -3};
  }
  VI.end();
}

// --- The main shader's colour passes ---

void MainShaderClass::drawColor(const Vec4& color, const Rect* rect) {
  // The colour is stored even when SetCol is null and nothing gets drawn.
  Color[0]->set(color);
  if (SetCol) SetCol->draw(rect);
}

void MainShaderClass::drawImageColors(const Image* image, const OV::Color& color, const OV::Color& colorAdd,
                                      const Rect* rect) {
  if (Img[0]) Img[0]->set(image);
  Color[0]->set(color);
  Color[1]->set(colorAdd);
  if (DrawC) DrawC->drawUV(rect);
}

}  // namespace OV
