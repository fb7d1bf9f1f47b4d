// TextStyle: how GUI text looks (font, size, colours, shadow, spacing mode,
// alignment, line spacing), read from "TXDS" files (versions 0 to 4) and shared
// through the "Text Style" cache. Measuring, splitting and drawing text in a
// style are text_measure.cpp, text_split.cpp and text_draw.cpp.
//
// Map: TextEdit | TextStyle (fields, loading, text operations) | the cache
#pragma once
#include <cstdint>

#include "engine/file/cache_ref.h"
#include "engine/gui/font.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"

namespace OV {

class File;
struct TextItem;

// What drawing reads of an edited text's state.
struct TextEdit {
  uint8_t overwrite = 0;  // 1: overwrite mode (the caret is a block)
  int cursor = -1;        // character index; -1 none
  int selection = -1;     // the selection's other end; -1 none
};

inline constexpr Color SelectionColor(51, 153, 255, 64);

using FontRef = CacheRef<Font, FontCache>;

class TextStyle {
 public:
  uint8_t spacing = 2;     // 0 constant step, 1 glyph width, 2 kerned
  uint8_t pixelAlign = 1;  // snap line starts and glyph edges to screen pixels
  uint8_t shadow = 255;
  uint8_t shade = 230;
  Color color{255, 255, 255, 255};
  Color imageColor{255, 255, 255, 255};  // tint of emoji and inline images
  Color selectionColor = SelectionColor;
  Vec2 align{0, 0};
  Vec2 size{0.08f, 0.08f};  // one line's width and height in screen units
  float space = 0.06f;      // extra advance per character, a fraction of size.x
  float lineSpacing = 1;
  TextEdit* edit = nullptr;  // not owned
  Font* font = nullptr;      // not owned; null: the skin's font
  FontRef fontRef;           // what the style itself holds

  // A new style is the skin's default style, or the defaults without one.
  TextStyle() { reset(0); }
  TextStyle(const TextStyle& other) = default;
  TextStyle& operator=(const TextStyle& other) = default;

  // Kind 0: the skin's default style; 1: its style for text objects. Without a
  // skin or that style, the defaults with no font.
  TextStyle& reset(int kind);
  // A "TXDS" file; fonts resolve next to path. On failure: reset(0) and false.
  bool load(File& f, const char16_t* path);

  // The font text in this style uses: its own, else the skin's (may be null).
  Font* usedFont() const;

  // --- Measuring (text_measure.cpp) ---
  // The whole text and items as one line (line feeds are not special).
  float lineWidth(const char16_t* text, const TextItem* items = nullptr, int item_count = 0) const;
  float lineWidth(const char* text, const TextItem* items = nullptr, int item_count = 0) const;
  // The widest of the lines separated by line feeds.
  float textWidth(const char16_t* text, const TextItem* items = nullptr, int item_count = 0) const;

  // --- Drawing (text_draw.cpp) ---
  // wrap false splits at line feeds only; true also at width (< 0: the rectangle's).
  void drawText(const Rect& rect, const char16_t* text, const TextItem* items = nullptr, int item_count = 0,
                bool wrap = false, float width = -1) const;
};

template <typename T> class Cache;
Cache<TextStyle>& TextStyleCache();  // the "Text Style" cache

class Panel;
// A tooltip box at pos (its top-left corner; below the mouse cursor's image
// when asked) holding the text wrapped at the screen width less the padding,
// kept on the screen; drawn with the panel, or filled with the colour.
void DrawDescription(const Panel* panel, const Color& color, const TextStyle& style, const Vec2& pos,
                     const char16_t* text, const TextItem* items, int count, bool below_cursor, float padding);

}  // namespace OV
