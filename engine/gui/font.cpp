// The font record: emptying, the character map with its fallback glyph, the
// width queries with 8-band kerning, and the "Font" cache.
#include "engine/gui/font.h"

#include <algorithm>

#include "engine/base/char_table.h"
#include "engine/file/cache.h"
#include "engine/file/pak.h"
#include "engine/file/pak_set.h"
#include "engine/memory/memc.h"

namespace OV {

namespace {

// The fallback glyph is the first of these the font has.
constexpr char16_t FallbackOrder[] = {u'\u2370', u'\uFFFD', u'?', u'*', u'#', u'.'};

// Kerning is halved next to characters with this flag (CharFlag).
constexpr uint16_t HalfKerningFlag = CF_NOT_LETTER;

}  // namespace

Font::Font() {
  std::fill(std::begin(charToGlyph256), std::end(charToGlyph256), NoGlyph);
  std::fill(std::begin(charToGlyph), std::end(charToGlyph), NoGlyph);
}

Font& Font::del() {
  for (int i = images.elms() - 1; i >= 0; i--) images[i].del();
  images.del();
  glyphs.del();
  subPixel = height = 0;
  paddingLeft = paddingTop = paddingRight = paddingBottom = 0;
  std::fill(std::begin(charToGlyph256), std::end(charToGlyph256), NoGlyph);
  std::fill(std::begin(charToGlyph), std::end(charToGlyph), NoGlyph);
  return *this;
}

// --- Character map ---

void Font::buildCharMap() {
  std::fill(std::begin(charToGlyph256), std::end(charToGlyph256), NoGlyph);
  std::fill(std::begin(charToGlyph), std::end(charToGlyph), NoGlyph);
  // Last to first, so the first glyph of a character wins.
  int last = std::min(glyphs.elms(), int(NoGlyph)) - 1;
  for (int i = last; i >= 0; i--) {
    char16_t c = glyphs[i].chr;
    if (!c) continue;
    charToGlyph[c] = uint16_t(i);
    if (c < 256) charToGlyph256[c] = uint16_t(i);
  }
  uint16_t space = charToGlyph[u' '];
  uint16_t fallback = NoGlyph;
  for (char16_t c : FallbackOrder) {
    if (charToGlyph[c] == NoGlyph) continue;
    fallback = charToGlyph[c];
    break;
  }
  if (fallback != NoGlyph) {
    for (int c = 1; c < 256; c++)
      if (charToGlyph256[c] == NoGlyph) charToGlyph256[c] = fallback;
    // High surrogates and the first units of emoji names stay unmapped, so
    // the drawing can look the pair or the emoji up instead.
    Memc<char16_t> keep;
    if (EmojiPak) {
      for (int i = 0; i < EmojiPak->totalFiles(); i++) {
        const PakFile& file = EmojiPak->file(i);
        if (!file.dir() && file.name && file.name[0] && charToGlyph[file.name[0]] == NoGlyph) keep.add(file.name[0]);
      }
    }
    // Whole blocks (0xD800 and 0x2400 units, both multiples of the vector
    // width) with a select rather than a branch, so the fill vectorises;
    // character 0 is put back after.
    auto fill = [&](int first, int end) {
      for (int c = first; c < end; c++) {
        uint16_t g = charToGlyph[c];
        charToGlyph[c] = g == NoGlyph ? fallback : g;
      }
    };
    fill(0, 0xD800);
    fill(0xDC00, 0x10000);
    charToGlyph[0] = NoGlyph;
    for (char16_t c : keep) charToGlyph[c] = NoGlyph;
  }
  if (space != NoGlyph) charToGlyph[0xA0] = space;
}

// --- Widths ---

int Font::charWidth(char16_t c) const {
  if (const Glyph* g = glyph(c)) return g->width;
  return c ? height : 0;
}

int Font::charAdvance(char16_t c, char16_t next, int spacing) const {
  if (spacing == 0) return 0;
  if (spacing == 1) return charWidth(c);
  const Glyph* a = glyph(c);
  if (!a) return c ? height : 0;
  const Glyph* b = glyph(next);
  if (!b) return a->width;
  int gap = -1;
  for (int i = 0; i < 8; i++) {
    if (a->rightGap[i] == 255 || b->leftGap[i] == 255) continue;
    int free = a->rightGap[i] + b->leftGap[i];
    if (gap < 0 || free < gap) gap = free;
  }
  if (gap < 0) return a->width;
  if (CharFlagsBoth(c, next) & HalfKerningFlag) gap >>= 1;
  return a->width - gap;
}

// --- The "Font" cache ---

template <>
bool ClassFunc<Font>::LoadName(void* data, const Str& name) {
  return static_cast<Font*>(data)->load(name);
}

Cache<Font>& FontCache() {
  static Cache<Font> cache("Font", 2);
  return cache;
}

}  // namespace OV
