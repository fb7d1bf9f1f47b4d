// The computed style of an element: one value per property after the cascade,
// inheritance and the resolution of dp and em to pixels. Percentages stay
// percentages: they need the containing box, which layout knows.
//
// Most properties of most elements keep their initial value, so only the
// others are stored: a slot per property says where its value is, or that it
// is the initial one. A reference from Get lasts until the next Set or
// Compact of the same values.
#pragma once

#include "rml/property.h"

#include <bitset>

namespace Rml {

// Font sizes beyond this are taken as this, so glyph atlases stay bounded.
constexpr float kMaxFontSize = 1024.f;

class ComputedValues {
public:
  ComputedValues();

  const Property& Get(PropertyId id) const {
    const uint8_t slot = slots_[size_t(id)];
    return slot == kInitialSlot ? GetInitialValue(id) : values_[slot];
  }
  void Set(PropertyId id, Property value);
  // Gives back the room that growing the stored values left unused.
  void Compact();
  // Whether the value came from a rule or an inline declaration of this element
  // (and not from inheritance or the initial value).
  bool IsSpecified(PropertyId id) const { return specified_.test(size_t(id)); }
  void SetSpecified(PropertyId id, bool specified) { specified_.set(size_t(id), specified); }

  Style::Display Display() const { return Style::Display(Get(PropertyId::Display).Keyword()); }
  Style::Position Position() const { return Style::Position(Get(PropertyId::Position).Keyword()); }
  Colourb Color() const { return Get(PropertyId::Color).colour; }
  Colourb BackgroundColor() const { return Get(PropertyId::BackgroundColor).colour; }
  float Opacity() const { return Get(PropertyId::Opacity).number; }
  float FontSize() const { return Get(PropertyId::FontSize).number; }
  const String& FontFamily() const { return Get(PropertyId::FontFamily).text; }
  Style::FontWeight FontWeight() const;
  Style::FontStyle FontStyle() const { return Style::FontStyle(Get(PropertyId::FontStyle).Keyword()); }
  Style::Direction Direction() const { return Style::Direction(Get(PropertyId::Direction).Keyword()); }
  Style::FontKerning FontKerning() const { return Style::FontKerning(Get(PropertyId::FontKerning).Keyword()); }
  Style::PointerEvents PointerEvents() const { return Style::PointerEvents(Get(PropertyId::PointerEvents).Keyword()); }
  float LetterSpacing() const;  // pixels, 0 for normal
  const String& Language() const { return Get(PropertyId::RmluiLanguage).text; }
  const String& Cursor() const { return Get(PropertyId::Cursor).text; }
  // Whether overflow in either direction is other than visible: the box clips its content.
  bool ClipsContent() const {
    return Get(PropertyId::OverflowX).Keyword() != int(Style::Overflow::Visible) ||
           Get(PropertyId::OverflowY).Keyword() != int(Style::Overflow::Visible);
  }
  // The tab order: -1 not tabbable, 0 in document order, n > 0 before those.
  int TabIndex() const;

private:
  static constexpr uint8_t kInitialSlot = 0xFF;
  static_assert(kNumProperties < kInitialSlot, "a slot index per property");
  std::array<uint8_t, kNumProperties> slots_;
  std::bitset<kNumProperties> specified_;
  Vector<Property> values_;  // the values other than the initial ones, in the order first set
};

// Resolves a specified value for element with the parent's computed values:
// dp by the density-independent pixel ratio, em by the font size (the parent's,
// for font-size itself), a percentage font size by the parent's.
Property ResolveProperty(PropertyId id, const Property& specified, const ComputedValues* parent, float font_size,
                         float dp_ratio);

}  // namespace Rml
