// Panels: arbitrary bytes read as a GSTL file, then measured at a few
// rectangles. Every name or id a file gives resolves to an empty element (the
// caches' loaders are replaced), so references are taken and given back
// without a disk behind them.
#include <cstdint>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/panel.h"

namespace {

bool AnyName(void*, const OV::Str&, void*) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static const bool loaders = [] {
    OV::ImageCache().setLoader(AnyName, nullptr);
    OV::PanelImageCache().setLoader(AnyName, nullptr);
    return true;
  }();
  (void)loaders;
  OV::File f(data, int(size));
  OV::Panel p;
  if (p.load(f, OV::Str("Gui/"))) {
    const OV::Rect rects[] = {{0, 0, 1, 1}, {0, 0, 0, 0}, {-1, -1, 0.01f, 0.02f}};
    for (const OV::Rect& r : rects) {
      float factor = 1;
      p.extendedRect(r);
      p.innerPadding(r);
      p.scale(r, factor);
      p.pixelBorder();
    }
  }
  return 0;
}
