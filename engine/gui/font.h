// Font: a bitmap font, glyph pages plus one record per glyph, read from
// "FONT" files (versions 0 to 6) and shared through the "Font" cache.
//
// Map: glyph record | font | character map and widths (font.cpp)
//      | the file and page conversion (font_file.cpp)
#pragma once
#include <cstdint>

#include "engine/image/image.h"
#include "engine/math/rect.h"
#include "engine/memory/mems.h"

namespace OV {

class File;
class Str;

class Font {
 public:
  static constexpr uint16_t NoGlyph = 0xFFFF;

  // The in-memory glyph, also the stored record of versions 5 and 6.
  struct Glyph {
    char16_t chr;            // the UTF-16 unit this glyph draws
    uint8_t image;           // index into images
    uint8_t offsetY;         // from the line's top down to the glyph box's top
    uint8_t width;           // advance in pixels
    uint8_t height;          // glyph box height
    uint8_t widthPadded;     // the cell on the page: width plus left and right padding, at most 255
    uint8_t heightPadded;    // height plus top and bottom padding, at most 255
    uint8_t leftGap[8];      // per band, top to bottom: free pixels from the cell's left edge; 255 no ink
    uint8_t rightGap[8];     // the same from the right edge
    Rect texRect;            // the cell in texture coordinates
  };
  static_assert(sizeof(Glyph) == 40, "the stored record of versions 5 and 6");

  // A glyph's quad as text drawing writes it at one pixel size: the five
  // rows of four floats of fontQuad's four vertices, the glyph's terms
  // (scaled to screen units) in the position lanes, its texture coordinates
  // and shades in the others. Added to the rows of the cell's left edge and
  // the line's top (zero elsewhere), the rows hold the vertices exactly as
  // placing the glyph by its record gives them (a zero term is -0, which
  // leaves any sum as it is). Also the glyph's advance and half of it in
  // screen units and the bytes its quad takes in the batch.
  struct alignas(16) Quad {
    float rows[5][4];
    float advance, half;
    intptr_t bytes;
    uint8_t unused[32];
  };
  static_assert(sizeof(Quad) == 128, "two cache lines a glyph: found by a shift");
  static constexpr intptr_t QuadBytes = 4 * 5 * sizeof(float);  // four vertices of five floats

  uint8_t subPixel = 0;  // pages hold per-channel coverage
  uint8_t height = 0;    // line height in pixels; also the width of a character without a glyph
  uint8_t paddingLeft = 0, paddingTop = 0, paddingRight = 0, paddingBottom = 0;
  uint16_t charToGlyph256[256];    // characters 1 to 255 (entry 0 stays NoGlyph)
  uint16_t charToGlyph[65536];     // every UTF-16 unit; NoGlyph = none
  Mems<Glyph> glyphs;
  Mems<Image> images;  // the glyph pages

  Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Empty: no glyphs or pages, sizes 0, every character without a glyph.
  Font& del();
  // Reads a "FONT" file from the File's position; on failure the font is empty.
  bool load(File& f);
  bool load(const Str& name);  // Pak archives first, then the disk

  // The glyph drawn for c, null when none (not even a fallback).
  const Glyph* glyph(char16_t c) const {
    uint16_t g = charToGlyph[c];
    return g < glyphs.elms() ? &glyphs[g] : nullptr;
  }
  int charWidth(char16_t c) const;
  // The pen's step from c to next (0: nothing follows) under a spacing mode:
  // 0 constant (the caller adds its step), 1 glyph width, 2 kerned.
  int charAdvance(char16_t c, char16_t next, int spacing) const;

  // Fills both tables from the glyphs, with the fallback glyph; run after
  // every load and after changing the glyphs.
  void buildCharMap();

  // What text drawing reads for runs of glyphs at a pixel size (screen
  // units per font pixel): each glyph's Quad and page, and plainGlyph,
  // charToGlyph for the characters a run draws from their glyph alone,
  // NoGlyph for those the general walk takes (character 0, the line feed,
  // marks, surrogates, and glyphs whose texture coordinates hold a -0). The
  // space has a Quad of its own after the glyphs: its glyph's advance, no
  // bytes. Made on the first call after buildCharMap, those of the last few
  // sizes kept (main thread: text drawing); all null without glyphs.
  struct DrawTables {
    const Quad* quads;
    const uint8_t* image;
    const uint16_t* plainGlyph;
  };
  DrawTables drawTables(float px, float py) const;

 private:
  struct SizedQuads {
    float px = 0, py = 0;
    Mems<Quad> quads;  // empty: unused
  };
  static constexpr int QuadSizes = 4;
  mutable SizedQuads sized[QuadSizes];
  mutable int nextSize = 0;           // the slot a new size takes
  mutable Mems<uint16_t> plainGlyph;  // 65536 entries once made
  mutable Mems<uint8_t> glyphImage;
  void delDrawTables();
};

template <typename T> class Cache;
Cache<Font>& FontCache();  // the "Font" cache

}  // namespace OV
