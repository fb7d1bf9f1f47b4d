// Panel: how the GUI paints a rectangular area: a centre fill (flat colour,
// image or panel image), a drop shadow, an optional blurred backdrop, a bar
// strip along the top, a border, and decoration images above, below, beside
// and at the corners. Read from "GSTL" files (versions 0 to 9), shared
// through the "Panel" cache.
//
// Map: data and loading (panel.cpp) | the file in every version
//      (panel_file.cpp) | drawing and measuring (panel_draw.cpp)
//      | the blurred backdrop (panel_blur.cpp)
//
// Distances are in the GUI's screen units, y up.
#pragma once
#include <cstdint>

#include "engine/file/cache_ref.h"
#include "engine/gui/panel_image.h"
#include "engine/image/image_ptr.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"

namespace OV {

class File;
class Str;

using PanelImagePtr = CacheRef<PanelImage, PanelImageCache>;

class Panel {
 public:
  uint8_t centerStretch;   // bit 0: the centre image is stretched, else tiled
  uint8_t shadowShifted;   // 1: the shadow is drawn around the rectangle moved right and down by the offset
  uint8_t shadowOpacity;   // 0: no shadow
  uint8_t decorationMode;  // top, bottom and side images: 0 keep proportions, 1 stretch, 2 repeat
  Color centerColor;       // alpha 0: no centre
  Color barColor;          // alpha 0: no bar
  Color borderColor;       // alpha 0: no border
  Color decorationColor;   // alpha 0: no decoration images
  Color blurColor;         // all 0: no blurred backdrop; r, g, b tint it
  float shadowSize;        // how far the shadow reaches beyond the rectangle
  float shadowOffset;      // the shadow's shift right and down
  float centerScale;       // repeats of a tiled centre image per unit of width
  float barSize;           // height of the bar strip inside the top
  float borderSize;        // width of the band around the outside; 0: a one-pixel outline
  float sideMinScale;      // smallest factor a mode-0 top or bottom image shrinks to (1: never)
  float topHeight, bottomHeight, sideWidth;
  float topCornerSize, bottomCornerSize;
  float topOffset;         // the top image's lower edge above the rectangle's top
  float bottomOffset;      // the bottom image's upper edge above the rectangle's bottom
  Vec2 sideOffset;         // x: gap outward from the sides; y: shift of the side images' centres
  Vec2 topCornerOffset;    // the top corner images' inner lower corner from the top corners (x outward, y up)
  Vec2 bottomCornerOffset; // the bottom corner images' inner upper corner from the bottom corners
  ImagePtr centerImage, barImage, borderImage, topImage, bottomImage;
  ImagePtr sideImage;        // unmirrored on the right, mirrored on the left
  ImagePtr topCornerImage;   // unmirrored at the top right, mirrored at the top left
  ImagePtr bottomCornerImage;  // upside down as well when it is the top corner image
  PanelImagePtr panelImage;  // when set, the centre is this nine-patch instead of the centre image

  Panel() { reset(); }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // Every field to its default, every reference released.
  Panel& reset();
  // Reads a "GSTL" file; references are required from their caches with path
  // as the additional folder. On failure the panel is reset and false returned.
  bool load(File& f, const Str& path);
  bool load(const Str& name);  // the file's folder is the path

  // --- Drawing (panel_draw.cpp) ---
  virtual void draw(const Rect& rect) const;
  // Every colour multiplied by color; the backdrop only when the blur
  // colour's r, g, b times color's are not all 0.
  virtual void draw(const Color& color, const Rect& rect) const;

  // --- Measuring ---
  Rect extendedRect(const Rect& rect) const;  // the area drawing at rect covers
  Rect innerPadding(const Rect& rect) const;  // min = left, bottom; max = right, top
  bool pixelBorder() const;                   // the border is a one-pixel outline
  bool scale(const Rect& rect, float& factor) const;  // the panel image's; false without one

  // --- Decoration steps shared by both draws ---
  void drawDecorations(const Color& color, const Rect& rect) const;
  void drawTopBottomImage(const Image& image, const Color& color, const Rect& r, float x0, float x1) const;
  void drawSideImage(const Image& image, const Color& color, const Rect& r) const;
};

template <typename T> class Cache;
Cache<Panel>& PanelCache();  // the "Panel" cache

}  // namespace OV
