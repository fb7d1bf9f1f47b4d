// Drawing a panel over a rectangle, in order: the blurred backdrop (which takes
// the centre's place) or the shadow and the centre, then the bar, the border
// and the decorations; and measuring it: the area it covers, the room it
// leaves its content, the one-pixel border test, the panel image's factor.
//
// Map: colours of a draw | placing decorations | drawing | measuring
#include <algorithm>
#include <cmath>

#include "engine/gui/panel.h"
#include "engine/gui/panel_blur.h"
#include "engine/render/image_draw.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

namespace {

// --- Colours of a draw ---

uint8_t Mul(uint8_t a, uint8_t b) { return uint8_t((a * b + 128) / 255); }
Color Mul(const Color& x, const Color& y) { return {Mul(x.r, y.r), Mul(x.g, y.g), Mul(x.b, y.b), Mul(x.a, y.a)}; }

// The colours one draw uses, after the tint of slot 1.
struct Look {
  Color center, bar, border, decoration, blur;
  uint8_t shadowOpacity;
  bool blurred;
};

// Slot 0: any of the blur colour's four bytes asks for the backdrop.
Look OwnLook(const Panel& p) {
  return {p.centerColor,  p.barColor,      p.borderColor, p.decorationColor,
          p.blurColor,    p.shadowOpacity, p.blurColor.value() != 0};
}

// Slot 1: every colour times c; the tinted blur colour's r, g, b alone ask
// for the backdrop.
Look TintedLook(const Panel& p, const Color& c) {
  Color blur = Mul(p.blurColor, c);
  blur.a = 0;
  return {Mul(p.centerColor, c), Mul(p.barColor, c), Mul(p.borderColor, c), Mul(p.decorationColor, c), blur,
          Mul(c.a, p.shadowOpacity), blur.value() != 0};
}

// --- Placing decorations ---

bool Drawable(const ImagePtr& image) { return image && image->w() > 0 && image->h() > 0; }
float Aspect(const Image& image) { return float(image.w()) / float(image.h()); }  // iw / ih

enum Kind { TOP_BOTTOM, SIDE, CORNER };

struct Placed {
  const Image* image;
  Rect rect;  // x or y reversed where the image is mirrored or upside down
  Kind kind;
};

// The decoration images at rect, in drawing order, placed as they are drawn.
// A zero-size image is left out (its aspect would be inf or NaN).
int PlaceDecorations(const Panel& p, const Rect& rect, Placed (&out)[8]) {
  const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
  const float cx = (x0 + x1) / 2, width = x1 - x0;
  const bool keep = p.decorationMode == 0;
  int n = 0;

  // Top and bottom: along the edge, or centred at the image's proportions and
  // shrunk (to the side minimum scale at most) when wider than the rectangle.
  auto edge = [&](const ImagePtr& image, float height, float offset, float edge_y, bool below, bool flip) {
    if (!Drawable(image)) return;
    float w = width, h = height, o = offset;
    if (keep) {
      w = height * Aspect(*image);
      if (p.sideMinScale < 1 && std::fabs(w) > width) {
        float f = std::max(width / std::fabs(w), p.sideMinScale);
        w *= f, h *= f, o *= f;
      }
    }
    float from = edge_y + o, to = below ? from - h : from + h;
    Rect r(cx - w / 2, std::min(from, to), cx + w / 2, std::max(from, to));
    if (flip) std::swap(r.min.y, r.max.y);
    out[n++] = {image(), r, TOP_BOTTOM};
  };
  edge(p.topImage, p.topHeight, p.topOffset, y1, false, false);
  edge(p.bottomImage, p.bottomHeight, p.bottomOffset, y0, true, p.bottomImage == p.topImage);

  if (Drawable(p.sideImage)) {
    float w = p.sideWidth, lo = y0, hi = y1;
    if (keep) {
      float h = w / Aspect(*p.sideImage), cy = (y0 + y1) / 2 + p.sideOffset.y;
      lo = cy - h / 2, hi = cy + h / 2;
    }
    out[n++] = {p.sideImage(), Rect(x0 - p.sideOffset.x, lo, x0 - p.sideOffset.x - w, hi), SIDE};
    out[n++] = {p.sideImage(), Rect(x1 + p.sideOffset.x, lo, x1 + p.sideOffset.x + w, hi), SIDE};
  }

  if (Drawable(p.topCornerImage)) {
    float s = p.topCornerSize, w = s * Aspect(*p.topCornerImage);
    Vec2 o = p.topCornerOffset;
    out[n++] = {p.topCornerImage(), Rect(x0 - o.x, y1 + o.y, x0 - o.x - w, y1 + o.y + s), CORNER};
    out[n++] = {p.topCornerImage(), Rect(x1 + o.x, y1 + o.y, x1 + o.x + w, y1 + o.y + s), CORNER};
  }
  if (Drawable(p.bottomCornerImage)) {
    float s = p.bottomCornerSize, w = s * Aspect(*p.bottomCornerImage);
    Vec2 o = p.bottomCornerOffset;
    Rect left(x0 - o.x, y0 + o.y - s, x0 - o.x - w, y0 + o.y), right(x1 + o.x, y0 + o.y - s, x1 + o.x + w, y0 + o.y);
    if (p.bottomCornerImage == p.topCornerImage) std::swap(left.min.y, left.max.y), std::swap(right.min.y, right.max.y);
    out[n++] = {p.bottomCornerImage(), left, CORNER};
    out[n++] = {p.bottomCornerImage(), right, CORNER};
  }
  return n;
}

Rect Ordered(const Rect& r) {
  return {std::min(r.min.x, r.max.x), std::min(r.min.y, r.max.y), std::max(r.min.x, r.max.x),
          std::max(r.min.y, r.max.y)};
}

// --- Drawing ---

void DrawShadow(const Panel& p, uint8_t opacity, const Rect& rect) {
  if (!opacity) return;
  if (p.shadowShifted == 1) {
    Rect moved(rect.min.x + p.shadowOffset, rect.min.y - p.shadowOffset, rect.max.x + p.shadowOffset,
               rect.max.y - p.shadowOffset);
    DrawGuiShadowEx(opacity, moved, p.shadowSize);
    return;
  }
  DrawGuiShadow(opacity, rect, p.shadowSize);
}

void DrawCenter(const Panel& p, const Color& color, const Rect& rect) {
  if (!color.a) return;
  if (p.panelImage) {
    p.panelImage->draw(color, TRANSPARENT, rect);
    return;
  }
  if (p.centerImage) {
    if (p.centerStretch & 1) p.centerImage->draw(color, TRANSPARENT, rect);
    else p.centerImage->drawTile(color, TRANSPARENT, rect, p.centerScale);
    return;
  }
  rect.draw(color);
}

void DrawBar(const Panel& p, const Color& color, const Rect& rect) {
  if (!color.a || !(p.barSize > 0)) return;
  Rect strip(rect.min.x, rect.max.y - p.barSize, rect.max.x, rect.max.y);
  if (p.barImage) p.barImage->draw(color, TRANSPARENT, strip);
  else strip.draw(color);
}

void DrawBorder(const Panel& p, const Color& color, const Rect& rect) {
  if (!color.a) return;
  Rect area = rect;
  if (p.barSize > 0 && p.borderSize <= 0) area.max.y -= p.barSize;
  if (p.borderImage) {
    p.borderImage->drawBorder(color, TRANSPARENT, area, true, p.borderSize, 1, 0);
    return;
  }
  if (p.borderSize == 0) area.draw(color, false);
  else area.drawBorder(color, p.borderSize);
}

// The steps after the backdrop or the centre, shared by both slots.
void DrawSteps(const Panel& p, const Look& look, const Rect& rect) {
  if (look.blurred) {
    PanelBackdrop backdrop{look.blur, look.center, look.shadowOpacity};
    DrawBlurredBackdrop(p, backdrop, rect);
  } else {
    DrawShadow(p, look.shadowOpacity, rect);
    DrawCenter(p, look.center, rect);
  }
  DrawBar(p, look.bar, rect);
  DrawBorder(p, look.border, rect);
  if (look.decoration.a) p.drawDecorations(look.decoration, rect);
}

}  // namespace

void Panel::draw(const Rect& rect) const { DrawSteps(*this, OwnLook(*this), rect); }
void Panel::draw(const Color& color, const Rect& rect) const { DrawSteps(*this, TintedLook(*this, color), rect); }

// Shared by the backdrop step: the shadow as the unblurred draw places it.
void DrawPanelShadow(const Panel& p, uint8_t opacity, const Rect& rect) { DrawShadow(p, opacity, rect); }
void DrawPanelCenter(const Panel& p, const Color& color, const Rect& rect) { DrawCenter(p, color, rect); }

void Panel::drawDecorations(const Color& color, const Rect& rect) const {
  Placed placed[8];
  int n = PlaceDecorations(*this, rect, placed);
  for (int i = 0; i < n; i++) {
    const Placed& d = placed[i];
    if (d.kind == TOP_BOTTOM) drawTopBottomImage(*d.image, color, d.rect, rect.min.x, rect.max.x);
    else if (d.kind == SIDE) drawSideImage(*d.image, color, d.rect);
    else d.image->draw(color, TRANSPARENT, d.rect);
  }
}

void Panel::drawTopBottomImage(const Image& image, const Color& color, const Rect& r, float x0, float x1) const {
  if (decorationMode == 1) {
    VI.samplerAniso();
    image.draw(color, TRANSPARENT, r);
    return;
  }
  if (decorationMode == 2) {
    VI.samplerWrapX();
    float u = (r.w() * float(image.h())) / (r.h() * float(image.w()));
    image.drawPart(color, TRANSPARENT, r, Rect(0, 0, u, 1));
    return;
  }
  // Wider than the rectangle: faded out over its last few hundredths at both ends.
  if (std::max(r.min.x, r.max.x) > x1 - 0.03f) {
    image.drawFadeX(color, r, x0 - 0.01f, x0 + 0.03f, x1 - 0.03f, x1 + 0.01f);
    return;
  }
  image.draw(color, TRANSPARENT, r);
}

void Panel::drawSideImage(const Image& image, const Color& color, const Rect& r) const {
  if (decorationMode == 1) {
    VI.samplerAniso();
  } else if (decorationMode == 2) {
    VI.samplerWrapY();
    float v = (r.h() * float(image.w())) / (r.w() * float(image.h()));
    image.drawPart(color, TRANSPARENT, r, Rect(0, 0, 1, v));
    return;
  }
  image.draw(color, TRANSPARENT, r);
}

// --- Measuring ---

Rect Panel::extendedRect(const Rect& rect) const {
  Rect out = rect;
  if (panelImage) panelImage->extendedRect(rect, out);
  if (shadowOpacity) {
    Rect shadow(rect.min.x + shadowOffset, rect.min.y - shadowOffset, rect.max.x + shadowOffset,
                rect.max.y - shadowOffset);
    out.include(shadow.extend(shadowSize));
  }
  if (borderColor.a && borderSize > 0) out.extend(borderSize);
  if (decorationColor.a) {
    Placed placed[8];
    int n = PlaceDecorations(*this, rect, placed);
    for (int i = 0; i < n; i++) {
      Rect r = Ordered(placed[i].rect);
      if (placed[i].kind == TOP_BOTTOM && r.max.x > rect.max.x) {
        r.min.x = rect.min.x - 0.01f;
        r.max.x = rect.max.x + 0.01f;
      }
      out.include(r);
    }
  }
  return out;
}

Rect Panel::innerPadding(const Rect& rect) const {
  Rect pad(0, 0, 0, 0);
  if (panelImage) {
    panelImage->innerPadding(rect, pad);
    pad.max.y = std::max(pad.max.y, barSize);
    return pad;
  }
  if (barSize > 0) pad.max.y = barSize;
  return pad;
}

bool Panel::pixelBorder() const { return borderColor.a && !borderImage && borderSize == 0; }

bool Panel::scale(const Rect& rect, float& factor) const { return panelImage && panelImage->scale(rect, factor); }

}  // namespace OV
