// The walker that measuring, splitting and drawing share: the position in a
// plain text (8-bit or UTF-16) and its items, the font in force with its pixel
// size, the colour, shadow and open panel, and the pen with its pending
// character (a kerned advance needs the character that follows). Also
// TextSplit, one line of split text, and the global split array.
#pragma once
#include <cstdint>

#include "engine/base/char_table.h"
#include "engine/gui/font.h"
#include "engine/gui/panel_image.h"
#include "engine/gui/text_item.h"
#include "engine/gui/text_style.h"
#include "engine/memory/memc.h"

namespace OV {

// Marks drawn over the character before them; they take no width.
inline constexpr uint16_t MarkFlags = CF_COMBINING | CF_LOW_SURROGATE;
inline bool IsMark(char16_t c) { return c && (CharFlags(c) & MarkFlags); }

// One line of split text: the state at its start.
struct TextSplit {
  uint8_t shadow = 0;
  Color color{0, 0, 0, 0};
  int offset = 0;   // the line's first character, counting item text and one per inline image
  int length = -1;  // characters on the line; -1: to the end
  int itemsLeft = 0;
  const TextItem* items = nullptr;
  Font* font = nullptr;
  const PanelImage* panel = nullptr;
  const char* text8 = nullptr;
  const char16_t* text16 = nullptr;
};

// Reused by every split: valid until the next one (main thread only).
Memc<TextSplit>& TextSplits();

// Text drawing writes runs of glyphs eight floats at a time, and the line
// feed scan reads sixteen units at a time (AVX2), when the processor has it,
// else four and eight; tests turn it off to hold both to the rules.
extern bool WideGlyphRuns;

// The first unit from p on that is 0 or stop.
const char16_t* FindUnit(const char16_t* p, char16_t stop);

struct TextWalk {
  enum Token : uint8_t { END, CHAR, ITEM };

  const TextStyle* style = nullptr;
  Font* baseFont = nullptr;  // the style's (or the skin's)
  Font* font = nullptr;      // in force
  float px = 0, py = 0;      // one font pixel in screen units
  float step = 0;            // the constant step
  uint8_t spacing = 2;
  uint8_t shadow = 255;
  Color color{255, 255, 255, 255};
  const PanelImage* panel = nullptr;
  float panelX = 0;  // where the open panel starts
  // Position.
  const char* t8 = nullptr;
  const char16_t* t16 = nullptr;
  const TextItem* items = nullptr;
  int itemsLeft = 0;
  int offset = 0;
  // Pen.
  float x = 0;
  char16_t pending = 0;  // the last character, its advance not yet known
  bool stepOwed = false; // a finished run owes the step before what follows
  char16_t prevBase = 0; // the last character taken, for break tests

  // Null when the style has no font and there is no skin font.
  bool begin(const TextStyle& s, const char* text8, const char16_t* text16, const TextItem* items, int count);
  void setFont(Font* f);
  void startAt(const TextSplit& line);
  TextSplit snapshot() const;

  char16_t unit() const { return t16 ? *t16 : t8 ? char16_t(uint8_t(*t8)) : char16_t(0); }
  void stepUnit() {
    if (t16) t16++;
    else t8++;
    offset++;
  }
  // The next token: a unit (c), an item (item, consumed), or the end. Text
  // items become the run being read; empty ones are passed over.
  Token next(char16_t& c, const TextItem*& item);

  // --- Pen ---
  float charWidth(char16_t c) const;  // the width a character needs to fit
  // Where c would start. Inline, as takeChar: the walk's step for every character.
  float penBefore(char16_t c) const {
    if (spacing == 0) return x;
    if (pending) return x + step + px * float(pendingAdvance(c));
    return stepOwed ? x + step : x;
  }
  void addChar(char16_t c) { takeChar(c); }
  float takeChar(char16_t c) {  // addChar, giving where c starts (penBefore)
    prevBase = c;
    if (spacing == 0) {
      float at = x;
      x += step;
      return at;
    }
    x = penBefore(c);
    stepOwed = false;
    pending = c;
    return x;
  }
  void finishPending();
  float imageWidth(const Image* image) const;
  void addImage(const Image* image);
  // Colour, shadow and font items; false for the others.
  bool applyState(const TextItem& item);
  // The inline panel's width for content of width w (its borders at this size).
  float panelWidth(const PanelImage& p, float content) const;
  float panelLeft(const PanelImage& p) const;
  // A panel item: closes the open panel (its width replaces its content's)
  // and opens the item's (null: none).
  void panelItem(const PanelImage* p);
  void closePanel();
  float end() {
    finishPending();
    return x;
  }
  // Passes over the units of the run being read up to the next stop unit or
  // the run's end.
  void skipTo(char16_t stop) {
    if (t16) {
      const char16_t* p = FindUnit(t16, stop);
      offset += int(p - t16), t16 = p;
    } else if (t8) {
      const char* p = t8;
      while (*p && char16_t(uint8_t(*p)) != stop) p++;
      offset += int(p - t8), t8 = p;
    }
  }

 private:
  // Font::charAdvance of the pending character before c; its width in mode 1
  // (the glyph's, else the line height) without the call.
  int pendingAdvance(char16_t c) const {
    if (spacing != 1) return font->charAdvance(pending, c, spacing);
    const Font::Glyph* g = font->glyph(pending);
    return g ? g->width : font->height;
  }
};

// The width of a split line from w (at its start) to the offset end (-1: the
// text's end) or a line feed.
float MeasureLine(TextWalk w, int end);

// Splits the text into TextSplits(): at line feeds, and with wrap also at
// width. Gives the line count (0 only without a font); widest, when asked,
// the width of the widest line. Every line holds at least one character, so a
// zero, negative or NaN width puts one character (with its marks) on a line.
int SplitText(const TextStyle& style, const char* text8, const char16_t* text16, const TextItem* items, int count,
              bool wrap, float width, float* widest = nullptr);

}  // namespace OV
