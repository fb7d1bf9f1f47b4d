// The panel's defaults, loading by name, and the "Panel" cache.
#include "engine/gui/panel.h"

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/misc/path.h"

namespace OV {

// The constructor relies on this alone to set the plain fields, which have no initialisers, so a
// new one must be given its default here. The white border with size 0 makes the default a
// one-pixel outline.
Panel& Panel::reset() {
  centerStretch = 0;
  shadowShifted = 0;
  shadowOpacity = 170;
  decorationMode = 0;
  centerColor = WHITE;
  barColor = TRANSPARENT;
  borderColor = WHITE;
  decorationColor = WHITE;
  blurColor = TRANSPARENT;
  shadowSize = 0.035f;
  shadowOffset = 0;
  centerScale = 1;
  barSize = 0;
  borderSize = 0;
  sideMinScale = 1;
  topHeight = bottomHeight = sideWidth = 0.1f;
  topCornerSize = bottomCornerSize = 0.1f;
  topOffset = bottomOffset = 0;
  sideOffset.set(0, 0);
  topCornerOffset.set(0, 0);
  bottomCornerOffset.set(0, 0);
  for (ImagePtr* image : {&centerImage, &barImage, &borderImage, &topImage, &bottomImage, &sideImage,
                          &topCornerImage, &bottomCornerImage})
    image->clear();
  panelImage.clear();
  return *this;
}

bool Panel::load(const Str& name) {
  File f;
  if (!f.openRead(name)) {
    // The other overload resets by itself, but it is not reached when opening fails, so old
    // contents must be dropped here.
    reset();
    return false;
  }
  return load(f, FileDir(name));
}

// --- The "Panel" cache ---

template <>
bool ClassFunc<Panel>::LoadName(void* data, const Str& name) {
  return static_cast<Panel*>(data)->load(name);
}

Cache<Panel>& PanelCache() {
  // Built on the first call, so it does not depend on the order in which globals are initialised.
  static Cache<Panel> cache("Panel", 64);
  return cache;
}

}  // namespace OV
