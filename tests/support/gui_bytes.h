// Byte builders for the engine GUI's files in every version, written from the
// formats' tables (not by the writer tool, so the two cannot share a mistake):
// FONT files and the page bodies they embed (a "GFX" version 4 body and an
// "IMG" version 2 body), PIMG files, GSTL files, TXDS files and stored text
// item lists. Header-only, for the tests and the fuzz seeds.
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

// "IMG" version 2, one mip, soft (or mode 0, on the GPU): type in the engine's
// numbering (6 R8G8).
inline Bytes ImgV2Body(const Page& p, int mode = 3) {
  Writer w;
  w.varUInt(2).i32(p.w).i32(p.h).i32(1).u8(p.type).u8(mode).u8(1);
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

// An "IMG" file of w x h R8G8B8A8 pixels, soft or (mode 0) on the GPU.
inline Bytes ImgFile(int w, int h, const Bytes& rgba, int mode = 3) {
  Writer out;
  out.u8('I').u8('M').u8('G').u8(0);
  return out.bytes(ImgV2Body({w, h, 1 /* R8G8B8A8 */, rgba}, mode)).b;
}

// A "GFX" file (version 4) of a page.
inline Bytes GfxFile(const Page& p) {
  Writer out;
  out.u8('G').u8('F').u8('X').u8(0);
  return out.bytes(GfxV4Body(p)).b;
}

// --- GSTL ---

// Every value a version's record stores, as it stores it (a version 5 top
// offset is the one before its reader moves it by half the top height; a
// version 0-4 shadow offset is a factor of the size). Colours are r, g, b, a;
// versions 0-2 write them b, g, r, a.
struct PanelRecipe {
  uint8_t centerStretch = 0, topIsBar = 0, shadowShifted = 0, shadowOpacity = 170, decorationMode = 0;
  uint8_t center[4] = {255, 255, 255, 255}, bar[4] = {}, border[4] = {255, 255, 255, 255};
  uint8_t decoration[4] = {255, 255, 255, 255}, blur[4] = {};
  float shadowSize = 0.035f, shadowOffset = 0, centerScale = 1, barSize = 0, borderSize = 0, sideMinScale = 1;
  float topHeight = 0.1f, bottomHeight = 0.1f, sideWidth = 0.1f, topCornerSize = 0.1f, bottomCornerSize = 0.1f;
  float topOffset = 0, bottomOffset = 0;
  float sideOffset[2] = {}, topCornerOffset[2] = {}, bottomCornerOffset[2] = {};
  float border01 = 0;  // versions 0-1: the one value s for the whole border
  // References in the version's file order (9 in 7-9, 8 in 5-6, 6 in 4, 4 in
  // 0-3): names, or 16-byte ids in versions 6-9 (and 5 when uid is set).
  struct Ref {
    std::string name;
    bool uid = false;
    uint8_t id[16] = {};
  };
  std::vector<Ref> refs;
};

inline void PanelColor(Writer& w, const uint8_t (&c)[4], bool bgra) {
  if (bgra) w.u8(c[2]).u8(c[1]).u8(c[0]).u8(c[3]);
  else w.u8(c[0]).u8(c[1]).u8(c[2]).u8(c[3]);
}

// The fixed record of a version: 100, 100, 99, 88, 88, 78, 54, 54, 32, 28 bytes (9 down to 0).
inline void PanelRecord(Writer& w, int version, const PanelRecipe& s) {
  auto color = [&](const uint8_t (&c)[4]) { PanelColor(w, c, version <= 2); };
  auto vec2 = [&](const float (&v)[2]) { w.f32(v[0]).f32(v[1]); };
  if (version >= 7) {
    w.u8(s.centerStretch).u8(s.shadowShifted).u8(s.shadowOpacity);
    if (version >= 8) w.u8(s.decorationMode);
    color(s.center), color(s.bar), color(s.border), color(s.decoration), color(s.blur);
    w.f32(s.shadowSize).f32(s.shadowOffset).f32(s.centerScale).f32(s.barSize).f32(s.borderSize);
    w.f32(s.sideMinScale).f32(s.topHeight).f32(s.bottomHeight).f32(s.sideWidth);
    w.f32(s.topCornerSize).f32(s.bottomCornerSize).f32(s.topOffset).f32(s.bottomOffset);
    vec2(s.sideOffset), vec2(s.topCornerOffset), vec2(s.bottomCornerOffset);
  } else if (version >= 5) {
    w.u8(s.centerStretch).u8(s.topIsBar).u8(s.shadowShifted).u8(s.shadowOpacity);
    color(s.center), color(s.border), color(s.decoration), color(s.blur);
    w.f32(s.shadowSize).f32(s.shadowOffset).f32(s.borderSize).f32(s.centerScale);
    w.f32(s.topHeight).f32(s.bottomHeight).f32(s.sideWidth).f32(s.topCornerSize).f32(s.bottomCornerSize);
    w.f32(s.topOffset).f32(s.bottomOffset).f32(s.sideOffset[0]).f32(s.sideOffset[1]);
    vec2(s.topCornerOffset), vec2(s.bottomCornerOffset);
  } else if (version >= 2) {
    w.u8(s.centerStretch).u8(s.shadowOpacity);
    color(s.center), color(s.border), color(s.blur);
    w.f32(s.shadowOffset).f32(s.shadowSize).f32(s.borderSize).f32(s.centerScale);
    w.f32(s.topCornerSize).f32(s.topHeight);
    if (version == 4) {
      w.f32(s.bottomHeight).f32(s.sideWidth);
      vec2(s.topCornerOffset);
      w.f32(-7).f32(s.topOffset).f32(-7).f32(s.bottomOffset).f32(s.sideOffset[0]).f32(s.sideOffset[1]);
    } else {
      vec2(s.topCornerOffset);
      w.f32(-7).f32(s.topOffset);
    }
  } else {
    w.u8(s.shadowOpacity).u8(s.centerStretch).u8(0xEE).u8(0xEE);
    color(s.center), color(s.border);
    if (version == 1) color(s.blur);
    w.f32(s.centerScale).f32(s.border01).f32(s.shadowSize).f32(s.shadowOffset);
  }
}

// One reference in the version's form.
inline void PanelRef(Writer& w, int version, const PanelRecipe::Ref& r) {
  const int n = int(r.name.size());
  auto chars = [&] {
    for (char c : r.name) w.u8(uint8_t(c));
  };
  if (version >= 6 || (version == 5 && r.uid)) {
    if (version == 5) w.u8(2);  // an asset reference by id
    int length = 0;
    for (int i = 0; i < 16; i++)
      if (r.id[i]) length = i + 1;
    if (version >= 6) w.u8(length);
    for (int i = 0; i < (version >= 6 ? length : 16); i++) w.u8(r.id[i]);
  } else if (version == 5) {
    if (!n) {
      w.u8(0);  // none
      return;
    }
    w.u8(1);  // by name, then the current string form (a length below 64 is one byte)
    w.u8(n);
    chars();
  } else if (version == 4) {
    w.u8(n ? 0x40 | (n - 1) : 0);  // the previous string form: bit 6 and length - 1 below 65
    chars();
  } else if (version >= 2) {
    w.i32(n);
    chars();
  } else {
    w.i32(n);
    chars();
    w.u8(0);  // the terminating zero
  }
}

inline Bytes PanelFile(int version, const PanelRecipe& s) {
  Writer w;
  w.u8('G').u8('S').u8('T').u8('L').varUInt(uint32_t(version));
  PanelRecord(w, version, s);
  for (const PanelRecipe::Ref& r : s.refs) PanelRef(w, version, r);
  return w.b;
}

// The number of references each version stores.
inline int PanelRefCount(int version) { return version >= 7 ? 9 : version >= 5 ? 8 : version == 4 ? 6 : 4; }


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

// --- GSKN ---

// A skin file of version 0, 1 or 2 with its records in the versions given.
// References are none unless named (asset references by name in the records
// that use them, compact UIDs elsewhere); other colours count up from
// colourBase so that every field differs.
struct SkinRecipe {
  int lookB = 1, lookC = 1, lookH = 3, window = 1;  // record versions
  int requiredZero = 0;                              // before the image button
  uint8_t lookHColors[5][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}};
  float lookHValue = 0.5f;
  float lookCValues[2] = {0.25f, 0.75f};
  uint8_t lookFColor[4] = {9, 8, 7, 6};
  std::u16string lookFPanel;                             // an asset name
  std::u16string descriptionStyle, descriptionPanel;     // asset names
  uint8_t focusColor[4] = {11, 12, 13, 14};
  int colourBase = 100;
};

inline Bytes SkinFile(int version, const SkinRecipe& s) {
  Writer w;
  int next = s.colourBase;
  auto colour = [&] { w.u8(next).u8(next + 1).u8(next + 2).u8(next + 3), next = (next + 4) & 0xFF; };
  auto colours = [&](int n) {
    for (int i = 0; i < n; i++) colour();
  };
  auto none = [&] { w.u8(0); };  // an empty asset reference
  auto noUID = [&] { w.u8(0); };  // a zero compact UID
  auto ref = [&](bool by_uid) { by_uid ? noUID() : none(); };
  auto button = [&] {
    w.varUInt(0);
    colours(4);
    w.f32(0.5f).f32(0.25f);
    for (int i = 0; i < 5; i++) none();
  };
  auto imageButton = [&] {
    w.varUInt(0);
    button();
    colour();
    none();
  };
  auto textBox = [&](const std::u16string& style, const std::u16string& panel) {
    w.varUInt(0);
    colour();
    w.f32(0.02f);
    AssetName(w, style);
    AssetName(w, panel);
  };
  w.u8('G').u8('S').u8('K').u8('N').varUInt(uint32_t(version));
  colours(3);
  for (uint8_t b : s.focusColor) w.u8(b);
  ref(version >= 1), ref(version >= 1);  // font, text style
  button();
  w.varUInt(0), colours(2), none(), none(), none();  // look A
  w.varUInt(uint32_t(s.requiredZero));
  imageButton();
  textBox(s.descriptionStyle, s.descriptionPanel);
  textBox(u"", u"");
  // Look B.
  w.varUInt(uint32_t(s.lookB));
  colours(3);
  for (int i = 0; i < 4; i++) ref(s.lookB == 1);
  if (s.lookB == 1) noUID();
  button();
  // Look C.
  w.varUInt(uint32_t(s.lookC));
  colours(3);
  w.f32(s.lookCValues[0]);
  if (s.lookC == 1) w.f32(s.lookCValues[1]);
  for (int i = 0; i < 3; i++) ref(s.lookC == 1);
  // Looks D and E.
  w.varUInt(0), colours(2), w.f32(0.1f).f32(0.2f).f32(0.3f), none(), none(), none();
  w.varUInt(0), w.u8(1), colours(2), w.f32(0.4f), none(), none(), none();
  if (version >= 1) w.varUInt(0), imageButton();  // image button 3
  // Look F.
  w.varUInt(0);
  for (uint8_t b : s.lookFColor) w.u8(b);
  AssetName(w, s.lookFPanel);
  imageButton();
  // Scroll bar, look G, tabs, text.
  w.varUInt(0), colour(), none(), imageButton(), imageButton(), imageButton();
  w.varUInt(0), w.u8(2), colours(3), w.i32(77), none(), none(), none();
  w.varUInt(0);
  for (int i = 0; i < 10; i++) button();
  w.varUInt(0), none();
  // Look H.
  w.varUInt(uint32_t(s.lookH));
  auto hColour = [&](int i) {
    for (uint8_t b : s.lookHColors[i]) w.u8(b);
  };
  if (s.lookH == 0) hColour(0), hColour(2), hColour(4);
  else for (int i = 0; i < 5; i++) hColour(i);
  if (s.lookH == 3) w.f32(s.lookHValue);
  for (int i = 0; i < 4; i++) ref(s.lookH >= 1);
  if (s.lookH >= 2) imageButton();
  if (version >= 2) w.varUInt(0), colour(), noUID();  // look I
  // Window.
  w.varUInt(uint32_t(s.window));
  colours(2);
  w.f32(0.6f).f32(0.7f);
  if (s.window == 1) w.f32(0.01f).f32(0.02f);
  for (int i = 0; i < 6; i++) ref(s.window == 1);
  imageButton(), imageButton(), imageButton();
  return w.b;
}

}  // namespace gui_bytes
