// Text item lists: arbitrary bytes read as a stored list; a failed read
// empties it, a read list is saved and read back to the same kinds, and
// measured and split with a font.
#include <cstdint>
#include <cstdlib>

#include "engine/file/file.h"
#include "engine/gui/text_item.h"
#include "engine/gui/text_style.h"
#include "engine/gui/text_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  OV::File f(data, int(size));
  OV::TextItems items;
  if (!items.load(f, nullptr)) {
    if (items.elms()) abort();
    return 0;
  }
  OV::File out;
  out.openWriteMemBlocks(1024);
  items.save(out);
  out.pos(0);
  OV::TextItems back;
  if (!back.load(out, nullptr) || back.elms() != items.elms()) abort();
  for (int i = 0; i < items.elms(); i++)
    if (back.items[i].kind != items.items[i].kind) abort();
  static OV::Font* font = [] {
    auto* font = new OV::Font;
    font->height = 8;
    font->buildCharMap();
    return font;
  }();
  OV::TextStyle style;
  style.font = font;
  style.lineWidth(u"x", items.data(), items.elms());
  OV::SplitText(style, nullptr, u"x y", items.data(), items.elms(), true, 0.1f);
  return 0;
}
