// Rectangles in 2D through the batch, vertices of type 1 (position only):
// filled as a strip, outlined as a closed line strip half a pixel inside its
// edges (so the line's pixels fall inside the rectangle), and a frame outside
// it as eight triangles over the shared rectangle-frame indices.
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vec4.h"
#include "engine/render/display.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

namespace {

void Shape(const Rect& r, bool fill) {
  if (fill) {
    VI.setType(1, VI_STRIP);
    if (auto* v = static_cast<Vec2*>(VI.addVtx(4))) {
      v[0] = {r.min.x, r.max.y};
      v[1] = {r.max.x, r.max.y};
      v[2] = {r.min.x, r.min.y};
      v[3] = {r.max.x, r.min.y};
    }
  } else {
    const Vec2 o = D.halfPixelSize;
    VI.setType(1, VI_STRIP | VI_LINE);
    if (auto* v = static_cast<Vec2*>(VI.addVtx(5))) {
      v[0] = {r.min.x + o.x, r.min.y + o.y};
      v[1] = {r.min.x + o.x, r.max.y - o.y};
      v[2] = {r.max.x - o.x, r.max.y - o.y};
      v[3] = {r.max.x - o.x, r.min.y + o.y};
      v[4] = v[0];
    }
  }
  VI.end();
}

}  // namespace

void Rect::draw(const Color& color, bool fill) const {
  VI.color(color);
  Shape(*this, fill);
}

void Rect::draw(const Vec4& color, bool fill) const {
  VI.color(color);
  Shape(*this, fill);
}

void Rect::drawBorder(const Color& color, float width) const {
  VI.color(color);
  VI.setType(1, 0);
  if (auto* v = static_cast<Vec2*>(VI.addVtx(8))) {
    v[0] = {min.x - width, min.y - width};
    v[1] = {min.x - width, max.y + width};
    v[2] = {max.x + width, max.y + width};
    v[3] = {max.x + width, min.y - width};
    v[4] = {min.x, min.y};
    v[5] = {min.x, max.y};
    v[6] = {max.x, max.y};
    v[7] = {max.x, min.y};
  }
  VI.flushIndexed(IndBufRectBorder, 24);
  VI.clear();
}

}  // namespace OV
