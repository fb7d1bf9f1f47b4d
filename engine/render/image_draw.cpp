// Image drawing in 2D: whole, in part, turned, tiled, as a border band, faded
// at its ends, and the GUI shadow patch. Each is a fixed batch of type 3
// (position, texture coordinates) or 4 (and a colour) on the batcher; the
// top edge of a rectangle gets v = 0.
//
// Map: shared steps | whole and part | tile and border | fade | GUI shadow
#include "engine/render/image_draw.h"

#include <algorithm>

#include "engine/image/image.h"
#include "engine/math/color_ops.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

// While this is null, the GUI shadow calls draw nothing.
const Image* GuiShadowImage = nullptr;

namespace {

// The fraction of the texture the image holds.
Vec2 UVScale(const Image& image) { return image.partial ? Vec2(image.partialUV.x, image.partialUV.y) : Vec2(1, 1); }

// TL, TR, BL, BR of r as a strip with these texture coordinates.
void Strip(const Rect& r, const Vec2& tl, const Vec2& tr, const Vec2& bl, const Vec2& br) {
  // When no vertex space is returned the quad is left out, but the batch is still ended.
  if (auto* v = static_cast<Vtx2DTex*>(VI.addVtx(4))) {
    v[0] = {{r.min.x, r.max.y}, tl};
    v[1] = {{r.max.x, r.max.y}, tr};
    v[2] = {{r.min.x, r.min.y}, bl};
    v[3] = {{r.max.x, r.min.y}, br};
  }
  VI.end();
}

// Colours are not set here: a caller passing the tinted flags sets them on the batcher first.
void Whole(const Image& image, const Rect& r, uint8_t flags) {
  const Vec2 s = UVScale(image);
  VI.image(&image);
  VI.setType(3, flags);
  Strip(r, {0, 0}, {s.x, 0}, {0, s.y}, {s.x, s.y});
}

// t is given in fractions of the image, not of the texture: if the image fills half the texture's
// width, t.max.x = 0.5 samples at u = 0.25.
void Part(const Image& image, const Rect& r, const Rect& t, uint8_t flags) {
  const Vec2 s = UVScale(image);
  VI.image(&image);
  VI.setType(3, flags);
  Strip(r, {t.min.x * s.x, t.min.y * s.y}, {t.max.x * s.x, t.min.y * s.y}, {t.min.x * s.x, t.max.y * s.y},
        {t.max.x * s.x, t.max.y * s.y});
}

constexpr uint8_t StripTinted = VI_STRIP | VI_SP_COL;  // 10

}  // namespace

// --- Whole and part ---

void Image::draw(const Rect& rect) const { Whole(*this, rect, VI_STRIP); }
void Image::draw(const Color& color, const Color& colorAdd, const Rect& rect) const {
  VI.color(color);
  VI.colorAdd(colorAdd);
  Whole(*this, rect, StripTinted);
}
void Image::draw(const Vec4& color, const Vec4& colorAdd, const Rect& rect) const {
  VI.color(color);
  VI.colorAdd(colorAdd);
  Whole(*this, rect, StripTinted);
}

void Image::drawVertical(const Color& color, const Color& colorAdd, const Rect& rect) const {
  const Vec2 s = UVScale(*this);
  VI.color(color);
  VI.colorAdd(colorAdd);
  VI.image(this);
  VI.setType(3, StripTinted);
  // u runs up from the bottom edge, v right from the left edge.
  Strip(rect, {s.y, 0}, {s.y, s.x}, {0, 0}, {0, s.x});
}

void Image::drawPart(const Rect& screen, const Rect& tex) const { Part(*this, screen, tex, VI_STRIP); }
void Image::drawPart(const Color& color, const Color& colorAdd, const Rect& screen, const Rect& tex) const {
  VI.color(color);
  VI.colorAdd(colorAdd);
  Part(*this, screen, tex, StripTinted);
}
void Image::drawPart(const Vec4& color, const Vec4& colorAdd, const Rect& screen, const Rect& tex) const {
  VI.color(color);
  VI.colorAdd(colorAdd);
  Part(*this, screen, tex, StripTinted);
}

// --- Tile and border ---

void Image::drawTile(const Color& color, const Color& colorAdd, const Rect& rect, float scale) const {
  VI.color(color);
  VI.colorAdd(colorAdd);
  VI.image(this);
  // The coordinates below run past 1, so the texture has to repeat.
  VI.samplerWrap();
  VI.setType(3, StripTinted);
  const float a = (rect.max.x - rect.min.x) * scale;
  // The factor w/h keeps the tiles in proportion. For a 2 by 1 rectangle, scale 3 and a 200x100
  // image, a = 6 and b = 6, so each tile is 1/3 wide and 1/6 high.
  const float b = (rect.max.y - rect.min.y) * scale * float(w()) / float(h());
  Strip(rect, {0, 0}, {a, 0}, {0, b}, {a, b});
}

void Image::drawBorder(const Color& color, const Color& colorAdd, const Rect& rect, bool strip, float width,
                       float uScale, float uOffset) const {
  const float m = float(w()) / float(h());
  // Texture repeats along a horizontal and a vertical side, one repeat being m * width long. A
  // 200x100 image with width 0.1 repeats every 0.2, so a side of length 1 has o = 5.
  const float o = (rect.max.x - rect.min.x) / (m * width), r = (rect.max.y - rect.min.y) / (m * width);
  const float ry = UVScale(*this).y;
  const Vec2 tl{rect.min.x, rect.max.y}, tr{rect.max.x, rect.max.y}, br{rect.max.x, rect.min.y},
      bl{rect.min.x, rect.min.y};
  const Vec2 otl{tl.x - width, tl.y + width}, otr{tr.x + width, tr.y + width}, obr{br.x + width, br.y - width},
      obl{bl.x - width, bl.y - width};
  VI.color(color);
  VI.colorAdd(colorAdd);
  VI.image(this);
  VI.samplerWrapX();
  VI.setType(3, strip ? StripTinted : uint8_t(VI_SP_COL));
  if (auto* v = static_cast<Vtx2DTex*>(VI.addVtx(10))) {
    if (strip) {
      // Inner and outer corners alternate clockwise from the top left. The first pair comes again
      // at the end, since closing the band needs u = 2o + 2r where it began with 0.
      const Vtx2DTex s[10] = {{tl, {0, ry}},          {otl, {0, 0}},          {tr, {o, ry}},
                              {otr, {o, 0}},          {br, {o + r, ry}},      {obr, {o + r, 0}},
                              {bl, {2 * o + r, ry}},  {obl, {2 * o + r, 0}},  {tl, {2 * o + 2 * r, ry}},
                              {otl, {2 * o + 2 * r, 0}}};
      std::copy(s, s + 10, v);
    } else {
      const float e = 1 / m;  // the outer edge reaches this much further at each end
      // The bottom right corner appears twice because its two sides reach it with different u:
      // with o = 5 and r = 3 it is 2 on the right side and -2 on the bottom one. The other corners
      // share one value, which makes ten vertices.
      const Vtx2DTex s[10] = {{tl, {0, ry}},       {tr, {o, ry}},          {br, {o - r, ry}},
                              {bl, {r, ry}},       {otl, {-e, 0}},         {otr, {o + e, 0}},
                              {obr, {o - r - e, 0}}, {obl, {r + e, 0}},    {br, {r - o, ry}},
                              {obr, {r - o - e, 0}}};
      std::copy(s, s + 10, v);
    }
    // Applied last to all ten vertices, so scale and offset act alike in both layouts.
    if (uScale != 1 || uOffset != 0)
      for (int i = 0; i < 10; i++) v[i].tex.x = v[i].tex.x * uScale + uOffset;
  }
  if (strip)
    VI.end();
  else
    VI.flushIndexed(IndBufImageBorder, 24);
  VI.clear();
}

// --- Fade ---

void Image::drawFadeH(const Color& color, const Rect& rect, float x0, float x1, float x2, float x3) const {
  // The rectangle may be mirrored, while std::clamp needs its lower bound first.
  const float lo = std::min(rect.min.x, rect.max.x), hi = std::max(rect.min.x, rect.max.x);
  const float X0 = std::clamp(x0, lo, hi), X3 = std::clamp(x3, lo, hi);
  // The inner stops are held between the clamped outer ones, so x0 must not exceed x3. On a
  // rectangle from 0 to 1, stops -0.2, 0.1, 0.9, 1.3 become 0, 0.1, 0.9, 1.
  const float X1 = std::clamp(x1, X0, X3), X2 = std::clamp(x2, X0, X3);
  const float xs[4] = {X0, X1, X2, X3};
  const Vec2 s = UVScale(*this);
  // Keeps the colour and drops only alpha, so the fade does not darken towards black.
  const Color clear{color.r, color.g, color.b, 0};
  VI.image(this);
  VI.setType(4, 0);
  if (auto* v = static_cast<Vtx2DTexCol*>(VI.addVtx(16))) {
    for (int row = 0; row < 4; row++)
      for (int col = 0; col < 4; col++) {
        const float x = xs[col];
        // Rows 0 and 1 both lie on the top edge and rows 2 and 3 on the bottom one, so the outer
        // bands have no height and the fade shows only at the left and right ends.
        const bool top = row < 2, full = (row == 1 || row == 2) && (col == 1 || col == 2);
        // Measured on the whole rectangle, not between the stops, so moving x0 cuts the picture
        // instead of squeezing it. The rectangle needs a width other than 0.
        const float u = (x - rect.min.x) / (rect.max.x - rect.min.x);
        v[row * 4 + col] = {{x, top ? rect.max.y : rect.min.y}, {u * s.x, (top ? 0.0f : 1.0f) * s.y},
                            full ? color : clear};
      }
  }
  VI.flushIndexed(IndBufPatch, 54);
  VI.clear();
}

// --- GUI shadow ---

namespace {
// Draws a 3 by 3 patch in black whose outer cells lie outside r, size wide on each side.
void GuiShadow(uint8_t opacity, const Rect& r, float size, int32_t indices) {
  if (!GuiShadowImage) return;
  const Image& image = *GuiShadowImage;
  VI.color(Vec4(0, 0, 0, GuiShadowFactor(opacity * (1.0f / 255))));
  VI.colorAdd(Vec4(0, 0, 0, 0));
  VI.image(&image);
  VI.setType(3, VI_SP_COL);
  // For r from 0 to 1 and size 0.1 the columns are -0.1, 0, 1 and 1.1; ys runs from the top down
  // to match v.
  const float xs[4] = {r.min.x - size, r.min.x, r.max.x, r.max.x + size};
  const float ys[4] = {r.max.y + size, r.max.y, r.min.y, r.min.y - size};
  // Each cell takes a third of the image, so the corners keep their shape whatever the size of the
  // rectangle.
  static constexpr float Thirds[4] = {0, 0.33333334f, 0.6666666f, 1};
  const Vec2 s = UVScale(image);
  if (auto* v = static_cast<Vtx2DTex*>(VI.addVtx(16)))
    for (int row = 0; row < 4; row++)
      for (int col = 0; col < 4; col++) v[row * 4 + col] = {{xs[col], ys[row]}, {Thirds[col] * s.x, Thirds[row] * s.y}};
  VI.flushIndexed(IndBufPatch, indices);
  VI.clear();
}
}  // namespace

// 54 indices cover all nine cells at six each; 48 stop one cell short.
void DrawGuiShadow(uint8_t opacity, const Rect& rect, float size) { GuiShadow(opacity, rect, size, 48); }
void DrawGuiShadowEx(uint8_t opacity, const Rect& rect, float size) { GuiShadow(opacity, rect, size, 54); }

}  // namespace OV
