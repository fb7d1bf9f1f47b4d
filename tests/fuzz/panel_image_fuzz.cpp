// Panel images: arbitrary bytes read as a PIMG file, then measured at a few
// rectangles, so whatever sizes a damaged file gives are used as drawing uses them.
#include <cstdint>

#include "engine/file/file.h"
#include "engine/gui/panel_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OV::File f(data, int(size));
  OV::PanelImage p;
  if (p.load(f)) {
    const OV::Rect rects[] = {{0, 0, 1, 1}, {0, 0, 0, 0}, {-1, -1, 0.01f, 0.02f}};
    for (const OV::Rect& r : rects) {
      float factor = 1;
      OV::Rect out;
      p.scale(r, factor);
      p.scaleForHeight(factor, r.max.y - r.min.y);
      p.extendedRect(r, out);
      p.innerPadding(r, out);
    }
  }
  return 0;
}
