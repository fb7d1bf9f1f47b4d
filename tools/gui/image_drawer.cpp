// Pictures the default skin draws for itself: a framed panel (a border of
// two pixels darker than the fill, its corners cut), the soft shadow patch,
// the pointer images (the drag spot and the four resize arrows) and the
// window bar's button marks (minimise, maximise, close), as IMG files of
// R8G8B8A8 pixels (soft, or stored for the GPU).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/image/image.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

using namespace OV;

namespace {

struct Canvas {
  int w, h;
  std::vector<uint8_t> px;
  Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0) {}
  void set(int x, int y, const uint8_t (&c)[4], float alpha = 1) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &px[(size_t(y) * w + x) * 4];
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
    p[3] = uint8_t(std::lround(c[3] * std::clamp(alpha, 0.0f, 1.0f)));
  }
};

void Frame(Canvas& c, const uint8_t (&fill)[4]) {
  const uint8_t border[4] = {uint8_t(fill[0] / 2), uint8_t(fill[1] / 2), uint8_t(fill[2] / 2), 255};
  for (int y = 0; y < c.h; y++) {
    for (int x = 0; x < c.w; x++) {
      int edge = std::min({x, y, c.w - 1 - x, c.h - 1 - y});
      int corner = std::min(x, c.w - 1 - x) + std::min(y, c.h - 1 - y);
      if (corner < 2) continue;  // the cut corners stay clear
      c.set(x, y, edge < 2 || corner < 4 ? border : fill);
    }
  }
}

// Alpha falling from the middle third outwards: a 3 x 3 patch's corners and edges.
void Shadow(Canvas& c, const uint8_t (&colour)[4]) {
  for (int y = 0; y < c.h; y++) {
    for (int x = 0; x < c.w; x++) {
      auto fall = [](int v, int n) {
        float t = (float(v) + 0.5f) / float(n) * 3;  // 0..3
        return t < 1 ? t : t > 2 ? 3 - t : 1.0f;
      };
      float a = fall(x, c.w) * fall(y, c.h);
      c.set(x, y, colour, a * a);
    }
  }
}

// A two-headed arrow from (x0, y0) to (x1, y1), two pixels thick.
void Arrow(Canvas& c, const uint8_t (&colour)[4], float x0, float y0, float x1, float y1) {
  float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
  float ux = dx / len, uy = dy / len;
  auto line = [&](float ax, float ay, float bx, float by) {
    int steps = int(std::ceil(std::max(std::fabs(bx - ax), std::fabs(by - ay)) * 2)) + 1;
    for (int i = 0; i <= steps; i++) {
      float x = ax + (bx - ax) * float(i) / float(steps), y = ay + (by - ay) * float(i) / float(steps);
      for (int oy = 0; oy < 2; oy++)
        for (int ox = 0; ox < 2; ox++) c.set(int(x) + ox, int(y) + oy, colour);
    }
  };
  line(x0, y0, x1, y1);
  float head = len * 0.3f;
  for (float s : {1.0f, -1.0f}) {
    float hx = s > 0 ? x0 : x1, hy = s > 0 ? y0 : y1;  // the head's tip
    float bx = hx + s * ux * head, by = hy + s * uy * head;
    line(hx, hy, bx - uy * head * 0.6f, by + ux * head * 0.6f);
    line(hx, hy, bx + uy * head * 0.6f, by - ux * head * 0.6f);
  }
}

void Spot(Canvas& c, const uint8_t (&colour)[4]) {
  float r = float(std::min(c.w, c.h)) * 0.5f;
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      float d = std::hypot(float(x) + 0.5f - float(c.w) * 0.5f, float(y) + 0.5f - float(c.h) * 0.5f);
      c.set(x, y, colour, r - d);
    }
}

// Line segments of width w (in pixels, ends round), smoothed over a pixel.
struct Segment {
  float x0, y0, x1, y1;
};
void Strokes(Canvas& c, const uint8_t (&colour)[4], std::initializer_list<Segment> segments, float w) {
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      float d = 1e9f;
      for (const Segment& s : segments) {
        const float dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
        const float t = len2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.0f, 1.0f) : 0;
        d = std::min(d, std::hypot(px - s.x0 - t * dx, py - s.y0 - t * dy));
      }
      const float a = std::clamp(w * 0.5f - d + 0.5f, 0.0f, 1.0f);
      if (a > 0) c.set(x, y, colour, a);
    }
}

// The bar buttons' marks over the middle half of the picture: a bar low down,
// a box with a thick top edge, a cross.
void BarMark(Canvas& c, const uint8_t (&colour)[4], const std::string& shape) {
  const float n = float(c.w), lo = n * 0.3f, hi = n * 0.7f, w = std::max(1.5f, n / 14);
  if (shape == "minimise") Strokes(c, colour, {{lo, hi, hi, hi}}, w);
  else if (shape == "maximise")
    Strokes(c, colour, {{lo, lo, hi, lo}, {lo, lo + w * 0.5f, hi, lo + w * 0.5f}, {hi, lo, hi, hi}, {hi, hi, lo, hi},
                        {lo, hi, lo, lo}},
            w);
  else Strokes(c, colour, {{lo, lo, hi, hi}, {lo, hi, hi, lo}}, w * 1.2f);
}

}  // namespace

bool DrawImage(const std::string& shape, int size, const uint8_t (&colour)[4], bool gpu, Bytes& out,
               std::string& error) {
  if (size < 4 || size > 1024) {
    error = "the size is 4 to 1024 pixels";
    return false;
  }
  Canvas c(size, size);
  const float e = float(size) * 0.15f, g = float(size) * 0.85f, m = float(size) * 0.5f;
  if (shape == "frame") Frame(c, colour);
  else if (shape == "shadow") Shadow(c, colour);
  else if (shape == "spot") Spot(c, colour);
  else if (shape == "arrow_x") Arrow(c, colour, e, m, g, m);
  else if (shape == "arrow_y") Arrow(c, colour, m, e, m, g);
  else if (shape == "arrow_ru") Arrow(c, colour, e, g, g, e);
  else if (shape == "arrow_rd") Arrow(c, colour, e, e, g, g);
  else if (shape == "minimise" || shape == "maximise" || shape == "close") BarMark(c, colour, shape);
  else {
    error = "unknown shape \"" + shape +
            "\" (frame, shadow, spot, arrow_x, arrow_y, arrow_ru, arrow_rd, minimise, maximise, close)";
    return false;
  }
  // An "IMG" file, version 2, one mip, soft or stored for the GPU.
  out = {'I', 'M', 'G', 0, 2};
  for (int v : {size, size, 1})
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  out.insert(out.end(), {uint8_t(IMAGE_R8G8B8A8), uint8_t(gpu ? IMAGE_2D : IMAGE_SOFT), 1});
  out.insert(out.end(), c.px.begin(), c.px.end());
  return true;
}

}  // namespace ov_gui_writer
