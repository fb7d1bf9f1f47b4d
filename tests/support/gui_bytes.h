// Byte builders for the engine GUI's files in every version, written from the
// formats' tables (not by the writer tool, so the two cannot share a mistake):
// FONT files and the page bodies they embed (a "GFX" version 4 body and an
// "IMG" version 2 body), PIMG files, TXDS files and stored text item lists. Header-only, for the tests and the fuzz seeds.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gui_bytes {

using Bytes = std::vector<uint8_t>;

struct Writer {
  Bytes b;
  Writer& u8(int v) { b.push_back(uint8_t(v)); return *this; }
  Writer& u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Writer& i32(int32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Writer& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return i32(int32_t(bits));
  }
  Writer& varUInt(uint32_t v) {
    for (; v >= 0x80; v >>= 7) u8(int(v & 0x7F) | 0x80);
    return u8(int(v));
  }
  Writer& bytes(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); return *this; }
};

// --- Page bodies (everything after the 4-byte magic) ---

// A page's pixels: w x h, channels bytes per pixel, row after row.
struct Page {
  int w = 1, h = 1;
  int type = 0;  // the container's own type number
  Bytes pixels;  // the mips as stored, largest first
  int mips = 1;
};

// "GFX" version 4: the old header (x, y, z, type from its own table, mode, mips)
// then the mips, largest first. Types: 2 R8G8B8A8_SRGB, 8 L8A8_SRGB, 9 BC1_SRGB.
inline Bytes GfxV4Body(const Page& p) {
  Writer w;
  w.varUInt(4).i32(p.w).i32(p.h).i32(1).u8(p.type).u8(3 /* soft */).u8(p.mips);
  return w.bytes(p.pixels).b;
}

// "IMG" version 2, one mip, soft: type in the engine's numbering (6 R8G8).
inline Bytes ImgV2Body(const Page& p) {
  Writer w;
  w.varUInt(2).i32(p.w).i32(p.h).i32(1).u8(p.type).u8(3 /* soft */).u8(1);
  return w.bytes(p.pixels).b;
}

// --- FONT ---

struct FontGlyph {
  char16_t chr = 0;
  int image = 0, offsetY = 0, width = 0, height = 0;
  int widthPadded = 0, heightPadded = 0;  // stored by versions 5-6 only
  uint8_t leftGap[8] = {}, rightGap[8] = {};
  float texRect[4] = {0, 0, 1, 1};
};

struct FontRecipe {
  int subPixel = 0, height = 16;
  int left = 1, top = 2, right = 3, bottom = 4;  // paddings
  std::vector<FontGlyph> glyphs;
  std::vector<Bytes> pages;  // page bodies as the version embeds them
};

// Header bytes of each version, in file order.
inline void FontHeader(Writer& w, int version, const FontRecipe& s) {
  if (version == 0) {
    w.u8(s.height).u8(s.left).u8(s.right);
  } else if (version == 1) {
    w.u8(s.height).u8(s.left).u8(s.right).u8(s.top).u8(s.bottom);
  } else if (version <= 3) {
    w.u8(s.subPixel).u8(s.height).u8(s.left).u8(s.right).u8(s.top).u8(s.bottom);
  } else {
    w.u8(s.subPixel).u8(s.height).u8(s.left).u8(s.top).u8(s.right).u8(s.bottom);
  }
}

inline void FontCount(Writer& w, int version, uint32_t n) {
  if (version <= 2) w.i32(int32_t(n));
  else w.varUInt(n);
}

// One glyph record: 36 bytes (versions 0-2), 40 with offset, height and two
// unused bytes (3-4), the in-memory layout (5-6).
inline void FontGlyphRecord(Writer& w, int version, const FontGlyph& g) {
  w.u16(g.chr).u8(g.image);
  if (version <= 2) {
    w.u8(g.width);
  } else if (version <= 4) {
    w.u8(g.offsetY).u8(g.width).u8(g.height);
  } else {
    w.u8(g.offsetY).u8(g.width).u8(g.height).u8(g.widthPadded).u8(g.heightPadded);
  }
  if (version <= 4) {
    for (int i = 0; i < 8; i++) w.u8(g.leftGap[i]).u8(g.rightGap[i]);
    if (version >= 3) w.u8(0xEE).u8(0xEE);
  } else {
    for (int i = 0; i < 8; i++) w.u8(g.leftGap[i]);
    for (int i = 0; i < 8; i++) w.u8(g.rightGap[i]);
  }
  for (float v : g.texRect) w.f32(v);
}

inline Bytes FontFile(int version, const FontRecipe& s) {
  Writer w;
  w.u8('F').u8('O').u8('N').u8('T').varUInt(uint32_t(version));
  FontHeader(w, version, s);
  FontCount(w, version, uint32_t(s.pages.size()));
  auto glyphs = [&] {
    FontCount(w, version, uint32_t(s.glyphs.size()));
    for (const FontGlyph& g : s.glyphs) FontGlyphRecord(w, version, g);
  };
  auto pages = [&] {
    for (const Bytes& p : s.pages) {
      if (version <= 4) w.i32(0);  // the 4 bytes the reader skips
      w.bytes(p);
    }
  };
  if (version <= 4) {
    glyphs();
    pages();
  } else {
    pages();
    glyphs();
  }
  return w.b;
}

// A page body that the version embeds: GFX for 0-5, IMG for 6.
inline Bytes FontPage(int version, int w, int h, const Bytes& rgba) {
  if (version == 6) {
    Bytes rg;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) rg.insert(rg.end(), {rgba[i], rgba[i + 1]});
    return ImgV2Body({w, h, 6 /* R8G8 */, rg});
  }
  return GfxV4Body({w, h, 2 /* R8G8B8A8_SRGB */, rgba});
}

// --- PIMG ---

// The settings in file order: 4 flag bytes, then 24 floats (widths, heights,
// u and v lines, minimum size, extension, four spare), then in version 1 the
// padding (left, bottom, right, top).
struct PimgRecipe {
  uint8_t flags[4] = {};  // uniform columns, extend, extend x relative, extend y relative
  float values[24] = {};
  float padding[4] = {};
  Bytes image;  // a whole image file, magic included
};

inline Bytes PimgFile(int version, const PimgRecipe& s) {
  Writer w;
  w.u8('P').u8('I').u8('M').u8('G').varUInt(uint32_t(version));
  for (uint8_t f : s.flags) w.u8(f);
  for (float v : s.values) w.f32(v);
  if (version >= 1)
    for (float v : s.padding) w.f32(v);
  return w.bytes(s.image).b;
}

// An "IMG" file of w x h R8G8B8A8 pixels.
inline Bytes ImgFile(int w, int h, const Bytes& rgba) {
  Writer out;
  out.u8('I').u8('M').u8('G').u8(0);
  return out.bytes(ImgV2Body({w, h, 1 /* R8G8B8A8 */, rgba})).b;
}

// A "GFX" file (version 4) of a page.
inline Bytes GfxFile(const Page& p) {
  Writer out;
  out.u8('G').u8('F').u8('X').u8(0);
  return out.bytes(GfxV4Body(p)).b;
}

// --- Strings and references ---

// A signed var-int: byte 1 holds the sign (bit 6) and 6 bits of the magnitude
// (~v for negative v), the next bytes 7 bits each.
inline Writer& VarInt(Writer& w, int32_t v) {
  uint32_t m = v >= 0 ? uint32_t(v) : ~uint32_t(v);
  int first = int(m & 0x3F) | (v < 0 ? 0x40 : 0);
  m >>= 6;
  w.u8(first | (m ? 0x80 : 0));
  for (int i = 0; m && i < 3; i++) {
    int b = int(m & 0x7F);
    m >>= 7;
    w.u8(b | (m ? 0x80 : 0));
  }
  if (m) w.u8(int(m));
  return w;
}
// The current string format: a signed var-int length, negative for 16-bit
// units, then the units.
inline Writer& Str16(Writer& w, const std::u16string& s) {
  if (s.empty()) return w.u8(0);
  VarInt(w, -int32_t(s.size()));
  for (char16_t c : s) w.u16(c);
  return w;
}
// An asset reference by name (kind 1), or none (kind 0) when empty.
inline Writer& AssetName(Writer& w, const std::u16string& name) {
  if (name.empty()) return w.u8(0);
  return Str16(w.u8(1), name);
}
// A compact UID: the length without trailing zero bytes, then those bytes.
inline Writer& CompactUID(Writer& w, const uint8_t (&id)[16]) {
  int n = 16;
  while (n > 0 && !id[n - 1]) n--;
  w.u8(n);
  for (int i = 0; i < n; i++) w.u8(id[i]);
  return w;
}

// --- TXDS ---

struct TxdsRecipe {
  int spacing = 1, shadow = 200, shade = 100;
  uint8_t color[4] = {10, 20, 30, 40};  // r, g, b, a
  uint8_t selection[4] = {1, 2, 3, 4};
  float align[2] = {1, -1}, size[2] = {0.5f, 0.25f};
  float space = 0.125f, lineSpacing = 1.5f;
  std::u16string font;  // empty: none
};

inline Bytes TxdsFile(int version, const TxdsRecipe& s) {
  Writer w;
  w.u8('T').u8('X').u8('D').u8('S').varUInt(uint32_t(version));
  auto floats = [&] {
    for (float v : {s.align[0], s.align[1], s.size[0], s.size[1], s.space, s.lineSpacing}) w.f32(v);
  };
  const uint8_t* c = s.color;
  if (version <= 2) {
    w.u8(s.spacing).u8(s.shadow).u8(version == 0 ? 0x77 : s.shade).u8(0x66);
    if (version <= 1) w.u8(c[2]).u8(c[1]).u8(c[0]).u8(c[3]);
    else w.u8(c[0]).u8(c[1]).u8(c[2]).u8(c[3]);
  } else {
    w.u8(s.spacing).u8(s.shadow).u8(s.shade).u8(c[0]).u8(c[1]).u8(c[2]).u8(c[3]);
    if (version == 4)
      for (uint8_t v : s.selection) w.u8(v);
  }
  floats();
  if (version == 0) {  // a byte string: int32 length, the bytes and a terminator
    w.i32(int32_t(s.font.size()));
    for (char16_t ch : s.font) w.u8(int(ch));
    w.u8(0);
  } else if (version <= 3) {  // int32 length, top bit set for 16-bit units
    w.i32(int32_t(s.font.size()) | int32_t(0x80000000u));
    for (char16_t ch : s.font) w.u16(ch);
  } else {
    AssetName(w, s.font);
  }
  return w.b;
}

// --- Stored text item lists ---

// One item as stored: the kind byte, then its data.
struct ItemRecipe {
  int kind = 1;
  std::u16string text;   // kind 1
  uint8_t id[16] = {};   // kinds 2, 7, 8
  uint8_t color[4] = {};  // kind 3
  int shadow = 0;        // kind 5
};

inline Bytes TextItemsBytes(const std::vector<ItemRecipe>& items, int version = 0) {
  Writer w;
  w.varUInt(uint32_t(version)).varUInt(uint32_t(items.size()));
  for (const ItemRecipe& it : items) {
    w.u8(it.kind);
    if (it.kind == 1) Str16(w, it.text);
    if (it.kind == 2 || it.kind == 7 || it.kind == 8) CompactUID(w, it.id);
    if (it.kind == 3)
      for (uint8_t v : it.color) w.u8(v);
    if (it.kind == 5) w.u8(it.shadow);
  }
  return w.b;
}

}  // namespace gui_bytes
