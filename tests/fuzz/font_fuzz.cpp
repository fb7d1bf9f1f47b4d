// Bitmap fonts: arbitrary bytes read as a FONT file, then every character's
// glyph, width and kerned advance looked up, so a map entry that names no
// glyph or a glyph that names no page shows up here.
#include <cstdint>
#include <memory>

#include "engine/file/file.h"
#include "engine/gui/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static auto font = std::make_unique<OV::Font>();
  OV::File f(data, int(size));
  if (font->load(f)) {
    int sum = 0;
    for (int c = 0; c < 65536; c++) {
      char16_t ch = char16_t(c);
      if (const OV::Font::Glyph* g = font->glyph(ch)) sum += font->images[g->image].w();
      sum += font->charAdvance(ch, char16_t(c * 7), 2);
    }
    if (sum == -1) return 1;
  }
  font->del();
  return 0;
}
