/*
 * Keeps computed values sparsely and turns specified values into computed ones. Set gives a
 * property a slot in values_ when it first departs from its initial value, and Get follows that
 * slot. ResolveProperty reads the parent's values, so a parent has to be computed before its
 * children, and an element's font size before its other properties.
 */
#include "rml/computed_values.h"

#include <algorithm>

namespace Rml {

ComputedValues::ComputedValues() { slots_.fill(kInitialSlot); }

void ComputedValues::Set(PropertyId id, Property value) {
  uint8_t& slot = slots_[size_t(id)];
  if (slot != kInitialSlot) {
    // A slot once given stays, even when the new value equals the initial one.
    values_[slot] = std::move(value);
    return;
  }
  if (value == GetInitialValue(id)) return;
  // The index the value is about to get, so it is taken before push_back.
  slot = uint8_t(values_.size());
  values_.push_back(std::move(value));
}

void ComputedValues::Compact() {
  // One unused place is tolerated to spare a reallocation.
  if (values_.capacity() > values_.size() + 1) values_.shrink_to_fit();
}

Style::FontWeight ComputedValues::FontWeight() const {
  const Property& p = Get(PropertyId::FontWeight);
  // Clamped before the cast: 1200 becomes 1000.
  if (p.unit == Unit::Number) return Style::FontWeight(uint16_t(std::clamp(p.number, 1.f, 1000.f)));
  if (p.IsKeyword("bold")) return Style::FontWeight::Bold;
  if (p.IsKeyword("auto")) return Style::FontWeight::Auto;
  return Style::FontWeight::Normal;
}

float ComputedValues::LetterSpacing() const {
  const Property& p = Get(PropertyId::LetterSpacing);
  // Relative units must be resolved to pixels before this; other units read as 0.
  return p.unit == Unit::Px ? p.number : 0.f;
}

int ComputedValues::TabIndex() const {
  const Property& p = Get(PropertyId::TabIndex);
  // -5 gives -1 and 2.7 gives 2.
  if (p.unit == Unit::Number) return p.number < 0 ? -1 : int(p.number);
  return p.IsKeyword("auto") ? 0 : -1;
}

Property ResolveProperty(PropertyId id, const Property& specified, const ComputedValues* parent, float font_size,
                         float dp_ratio) {
  if (specified.unit == Unit::Inherit) return parent ? parent->Get(id) : GetInitialValue(id);
  const float parent_font_size = parent ? parent->FontSize() : GetInitialValue(PropertyId::FontSize).number;
  // With a parent at 20 px, a font-size of 1.5em gives 30 px; other properties multiply by the
  // element's own font_size.
  const float em = id == PropertyId::FontSize ? parent_font_size : font_size;
  switch (specified.unit) {
    case Unit::Dp: return Property::Number(specified.number * dp_ratio, Unit::Px);
    case Unit::Em: return Property::Number(specified.number * em, Unit::Px);
    case Unit::Percent:
      if (id == PropertyId::FontSize) return Property::Number(specified.number * parent_font_size / 100.f, Unit::Px);
      // A percentage line height computes to a length, which children inherit as it stands.
      if (id == PropertyId::LineHeight) return Property::Number(specified.number * font_size / 100.f, Unit::Px);
      return specified;
    default: return specified;
  }
}

}  // namespace Rml
