// FONT 6 from a face: each character FreeType has is rendered unhinted at the
// pixel height into a cell (the advance box and the ink box with padding all
// round; the font's left and top paddings reach the farthest ink) on
// two-channel pages: red the coverage, green the shadow mask (the coverage
// grown and moved right and down). Per band of the line, the free pixels
// from the advance box's edges give the kerning gaps. And the words of any
// FONT file as the engine reads it.
//
// Map: rendering a glyph | packing | the file | dump
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/file/file.h"
#include "engine/gui/font.h"
#include "engine/image/image_type.h"
#include "tools/gui/gui_writer.h"

namespace ov_gui_writer {

using namespace OV;

namespace {

constexpr int Bands = 8;

struct Cell {
  char16_t chr;
  int width;                 // the advance in pixels
  int inkLeft, inkTop;       // the ink box's corner: from the pen, from the line's top
  int inkW = 0, inkH = 0;
  std::vector<uint8_t> ink;  // inkW x inkH coverage
  int w = 0, h = 0;          // the cell, padding included
  std::vector<uint8_t> red;  // w x h coverage
  uint8_t leftGap[Bands], rightGap[Bands];
  int page = 0, x = 0, y = 0;
};

// --- Rendering a glyph ---

uint8_t Coverage(const FT_Bitmap& b, int x, int y) {
  const uint8_t* row = b.buffer + ptrdiff_t(y) * b.pitch;
  if (b.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  return row[x];
}

// Gaps from the advance box's edges, the pen at column left of the cell and
// the line's top at row top.
void Gaps(Cell& c, int left, int top, int line) {
  for (int band = 0; band < Bands; band++) {
    int l = 255, r = 255;
    for (int y = top + band * line / Bands; y < top + (band + 1) * line / Bands; y++)
      for (int x = 0; x < c.w; x++) {
        if (!c.red[size_t(y * c.w + x)]) continue;
        l = std::min(l, std::max(x - left, 0));
        r = std::min(r, std::max(left + c.width - 1 - x, 0));
      }
    c.leftGap[band] = uint8_t(std::min(l, 255));
    c.rightGap[band] = uint8_t(std::min(r, 255));
  }
}

bool Render(FT_Face face, char32_t ch, int ascender, Cell& c) {
  FT_UInt index = FT_Get_Char_Index(face, FT_ULong(ch));
  if (!index || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) return false;
  const FT_GlyphSlot g = face->glyph;
  c.chr = char16_t(ch);
  c.width = std::clamp(int(std::lround(g->advance.x / 64.0)), 0, 255);
  const FT_Bitmap& b = g->bitmap;
  c.inkLeft = g->bitmap_left, c.inkTop = ascender - g->bitmap_top;
  c.inkW = int(b.width), c.inkH = int(b.rows);
  // A mark without an advance is drawn centred over its base's advance: its
  // ink is kept centred on the pen (the face places it for the pen after
  // the base, which the engine does not use).
  if (c.width == 0) c.inkLeft = -c.inkW / 2;
  c.ink.assign(size_t(c.inkW) * size_t(c.inkH), 0);
  for (int y = 0; y < c.inkH; y++)
    for (int x = 0; x < c.inkW; x++) c.ink[size_t(y * c.inkW + x)] = Coverage(b, x, y);
  return true;
}

// The font's left and top paddings: pad, and more where ink reaches left of
// the pen (zero-advance marks, italics) or above the line's top, so that no
// cell starting at the pen less the padding cuts ink off.
void Paddings(const std::vector<Cell>& cells, int pad, int line, int& left, int& top) {
  int before = 0, above = 0;
  for (const Cell& c : cells) {
    if (!c.inkW || !c.inkH) continue;
    before = std::max(before, -c.inkLeft);
    above = std::max(above, -c.inkTop);
  }
  left = std::min(pad + before, 255 - pad);
  top = std::min(pad + above, 255 - pad - line);
}

// The cell: from the pen less the left padding to the farther of the advance
// and the ink, from the line's top less the top padding to the farther of the
// line's bottom and the ink, and pad beyond; 255 at most.
void Layout(Cell& c, int left, int top, int pad, int line) {
  const bool inked = c.inkW && c.inkH;
  c.w = std::min(left + std::max(c.width, inked ? c.inkLeft + c.inkW : 0) + pad, 255);
  c.h = std::min(top + std::max(line, inked ? c.inkTop + c.inkH : 0) + pad, 255);
  c.red.assign(size_t(c.w * c.h), 0);
  for (int y = 0; y < c.inkH; y++)
    for (int x = 0; x < c.inkW; x++) {
      const int cx = left + c.inkLeft + x, cy = top + c.inkTop + y;
      if (cx >= 0 && cy >= 0 && cx < c.w && cy < c.h) c.red[size_t(cy * c.w + cx)] = c.ink[size_t(y * c.inkW + x)];
    }
  Gaps(c, left, top, line);
}

// --- Packing: rows of cells, page after page ---

bool Pack(std::vector<Cell>& cells, int size, int& pages, std::string& error) {
  int x = 0, y = 0, row = 0;
  pages = 1;
  for (Cell& c : cells) {
    if (c.w > size || c.h > size) {
      error = "a glyph cell does not fit a page of " + std::to_string(size);
      return false;
    }
    if (x + c.w > size) x = 0, y += row, row = 0;
    if (y + c.h > size) x = y = row = 0, pages++;
    c.page = pages - 1, c.x = x, c.y = y;
    x += c.w, row = std::max(row, c.h);
  }
  return pages <= 255 || (error = "more than 255 pages", false);
}

// Red the coverage, green the shadow: the coverage's maximum over the s x s
// square up and to the left of s pixels back (grown by s, moved by s).
std::vector<uint8_t> PagePixels(const std::vector<Cell>& cells, int page, int size, int s) {
  std::vector<uint8_t> px(size_t(size * size * 2), 0);
  for (const Cell& c : cells) {
    if (c.page != page) continue;
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) {
        uint8_t shadow = 0;
        for (int dy = -2 * s; dy <= 0 && s > 0; dy++)
          for (int dx = -2 * s; dx <= 0; dx++) {
            int sx = x + dx, sy = y + dy;
            if (sx >= 0 && sy >= 0) shadow = std::max(shadow, c.red[size_t(sy * c.w + sx)]);
          }
        uint8_t* p = &px[size_t(((c.y + y) * size + c.x + x) * 2)];
        p[0] = c.red[size_t(y * c.w + x)];
        p[1] = shadow;
      }
  }
  return px;
}

// --- The file ---

struct Out {
  Bytes& b;
  void u8(int v) { b.push_back(uint8_t(v)); }
  void i32(int32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    i32(int32_t(bits));
  }
  void varUInt(uint32_t v) {
    for (; v >= 0x80; v >>= 7) u8(int(v & 0x7F) | 0x80);
    u8(int(v));
  }
};

}  // namespace

bool WriteFont(const FontOptions& o, Bytes& out, std::string& error) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library)) return (error = "FreeType does not start", false);
  bool ok = !FT_New_Face(library, o.face.c_str(), o.faceIndex, &face);
  if (!ok) error = "FreeType cannot open \"" + o.face + "\"";
  int line = o.pixelHeight;
  if (ok && line > 0) {
    ok = !FT_Set_Pixel_Sizes(face, 0, FT_UInt(line));
    if (!ok) error = "the face has no size " + std::to_string(line);
  } else if (ok) {
    ok = face->num_fixed_sizes > 0 && !FT_Select_Size(face, 0);
    if (ok) line = face->available_sizes[0].height;
    else error = "a scalable face needs a pixel height";
  }
  if (ok && (line < 1 || line > 255 - 2 * (o.shadow + 2))) ok = false, error = "the pixel height is out of range";
  std::vector<Cell> cells;
  const int pad = o.shadow + 2;
  int left = pad, top = pad;
  if (ok) {
    const int ascender = int(std::lround(face->size->metrics.ascender / 64.0));
    for (auto [first, last] : o.ranges)
      for (char32_t ch = first; ch <= last && ch <= 0xFFFF; ch++) {
        if (ch < 0x20 || (ch >= 0xD800 && ch <= 0xDFFF)) continue;
        Cell c;
        if (Render(face, ch, ascender, c)) cells.push_back(std::move(c));
      }
    if (cells.empty()) ok = false, error = "the face has none of the characters";
    Paddings(cells, pad, line, left, top);
    for (Cell& c : cells) Layout(c, left, top, pad, line);
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  int pages = 0;
  if (!ok || !Pack(cells, o.pageSize, pages, error)) return false;

  out.clear();
  Out w{out};
  for (char ch : {'F', 'O', 'N', 'T'}) w.u8(ch);
  w.varUInt(6);
  for (int v : {0, line, left, top, pad, pad}) w.u8(v);  // sub-pixel, height, left, top, right, bottom
  w.varUInt(uint32_t(pages));
  for (int page = 0; page < pages; page++) {  // "IMG" bodies: version 2, one mip of R8G8
    w.varUInt(2);
    w.i32(o.pageSize), w.i32(o.pageSize), w.i32(1);
    w.u8(IMAGE_R8G8), w.u8(o.gpuPages ? IMAGE_2D : IMAGE_SOFT), w.u8(1);
    std::vector<uint8_t> px = PagePixels(cells, page, o.pageSize, o.shadow);
    out.insert(out.end(), px.begin(), px.end());
  }
  w.varUInt(uint32_t(cells.size()));
  const float s = float(o.pageSize);
  for (const Cell& c : cells) {  // the in-memory record
    w.u8(c.chr & 0xFF), w.u8(c.chr >> 8);
    w.u8(c.page), w.u8(0), w.u8(c.width), w.u8(line), w.u8(c.w), w.u8(c.h);
    for (uint8_t g : c.leftGap) w.u8(g);
    for (uint8_t g : c.rightGap) w.u8(g);
    w.f32(c.x / s), w.f32(c.y / s), w.f32((c.x + c.w) / s), w.f32((c.y + c.h) / s);
  }
  return true;
}

// --- Dump ---

bool DumpFont(const Bytes& file, std::string& out, std::string& error) {
  Font font;
  File f(file.data(), int(file.size()));
  if (!font.load(f)) {
    error = "not a font the engine reads";
    return false;
  }
  char text[160];
  snprintf(text, sizeof text, "FONT font height %d sub-pixel %d padding %d %d %d %d (left top right bottom)\n",
           font.height, font.subPixel, font.paddingLeft, font.paddingTop, font.paddingRight, font.paddingBottom);
  out += text;
  for (int i = 0; i < font.images.elms(); i++) {
    const Image& page = font.images[i];
    snprintf(text, sizeof text, "page %d %d x %d %s\n", i, page.w(), page.h(), ImageTI(page.type).name);
    out += text;
  }
  snprintf(text, sizeof text, "glyphs %d\n", font.glyphs.elms());
  out += text;
  for (int i = 0; i < font.glyphs.elms(); i++) {
    const Font::Glyph& g = font.glyphs[i];
    snprintf(text, sizeof text, "U+%04X page %d width %d height %d cell %d x %d\n", unsigned(g.chr), g.image,
             g.width, g.height, g.widthPadded, g.heightPadded);
    out += text;
  }
  return true;
}

}  // namespace ov_gui_writer
