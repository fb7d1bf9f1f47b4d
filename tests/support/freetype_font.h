// A FONT recipe from a real face: each character's glyph width is FreeType's
// hinted advance at a pixel size, cells without kerning gaps, one empty page.
// It stands where the writer tool's font would, for measuring against other
// readers of the same face. Header-only; link freetype2.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "tests/support/gui_bytes.h"

namespace ov_test {

inline bool FreetypeFontRecipe(const char* path, int pixels, const std::u16string& chars,
                               gui_bytes::FontRecipe& out) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return false;
  FT_Face face;
  bool ok = !FT_New_Face(lib, path, 0, &face);
  if (ok) ok = !FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
  out = {};
  out.height = pixels;
  for (size_t i = 0; ok && i < chars.size(); i++) {
    if (FT_Load_Char(face, chars[i], FT_LOAD_DEFAULT)) continue;
    gui_bytes::FontGlyph g;
    g.chr = chars[i];
    long advance = (face->glyph->advance.x + 32) >> 6;
    g.width = int(advance > 255 ? 255 : advance);
    g.height = pixels, g.widthPadded = g.width, g.heightPadded = pixels;
    for (int b = 0; b < 8; b++) g.leftGap[b] = g.rightGap[b] = 255;
    out.glyphs.push_back(g);
  }
  out.pages.push_back(gui_bytes::FontPage(6, 2, 2, gui_bytes::Bytes(16, 0)));
  if (ok) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ok;
}

}  // namespace ov_test
