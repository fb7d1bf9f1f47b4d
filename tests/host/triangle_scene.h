// A frame both the host program draws and the tests compute on the CPU: the
// launcher's clear colour, then premultiplied textured triangles, one per cell
// of a grid (so none overlaps another), each sampling one texel of a 4x4
// texture with a constant coordinate and a flat vertex colour. Triangles are
// chosen so that no pixel centre lies within 1/100 pixel of an edge and each
// differs from the clear colour by more than 3 in a channel: which pixels a
// triangle covers is then exact. The colour of a covered pixel is the blend
// computed in double precision; the software device's sRGB blend rounds to
// within 1 of it (its conversions are approximations).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/srgb_reference.h"

namespace ov_test {

struct SceneTriangle {
  double x[3], y[3];  // target pixels, y down
  uint8_t colour[4];  // premultiplied RGBA
  int texel;          // 0..15 of the 4x4 texture
};

constexpr uint8_t SceneClear[4] = {11, 13, 18, 255};


// Premultiplied RGBA texels, row by row.
inline void SceneTexels(uint8_t out[4][4][4]) {
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      const uint8_t a = uint8_t(255 - 40 * ((x + 2 * y) % 4));
      out[y][x][0] = uint8_t(a * (x + 1) / 4);
      out[y][x][1] = uint8_t(a * (y + 1) / 5);
      out[y][x][2] = uint8_t(a * ((x + y) % 3 + 1) / 3);
      out[y][x][3] = a;
    }
}

// The linear source colour of a triangle: texel times vertex colour.
inline void SceneSource(const SceneTriangle& t, const uint8_t texels[4][4][4], double out[4]) {
  const uint8_t* tx = texels[t.texel / 4][t.texel % 4];
  for (int c = 0; c < 4; c++) out[c] = (tx[c] / 255.0) * (t.colour[c] / 255.0);
}

// The target byte (sRGB) of a source over the clear colour, premultiplied blend.
inline double SceneBlend255(const double src[4], int c) {
  return ovtest::LinearToSrgb255(src[c] + ovtest::SrgbToLinear(SceneClear[c]) * (1 - src[3]));
}

// The signed distance in pixels of (px, py) from the edge a -> b.
inline double SceneEdgeDistance(double ax, double ay, double bx, double by, double px, double py) {
  const double ex = bx - ax, ey = by - ay;
  return (ex * (py - ay) - ey * (px - ax)) / std::sqrt(ex * ex + ey * ey);
}

// Whether the pixel centre (x + 0.5, y + 0.5) is inside; d gets the smallest
// distance to an edge.
inline bool SceneCovers(const SceneTriangle& t, int x, int y, double& d) {
  const double px = x + 0.5, py = y + 0.5;
  double e[3];
  for (int i = 0; i < 3; i++) {
    const int j = (i + 1) % 3;
    e[i] = SceneEdgeDistance(t.x[i], t.y[i], t.x[j], t.y[j], px, py);
  }
  d = std::min({std::fabs(e[0]), std::fabs(e[1]), std::fabs(e[2])});
  return (e[0] > 0 && e[1] > 0 && e[2] > 0) || (e[0] < 0 && e[1] < 0 && e[2] < 0);
}

inline std::vector<SceneTriangle> MakeTriangleScene(int count, int width, int height, uint32_t seed = 1) {
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  auto unit = [&] { return (next() & 0xFFFF) / 65536.0; };
  uint8_t texels[4][4][4];
  SceneTexels(texels);
  const int columns = 20, rows = (count + columns - 1) / columns;
  const double cw = double(width) / columns, ch = double(height) / rows;
  std::vector<SceneTriangle> out;
  for (int i = 0; i < count; i++) {
    const double x0 = (i % columns) * cw, y0 = (i / columns) * ch;
    for (;;) {
      SceneTriangle t{};
      // On the device's 1/256-pixel grid, so it snaps nothing.
      for (int v = 0; v < 3; v++) {
        t.x[v] = std::round((x0 + 1 + unit() * (cw - 2)) * 256) / 256;
        t.y[v] = std::round((y0 + 1 + unit() * (ch - 2)) * 256) / 256;
      }
      const double area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0]);
      if (std::fabs(area) < cw * ch / 8) continue;
      t.colour[3] = uint8_t(64 + next() % 192);
      for (int c = 0; c < 3; c++) t.colour[c] = uint8_t(next() % (t.colour[3] + 1));
      t.texel = int(next() % 16);
      bool ok = true;
      for (int y = int(y0); y < int(y0 + ch) + 1 && ok; y++)
        for (int x = int(x0); x < int(x0 + cw) + 1 && ok; x++) {
          double d;
          SceneCovers(t, x, y, d);
          ok = d > 0.01;  // far beyond the float error of the screen-space positions
        }
      double src[4];
      SceneSource(t, texels, src);
      // Told apart from the clear colour even within the blend's rounding.
      bool apart = false;
      for (int c = 0; c < 3; c++) apart |= std::fabs(SceneBlend255(src, c) - SceneClear[c]) > 3;
      ok = ok && apart;
      if (!ok) continue;
      out.push_back(t);
      break;
    }
  }
  return out;
}

// The expected frame, RGBA rows; covered, when given, marks the pixels a triangle covers.
inline std::vector<uint8_t> TriangleSceneReference(const std::vector<SceneTriangle>& scene, int width, int height,
                                                   std::vector<bool>* covered = nullptr) {
  if (covered) covered->assign(size_t(width) * height, false);
  uint8_t texels[4][4][4];
  SceneTexels(texels);
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4)
    for (int c = 0; c < 4; c++) rgba[i + size_t(c)] = SceneClear[c];
  for (const SceneTriangle& t : scene) {
    double src[4];
    SceneSource(t, texels, src);
    const int x0 = std::max(0, int(std::floor(std::min({t.x[0], t.x[1], t.x[2]}))));
    const int x1 = std::min(width - 1, int(std::ceil(std::max({t.x[0], t.x[1], t.x[2]}))));
    const int y0 = std::max(0, int(std::floor(std::min({t.y[0], t.y[1], t.y[2]}))));
    const int y1 = std::min(height - 1, int(std::ceil(std::max({t.y[0], t.y[1], t.y[2]}))));
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) {
        double d;
        if (!SceneCovers(t, x, y, d)) continue;
        if (covered) (*covered)[size_t(y) * width + x] = true;
        uint8_t* px = &rgba[(size_t(y) * width + x) * 4];
        for (int c = 0; c < 3; c++) px[c] = uint8_t(std::lround(SceneBlend255(src, c)));
        px[3] = 255;
      }
  }
  return rgba;
}

}  // namespace ov_test
