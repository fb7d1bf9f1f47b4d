// "TXDS" files: magic, var-uint version (0 to 4), a fixed block of 32, 32, 32,
// 31 or 35 bytes (colours stored b, g, r, a before version 2; the shade from
// version 1; the selection colour from version 4), then the font as a byte
// string (0), a 32-bit-length string (1-3) or an asset reference (4). Also the
// reset to the skin's styles and the "Text Style" cache.
#include "engine/gui/text_style.h"

#include <cstring>

#include "engine/file/cache.h"
#include "engine/file/file.h"
#include "engine/gui/gui_skin.h"
#include "engine/misc/path.h"

namespace OV {


namespace {

constexpr uint32_t TextStyleMagic = 0x53445854;  // "TXDS"
constexpr uint32_t LastVersion = 4;
constexpr int FixedBytes[LastVersion + 1] = {32, 32, 32, 31, 35};

const TextStyle* SkinStyle(int kind) {
  if (!CurrentGuiSkin) return nullptr;
  return kind == 1 ? CurrentGuiSkin->text() : CurrentGuiSkin->textStyle();
}

float FloatAt(const uint8_t* b) {
  float v;
  std::memcpy(&v, b, 4);
  return v;
}

// align x, y, size x, y, space, line spacing from six consecutive floats.
void ReadFloats(TextStyle& s, const uint8_t* b) {
  s.align = {FloatAt(b), FloatAt(b + 4)};
  s.size = {FloatAt(b + 8), FloatAt(b + 12)};
  s.space = FloatAt(b + 16);
  s.lineSpacing = FloatAt(b + 20);
}

void ReadFixed(TextStyle& s, uint32_t version, const uint8_t* b) {
  s.spacing = b[0];
  s.shadow = b[1];
  if (version <= 2) {
    s.shade = version == 0 ? 230 : b[2];
    s.color = version <= 1 ? Color(b[6], b[5], b[4], b[7]) : Color(b[4], b[5], b[6], b[7]);
    ReadFloats(s, b + 8);
    return;
  }
  s.shade = b[2];
  s.color = Color(b[3], b[4], b[5], b[6]);
  if (version == 3) {
    ReadFloats(s, b + 7);
    return;
  }
  s.selectionColor = Color(b[7], b[8], b[9], b[10]);
  ReadFloats(s, b + 11);
}

// getStr32 cuts a string to what the file holds; a style cut short in its
// font's name is damaged, so the length is checked first.
Str ReadStr32Whole(File& f) {
  uint32_t header = 0;
  if (!f.get(header)) return Str();
  int64_t bytes = int64_t(header & 0x7FFFFFFF) * (header >> 31 ? 2 : 1);
  if (bytes > f.left()) {
    f.ok = 0;
    return Str();
  }
  f.pos(f.pos() - 4);
  return f.getStr32();
}

Str ReadFontName(File& f, uint32_t version) {
  if (version == 0) return Str(f.getStr8Raw32());
  if (version <= 3) return ReadStr32Whole(f);
  return f.getAsset();
}

}  // namespace

TextStyle& TextStyle::reset(int kind) {
  const TextStyle* from = SkinStyle(kind);
  if (from == this) return *this;
  if (from) return *this = *from;
  spacing = 2, pixelAlign = 1, shadow = 255, shade = 230;
  color = imageColor = Color(255, 255, 255, 255);
  selectionColor = SelectionColor;
  align = {0, 0};
  size = {0.08f, 0.08f};
  space = 0.06f;
  lineSpacing = 1;
  edit = nullptr;
  font = nullptr;
  fontRef.clear();
  return *this;
}

Font* TextStyle::usedFont() const {
  if (font) return font;
  return CurrentGuiSkin ? CurrentGuiSkin->font() : nullptr;
}

bool TextStyle::load(File& f, const char16_t* path) {
  pixelAlign = 1;
  edit = nullptr;
  uint32_t magic = 0, version = 0;
  bool ok = f.get(magic) && magic == TextStyleMagic;
  if (ok) f.getVarUInt(version);
  ok = ok && f.ok && version <= LastVersion;
  uint8_t fixed[35] = {};
  ok = ok && f.get(fixed, FixedBytes[version]);
  if (ok) {
    ReadFixed(*this, version, fixed);
    if (version < 4) selectionColor = SelectionColor;
    Str name = ReadFontName(f, version);
    // A damaged file loads no font: the style is reset anyway.
    if (f.ok) fontRef.get(name, path);
    font = fontRef();
  }
  if (ok && f.ok) return true;
  reset(0);
  return false;
}

// --- The "Text Style" cache ---

template <>
bool ClassFunc<TextStyle>::LoadName(void* data, const Str& name) {
  TextStyle& style = *static_cast<TextStyle*>(data);
  File f;
  if (!f.openRead(name)) {
    style.reset(0);
    return false;
  }
  PathBuffer dir;
  return style.load(f, FileDir(name.text(), -1, dir));
}

Cache<TextStyle>& TextStyleCache() {
  static Cache<TextStyle> cache("Text Style", 64);
  return cache;
}

}  // namespace OV
