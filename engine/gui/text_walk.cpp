// The shared walker: tokens of the plain text and its items, the pen's
// advances in the three spacing modes, images and inline panel widths.
#include "engine/gui/text_walk.h"

#include <algorithm>
#include <cstdint>
#include <emmintrin.h>
#include <immintrin.h>

namespace OV {

Memc<TextSplit>& TextSplits() {
  static Memc<TextSplit> splits;
  return splits;
}

namespace {

// The units of one aligned block that are 0 or `stop`, two mask bits each.
__attribute__((no_sanitize("address"))) unsigned BlockHits(const char16_t* block, __m128i zero, __m128i wanted) {
  const __m128i units = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
  return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, zero), _mm_cmpeq_epi16(units, wanted))));
}

// FindUnit sixteen units at a time from aligned 32-byte blocks, which never
// cross a page either; all its reads are of such blocks.
__attribute__((no_sanitize("address"), target("avx2"))) const char16_t* FindUnitWide(const char16_t* p,
                                                                                   char16_t stop) {
  const auto* block = reinterpret_cast<const char16_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(31));
  const __m256i zero = _mm256_setzero_si256(), wanted = _mm256_set1_epi16(short(stop));
  __m256i units = _mm256_load_si256(reinterpret_cast<const __m256i*>(block));
  unsigned found = unsigned(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi16(units, zero),
                                                                 _mm256_cmpeq_epi16(units, wanted))));
  found &= ~0u << (2 * (p - block));
  while (!found) {
    block += 16;
    units = _mm256_load_si256(reinterpret_cast<const __m256i*>(block));
    found = unsigned(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi16(units, zero), _mm256_cmpeq_epi16(units, wanted))));
  }
  return block + (__builtin_ctz(found) >> 1);
}

}  // namespace

// Eight units at a time from aligned blocks (sixteen with AVX2), the first
// from the block that holds p with the units before p masked off. A block
// never crosses a page, so reading all of it is safe, though it may read
// before p and past the text's end: the address checker is told so (the
// block readers do every read).
const char16_t* FindUnit(const char16_t* p, char16_t stop) {
  if (reinterpret_cast<uintptr_t>(p) & 1) {  // units off their alignment: one at a time
    while (*p && *p != stop) p++;
    return p;
  }
  if (WideGlyphRuns) return FindUnitWide(p, stop);
  const auto* block = reinterpret_cast<const char16_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(15));
  const __m128i zero = _mm_setzero_si128(), wanted = _mm_set1_epi16(short(stop));
  unsigned found = BlockHits(block, zero, wanted) & (~0u << (2 * (p - block)));
  while (!found) {
    block += 8;
    found = BlockHits(block, zero, wanted);
  }
  return block + (__builtin_ctz(found) >> 1);
}

bool TextWalk::begin(const TextStyle& s, const char* text8, const char16_t* text16, const TextItem* its,
                     int count) {
  style = &s;
  baseFont = s.usedFont();
  if (!baseFont) return false;
  spacing = s.spacing;
  step = s.space * s.size.x;
  shadow = s.shadow;
  color = s.color;
  panel = nullptr;
  panelX = 0;
  t16 = text16;
  t8 = text16 ? nullptr : text8;
  items = its;
  itemsLeft = its ? std::max(count, 0) : 0;
  offset = 0;
  x = 0, pending = 0, stepOwed = false, prevBase = 0;
  setFont(baseFont);
  return true;
}

void TextWalk::setFont(Font* f) {
  font = f ? f : baseFont;
  float h = font->height;
  px = h > 0 ? style->size.x / h : 0;
  py = h > 0 ? style->size.y / h : 0;
}

void TextWalk::startAt(const TextSplit& line) {
  shadow = line.shadow;
  color = line.color;
  offset = line.offset;
  itemsLeft = line.itemsLeft;
  items = line.items;
  panel = line.panel;
  t8 = line.text8;
  t16 = line.text16;
  x = 0, pending = 0, stepOwed = false, prevBase = 0;
  // The pixel size follows the font and the style alone: kept when the font is.
  if (Font* f = line.font ? line.font : baseFont; f != font) setFont(f);
  panelX = 0;
  if (panel) x = panelLeft(*panel);
}

TextSplit TextWalk::snapshot() const {
  TextSplit s;
  s.shadow = shadow;
  s.color = color;
  s.offset = offset;
  s.itemsLeft = itemsLeft;
  s.items = items;
  s.font = font;
  s.panel = panel;
  s.text8 = t8;
  s.text16 = t16;
  return s;
}

TextWalk::Token TextWalk::next(char16_t& c, const TextItem*& item) {
  for (;;) {
    c = unit();
    if (c) {
      stepUnit();
      return CHAR;
    }
    t8 = nullptr, t16 = nullptr;
    if (itemsLeft <= 0) return END;
    item = items++;
    itemsLeft--;
    if (item->kind == TEXT_ITEM_TEXT) {
      if (item->text.is()) t16 = item->text.text();
      continue;
    }
    if (item->kind == TEXT_ITEM_IMAGE && item->image) offset++;
    return ITEM;
  }
}

// --- Pen ---

float TextWalk::charWidth(char16_t c) const {
  return spacing == 0 ? step : px * float(font->charWidth(c));
}

void TextWalk::finishPending() {
  if (!pending) return;
  x += px * float(font->charAdvance(pending, 0, spacing));
  pending = 0;
  stepOwed = true;
}

float TextWalk::imageWidth(const Image* image) const {
  if (!image || image->h() <= 0) return spacing == 0 ? step : 0;
  float w = style->size.y * float(image->w()) / float(image->h());
  return spacing == 0 ? std::max(w, step) : w + step;
}

void TextWalk::addImage(const Image* image) {
  finishPending();
  if (stepOwed && spacing) x += step;
  stepOwed = false;
  x += imageWidth(image);
  prevBase = 0;
}

bool TextWalk::applyState(const TextItem& item) {
  switch (item.kind) {
    case TEXT_ITEM_COLOR: color = item.color; return true;
    case TEXT_ITEM_COLOR_RESET: color = style->color; return true;
    case TEXT_ITEM_SHADOW: shadow = item.shadow; return true;
    case TEXT_ITEM_SHADOW_RESET: shadow = style->shadow; return true;
    case TEXT_ITEM_FONT:
      finishPending();
      setFont(item.font());
      return true;
    default: return false;
  }
}

namespace {
float BorderFactor(const PanelImage& p, float height) {
  float f = 1;
  p.scaleForHeight(f, height);
  return f;
}
}  // namespace

float TextWalk::panelLeft(const PanelImage& p) const {
  return p.settings.middleLeftWidth * BorderFactor(p, style->size.y);
}

float TextWalk::panelWidth(const PanelImage& p, float content) const {
  float f = BorderFactor(p, style->size.y);
  float w = std::max(style->size.y, (p.settings.middleLeftWidth + p.settings.middleRightWidth) * f + content);
  return spacing == 0 ? std::max(w, step) : w;
}

void TextWalk::closePanel() {
  if (!panel) return;
  finishPending();
  float content = x - panelX - panelLeft(*panel);
  x = panelX + panelWidth(*panel, content);
  stepOwed = spacing != 0;
  panel = nullptr;
}

void TextWalk::panelItem(const PanelImage* p) {
  closePanel();
  if (!p) return;
  finishPending();
  if (stepOwed && spacing) x += step;
  stepOwed = false;
  panel = p;
  panelX = x;
  x += panelLeft(*p);
  prevBase = 0;
}

}  // namespace OV
