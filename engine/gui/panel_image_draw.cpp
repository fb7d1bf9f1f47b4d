// Drawing a panel image: a 4 x 4 vertex grid (uniform columns) or the 20
// vertices of the banded grid, whose three rows each have their own left and
// right columns, drawn as nine quads with the shared 54 patch indices. The
// turned drawing lays the same grid out in the image's frame and turns it a
// quarter counter-clockwise onto the screen.
#include "engine/gui/panel_image.h"
#include "engine/render/vtx_ind_batch.h"

namespace OV {

namespace {

// Where the grid's lines lie on the screen and on the texture.
struct Grid {
  float X0, X1, Y0, Y1;  // outer edges
  float yt, yb;          // below the top row, above the bottom row
  float x[3][2];         // per row (top, middle, bottom): the left and right column lines
  float u[3][2];
  float v[2];            // top v, bottom v
};

Grid GridAt(const PanelImage& p, const Rect& r) {
  const PanelImage::Settings& s = p.settings;
  float f = 1;
  p.scale(r, f);
  Grid g;
  Vec2 e = s.extend ? p.extension(r) : Vec2(0, 0);
  g.X0 = r.min.x - e.x, g.X1 = r.max.x + e.x;
  g.Y0 = r.min.y - e.y, g.Y1 = r.max.y + e.y;
  g.yt = r.max.y - s.topHeight * f;
  g.yb = r.min.y + s.bottomHeight * f;
  const float widths[3][2] = {{s.topLeftWidth, s.topRightWidth},
                              {s.middleLeftWidth, s.middleRightWidth},
                              {s.bottomLeftWidth, s.bottomRightWidth}};
  const float us[3][2] = {{s.topLeftU, s.topRightU}, {s.middleLeftU, s.middleRightU}, {s.bottomLeftU, s.bottomRightU}};
  for (int row = 0; row < 3; row++) {
    int k = s.uniformColumns ? 0 : row;  // uniform: the top row's columns throughout
    g.x[row][0] = r.min.x + widths[k][0] * f;
    g.x[row][1] = r.max.x - widths[k][1] * f;
    g.u[row][0] = us[k][0];
    g.u[row][1] = us[k][1];
  }
  g.v[0] = s.topV, g.v[1] = s.bottomV;
  return g;
}

// Writes vertices of a grid laid out in the image's frame.
struct Writer {
  Vtx2DTex* v;
  Vec2 uv;        // the used fraction of the texture
  bool vertical;  // frame (x, y) lies on the screen at (-y, x)

  void put(int i, float x, float y, float u, float t) const {
    Vec2 pos = vertical ? Vec2(-y, x) : Vec2(x, y);
    v[i] = {pos, {u * uv.x, t * uv.y}};
  }
  // Four vertices at height y: the outer edges and a row's two column lines.
  void row(int i, const Grid& g, int r, float y, float t) const {
    put(i, g.X0, y, 0, t);
    put(i + 1, g.x[r][0], y, g.u[r][0], t);
    put(i + 2, g.x[r][1], y, g.u[r][1], t);
    put(i + 3, g.X1, y, 1, t);
  }
};

void DrawGrid(const PanelImage& p, const Color& color, const Color& colorAdd, const Rect& frame, bool vertical) {
  const Image& image = p.image;
  if (!image.is() || image.w() <= 0 || image.h() <= 0) return;
  const Grid g = GridAt(p, frame);
  if (image.mips >= 2) VI.samplerAniso();
  VI.color(color);
  VI.colorAdd(colorAdd);
  VI.image(&image);
  VI.setType(3, VI_SP_COL);
  const bool uniform = p.settings.uniformColumns;
  auto* v = static_cast<Vtx2DTex*>(VI.addVtx(uniform ? 16 : 20));
  if (!v) {
    VI.clear();
    return;
  }
  const Writer w{v, image.partial ? Vec2(image.partialUV.x, image.partialUV.y) : Vec2(1, 1), vertical};
  if (uniform) {
    w.row(0, g, 0, g.Y1, 0);
    w.row(4, g, 0, g.yt, g.v[0]);
    w.row(8, g, 0, g.yb, g.v[1]);
    w.row(12, g, 0, g.Y0, 1);
    VI.flushIndexed(IndBufPatch, 54);
    VI.clear();
    return;
  }
  // 0-3 top edge, 4-7 below the top row (top columns), 8-9 the middle row's
  // lines there, 10-13 above the bottom row (middle columns), 14-15 the
  // bottom row's lines there, 16-19 the bottom edge.
  w.row(0, g, 0, g.Y1, 0);
  w.row(4, g, 0, g.yt, g.v[0]);
  w.put(8, g.x[1][0], g.yt, g.u[1][0], g.v[0]);
  w.put(9, g.x[1][1], g.yt, g.u[1][1], g.v[0]);
  w.row(10, g, 1, g.yb, g.v[1]);
  w.put(14, g.x[2][0], g.yb, g.u[2][0], g.v[1]);
  w.put(15, g.x[2][1], g.yb, g.u[2][1], g.v[1]);
  w.row(16, g, 2, g.Y0, 1);
  VI.flushIndexed(IndBufPatchSplit, 54);
  VI.clear();
}

}  // namespace

void PanelImage::draw(const Rect& rect) const {
  draw(Color(255, 255, 255, 255), Color(0, 0, 0, 0), rect);
}

void PanelImage::draw(const Color& color, const Color& colorAdd, const Rect& rect) const {
  DrawGrid(*this, color, colorAdd, rect, false);
}

// The image's top along the rectangle's left side, its left along the bottom:
// in the image's frame u runs up the screen from y0 and v right from x0.
void PanelImage::drawVertical(const Color& color, const Color& colorAdd, const Rect& rect) const {
  DrawGrid(*this, color, colorAdd, Rect(rect.min.y, -rect.max.x, rect.max.y, -rect.min.x), true);
}

}  // namespace OV
