// PanelImage: an image cut into a grid so it stretches over any rectangle
// without distorting its edges and corners (a nine-patch, or a banded grid
// whose three rows have their own left and right columns), with a minimum
// size below which the borders shrink, an outward extension and a content
// padding. Read from "PIMG" files (versions 0 and 1), shared through the
// "Panel Image" cache.
//
// Lengths are screen units with y up (top at the rectangle's max y); texture
// coordinates are 0..1 of the image with v = 0 at its top.
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/math/rect.h"

namespace OV {

class File;
class Str;

class PanelImage {
 public:
  // The stored settings, in file order (116 bytes in version 1).
  struct Settings {
    uint8_t uniformColumns;  // 1: the top row's columns for every row (4 x 4 vertices); else banded (20)
    uint8_t extend;          // 1: the grid's outer edges lie beyond the rectangle by the extension
    uint8_t extendXRelative, extendYRelative;  // 1: the extension is a fraction of the width / height
    float topLeftWidth, topRightWidth, middleLeftWidth, middleRightWidth, bottomLeftWidth, bottomRightWidth;
    float topHeight, bottomHeight;
    float topLeftU, topRightU, middleLeftU, middleRightU, bottomLeftU, bottomRightU;
    float topV, bottomV;  // the lines below the top row and above the bottom row
    float minimumWidth, minimumHeight;
    float extensionX, extensionY;
    float spare[4];    // kept as read
    float padding[4];  // left, bottom, right, top
  };
  static_assert(sizeof(Settings) == 116, "the stored settings of version 1");

  Image image;
  Settings settings{};

  PanelImage& del();  // empty image, every setting 0
  bool load(File& f);
  bool load(const Str& name);  // Pak archives first, then the disk

  // The factor the borders are drawn at in rect; false (factor untouched) at full size.
  bool scale(const Rect& rect, float& factor) const;
  // Below the minimum height: factor = height / minimum height and true.
  bool scaleForHeight(float& factor, float height) const;
  // The area the drawing covers: rect grown by the extension when extend is
  // set (the return value), else rect.
  bool extendedRect(const Rect& rect, Rect& out) const;
  // The padding (min = left, bottom; max = right, top), times the factor of scale.
  void innerPadding(const Rect& rect, Rect& out) const;

  // The extension at rect on each axis, after the factor.
  Vec2 extension(const Rect& rect) const;

  // The grid over rect through the batcher, tinted and with a colour added
  // (panel_image_draw.cpp). An empty or zero-size image draws nothing.
  void draw(const Color& color, const Color& colorAdd, const Rect& rect) const;
  void draw(const Rect& rect) const;  // white, nothing added
  // Turned a quarter counter-clockwise: the image's top along rect's left side.
  void drawVertical(const Color& color, const Color& colorAdd, const Rect& rect) const;
};

template <typename T> class Cache;
Cache<PanelImage>& PanelImageCache();  // the "Panel Image" cache

}  // namespace OV
