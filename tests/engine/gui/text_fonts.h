// Fonts for the text tests: glyphs of given widths without kerning gaps
// (every band empty), cells two pixels wider and 12 high, on one 2x2 page,
// loaded through the FONT reader. Height 16 unless told otherwise.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "tests/support/gui_bytes.h"

namespace text_fonts {

struct Options {
  int height = 16;
  int offsetY = 0;                         // every glyph's top below the line's top
  float texRect[4] = {0, 0, 1, 1};
  int subPixel = 0;
};

inline std::unique_ptr<OV::Font> Load(const std::vector<std::pair<char16_t, int>>& widths, const Options& o = {}) {
  gui_bytes::FontRecipe s;
  s.height = o.height;
  s.subPixel = o.subPixel;
  for (const auto& [c, width] : widths) {
    gui_bytes::FontGlyph g;
    g.chr = c, g.width = width, g.height = 10, g.offsetY = o.offsetY, g.widthPadded = width + 2, g.heightPadded = 12;
    for (int i = 0; i < 8; i++) g.leftGap[i] = g.rightGap[i] = 255;
    for (int i = 0; i < 4; i++) g.texRect[i] = o.texRect[i];
    s.glyphs.push_back(g);
  }
  s.pages.push_back(gui_bytes::FontPage(6, 2, 2, gui_bytes::Bytes(16, 0x40)));
  gui_bytes::Bytes bytes = gui_bytes::FontFile(6, s);
  auto font = std::make_unique<OV::Font>();
  OV::File f(bytes.data(), int(bytes.size()));
  EXPECT_TRUE(font->load(f));
  return font;
}

// The letters a to z, each width wide, then the others.
inline std::vector<std::pair<char16_t, int>> Letters(int width, std::vector<std::pair<char16_t, int>> others) {
  std::vector<std::pair<char16_t, int>> out;
  for (char16_t c = u'a'; c <= u'z'; c++) out.push_back({c, width});
  out.insert(out.end(), others.begin(), others.end());
  return out;
}

}  // namespace text_fonts
