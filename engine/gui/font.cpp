// The font record: emptying, the character map with its fallback glyph, the
// width queries with 8-band kerning, and the "Font" cache.
#include "engine/gui/font.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/base/char_table.h"
#include "engine/file/cache.h"
#include "engine/file/pak.h"
#include "engine/file/pak_set.h"

namespace OV {

namespace {

// The fallback glyph is the first of these the font has.
constexpr char16_t FallbackOrder[] = {u'\u2370', u'\uFFFD', u'?', u'*', u'#', u'.'};
// The order's units below 0x40, as bits.
constexpr uint64_t FallbackBits = (1ull << '?') | (1ull << '*') | (1ull << '#') | (1ull << '.');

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
  delDrawTables();
  subPixel = height = 0;
  paddingLeft = paddingTop = paddingRight = paddingBottom = 0;
  std::fill(std::begin(charToGlyph256), std::end(charToGlyph256), NoGlyph);
  std::fill(std::begin(charToGlyph), std::end(charToGlyph), NoGlyph);
  return *this;
}

// --- Character map ---

// One pass over the table: every entry starts as the fallback (high
// surrogates as none), then the glyphs go in, last to first so the first
// glyph of a character wins. The fallback is found in the records first, so
// the 128 KiB are written once, with wide stores, and never read back.
void Font::buildCharMap() {
  delDrawTables();
  const int count = std::min(glyphs.elms(), int(NoGlyph));
  uint16_t fallback = NoGlyph;
  int rank = int(std::size(FallbackOrder));
  for (int i = 0; i < count && rank > 0; i++) {
    const char16_t c = glyphs[i].chr;
    // Only these units can be in the order: one compare for nearly every glyph.
    if (c != u'\u2370' && c != u'\uFFFD' && (c > u'?' || !((FallbackBits >> c) & 1))) continue;
    for (int k = 0; k < rank; k++) {
      if (FallbackOrder[k] != c) continue;
      rank = k, fallback = uint16_t(i);
      break;
    }
  }
  std::fill(charToGlyph, charToGlyph + 0xD800, fallback);
  std::fill(charToGlyph + 0xD800, charToGlyph + 0xDC00, NoGlyph);
  std::fill(charToGlyph + 0xDC00, charToGlyph + 0x10000, fallback);
  for (int i = count - 1; i >= 0; i--)
    if (char16_t c = glyphs[i].chr) charToGlyph[c] = uint16_t(i);
  charToGlyph[0] = NoGlyph;
  std::copy(charToGlyph, charToGlyph + 256, charToGlyph256);
  // Whether c has a glyph of its own (not only the fallback's).
  auto own = [&](char16_t c) {
    uint16_t g = charToGlyph[c];
    return g < count && glyphs[g].chr == c;
  };
  // High surrogates and the first units of emoji names stay unmapped, so the
  // drawing can look the pair or the emoji up instead.
  if (fallback != NoGlyph && EmojiPak) {
    for (int i = 0; i < EmojiPak->totalFiles(); i++) {
      const PakFile& file = EmojiPak->file(i);
      if (!file.dir() && file.name && file.name[0] && !own(file.name[0])) charToGlyph[file.name[0]] = NoGlyph;
    }
  }
  if (own(u' ')) charToGlyph[0xA0] = charToGlyph[u' '];
}

// --- Quads for drawing ---

void Font::delDrawTables() {
  for (SizedQuads& s : sized) s.quads.del();
  nextSize = 0;
  plainGlyph.del();
  glyphImage.del();
}

namespace {
bool NegativeZero(float v) { return v == 0 && std::signbit(v); }
}  // namespace

Font::DrawTables Font::drawTables(float px, float py) const {
  const int n = glyphs.elms();
  if (n == 0) return {nullptr, nullptr, nullptr};
  // The space's entry follows the glyphs, where an index is left for it.
  const uint16_t space = charToGlyph[u' '];
  const bool space_entry = space < n && n < NoGlyph;
  const int entries = n + 1;
  if (!plainGlyph.elms()) {
    glyphImage.setNumDiscard(entries);
    for (int i = 0; i < n; i++) glyphImage[i] = glyphs[i].image;
    glyphImage[n] = space_entry ? glyphs[space].image : 0;
    plainGlyph.setNumDiscard(0x10000);
    constexpr uint16_t Stop = CF_COMBINING | CF_LOW_SURROGATE | CF_HIGH_SURROGATE;
    for (int c = 0; c < 0x10000; c++) plainGlyph[c] = (CharFlagTable[c] & Stop) ? NoGlyph : charToGlyph[c];
    plainGlyph[0] = plainGlyph[u'\n'] = NoGlyph;
    // A -0 coordinate would come out +0 from the rows' sums.
    for (int c = 1; c < 0x10000; c++) {
      const uint16_t g = plainGlyph[c];
      if (g >= n) continue;
      const Rect& t = glyphs[g].texRect;
      if (NegativeZero(t.min.x) || NegativeZero(t.min.y) || NegativeZero(t.max.x) || NegativeZero(t.max.y))
        plainGlyph[c] = NoGlyph;
    }
    plainGlyph[u' '] = space_entry ? uint16_t(n) : NoGlyph;  // no quad is drawn for it
  }
  auto tables = [&](const SizedQuads& s) {
    return DrawTables{s.quads.data(), glyphImage.data(), plainGlyph.data()};
  };
  for (const SizedQuads& s : sized)
    if (s.quads.elms() == entries && s.px == px && s.py == py) return tables(s);
  SizedQuads& s = sized[nextSize];
  nextSize = (nextSize + 1) % QuadSizes;
  s.px = px, s.py = py;
  s.quads.setNumDiscard(entries);
  const float half_px = 0.5f * px;
  for (int i = 0; i < entries; i++) {
    const bool is_space = i == n;
    const Glyph& g = glyphs[is_space ? (space_entry ? space : 0) : i];
    // The top edge's term and the bottom's, as the general walk places them.
    const float ty = py * (float(paddingTop) - float(g.offsetY)), tb = ty - py * float(g.heightPadded);
    const float wq = px * float(g.widthPadded);
    const float u0 = g.texRect.min.x, v0 = g.texRect.min.y, u1 = g.texRect.max.x, v1 = g.texRect.max.y;
    s.quads[i] = Quad{{{-0.0f, ty, u0, v0}, {3.5f, wq, ty, u1}, {v0, 3.5f, wq, tb}, {u1, v1, -1.5f, -0.0f},
                       {tb, u0, v1, -1.5f}},
                      px * float(g.width),
                      half_px * float(g.width),
                      is_space ? 0 : QuadBytes,
                      {}};
  }
  return tables(s);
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
