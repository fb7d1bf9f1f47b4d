// TextItem: one entry of a GUI object's extended text, read in order after its
// plain text: more text, an inline image, colour and shadow changes, a font
// change or an inline panel. TextItems is the list a GUI object owns, with its
// stored form (version 0). Copies take new references.
#pragma once
#include <cstdint>

#include "engine/base/str.h"
#include "engine/file/cache_ref.h"
#include "engine/gui/font.h"
#include "engine/gui/panel_image.h"
#include "engine/image/image_ptr.h"
#include "engine/math/color.h"
#include "engine/memory/memc.h"

namespace OV {

class File;

enum TEXT_ITEM_KIND : uint8_t {
  TEXT_ITEM_NONE = 0,
  TEXT_ITEM_TEXT = 1,          // a string, used when not empty
  TEXT_ITEM_IMAGE = 2,         // an inline image; null = nothing
  TEXT_ITEM_COLOR = 3,         // replaces the text colour
  TEXT_ITEM_COLOR_RESET = 4,   // back to the style's colour
  TEXT_ITEM_SHADOW = 5,        // replaces the shadow
  TEXT_ITEM_SHADOW_RESET = 6,  // back to the style's shadow
  TEXT_ITEM_FONT = 7,          // a font; null = back to the style's
  TEXT_ITEM_PANEL = 8,         // opens an inline panel around what follows; null ends it
};
inline constexpr uint8_t TextItemLastKind = TEXT_ITEM_PANEL;

struct TextItem {
  uint8_t kind = TEXT_ITEM_NONE;
  // Image items only, runtime state: drawn through the glyph batch like a
  // character (tinted by the text colour) instead of as a plain image.
  uint8_t glyphImage = 0;
  uint8_t shadow = 0;
  Color color{0, 0, 0, 0};
  Str text;
  ImagePtr image;
  CacheRef<Font, FontCache> font;
  CacheRef<PanelImage, PanelImageCache> panel;

  // Changes the kind, releasing what the old kind held.
  TextItem& setKind(uint8_t k);
  TextItem& setText(const Str& s) { setKind(TEXT_ITEM_TEXT).text = s; return *this; }
  TextItem& setColor(const Color& c) { setKind(TEXT_ITEM_COLOR).color = c; return *this; }
  TextItem& setShadow(uint8_t s) { setKind(TEXT_ITEM_SHADOW).shadow = s; return *this; }
  // Has something to show: non-empty text, or an image or panel reference.
  bool hasContent() const;
};

class TextItems {
 public:
  Memc<TextItem> items;

  TextItems() = default;
  TextItems(const TextItems& other) { *this = other; }
  TextItems& operator=(const TextItems& other);

  int elms() const { return items.elms(); }
  const TextItem* data() const { return items.elms() ? &items[0] : nullptr; }
  TextItem& New() { return items.New(); }
  TextItems& del() { items.del(); return *this; }

  bool save(File& f, const char16_t* path = nullptr) const;
  // References resolve next to path; on failure the list is empty and false.
  bool load(File& f, const char16_t* path);
};

}  // namespace OV
