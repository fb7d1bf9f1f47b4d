// GUI skins: arbitrary bytes read as a GSKN file; a failed read must leave
// every default, and every look's records are reachable.
#include <cstdint>
#include <cstdlib>

#include "engine/file/file.h"
#include "engine/gui/gui_skin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  OV::File f(data, int(size));
  OV::GuiSkin skin;
  if (!skin.load(f, nullptr)) {
    if (skin.focusColor != OV::Color(86, 157, 229, 255) || skin.window.titleTextSize != 0.87f) abort();
    return 0;
  }
  volatile float sum = 0;
  for (int look = 0; look < 256; look++) {
    bool image = false;
    const OV::SkinButton& b = skin.look(uint8_t(look), &image);
    sum = sum + b.textSize + skin.captionSettings(uint8_t(look)).textPadding + float(image);
  }
  return 0;
}
