/*
 * Turns computed style values into the numbers layout works with. ResolveLength returns no value
 * for a length it can't settle, and its callers choose the fallback: zero for an edge, an auto
 * flag for a size, the opposite side for a relative offset. BuildBox settles the edges before the
 * content size, because border-box sizing subtracts them. GetLineMetrics joins the line height
 * with the metrics of the face FindFontFaceHandle picks.
 */
#include "rml/layout_details.h"

#include "rml/core.h"
#include "rml/element.h"
#include "rml/font_engine_interface.h"
#include "rml/string_utilities.h"

#include <algorithm>
#include <cmath>

namespace Rml {

// A base of 0 counts as known: 50% gives 100 for a base of 200, 0 for 0, and no value for -1.
std::optional<float> ResolveLength(const Property& property, float base) {
  switch (property.unit) {
    case Unit::Px:
    case Unit::Number: return property.number;
    case Unit::Percent:
      if (base < 0) return std::nullopt;  // a percentage of a size not yet known is auto
      return property.number * base / 100.f;
    default: return std::nullopt;
  }
}

float ResolveLengthOr(const Property& property, float base, float auto_value) {
  return ResolveLength(property, base).value_or(auto_value);
}

StyledBox BuildBox(Element* element, Vector2f cb) {
  const ComputedValues& v = element->GetComputedValues();
  StyledBox styled;
  Box& box = styled.box;
  // Clamped so that a percentage edge becomes 0, not unresolved, when the width is negative.
  const float width_base = std::max(cb.x, 0.f);
  struct Side {
    BoxEdge edge;
    PropertyId margin, border, padding;
  };
  static constexpr Side kSides[] = {
      {BoxEdge::Top, PropertyId::MarginTop, PropertyId::BorderTopWidth, PropertyId::PaddingTop},
      {BoxEdge::Right, PropertyId::MarginRight, PropertyId::BorderRightWidth, PropertyId::PaddingRight},
      {BoxEdge::Bottom, PropertyId::MarginBottom, PropertyId::BorderBottomWidth, PropertyId::PaddingBottom},
      {BoxEdge::Left, PropertyId::MarginLeft, PropertyId::BorderLeftWidth, PropertyId::PaddingLeft},
  };
  for (const Side& side : kSides) {
    // Percent margins and paddings take the containing block's width on every side, as in CSS.
    const auto margin = ResolveLength(v.Get(side.margin), width_base);
    // Margins may be negative, unlike the borders and paddings below.
    box.SetEdge(BoxArea::Margin, side.edge, margin.value_or(0));
    // Tests for a keyword because other units can fail to resolve too; those leave 0 without the
    // flag.
    if (!margin && side.edge == BoxEdge::Left) styled.auto_margin_left = v.Get(side.margin).unit == Unit::Keyword;
    if (!margin && side.edge == BoxEdge::Right) styled.auto_margin_right = v.Get(side.margin).unit == Unit::Keyword;
    box.SetEdge(BoxArea::Border, side.edge, std::max(0.f, ResolveLengthOr(v.Get(side.border), width_base, 0)));
    box.SetEdge(BoxArea::Padding, side.edge, std::max(0.f, ResolveLengthOr(v.Get(side.padding), width_base, 0)));
  }
  const bool border_box = Style::BoxSizing(v.Get(PropertyId::BoxSizing).Keyword()) == Style::BoxSizing::BorderBox;
  const float horizontal = box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Left) +
                           box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Right);
  const float vertical = box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Top) +
                         box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Bottom);
  Vector2f content;
  // With border-box, a width of 100 with 10 of padding and 2 of border on each side leaves 76 of
  // content; a width under 24 leaves 0.
  if (auto width = ResolveLength(v.Get(PropertyId::Width), cb.x)) {
    styled.auto_width = false;
    content.x = std::max(0.f, *width - (border_box ? horizontal : 0));
  }
  if (auto height = ResolveLength(v.Get(PropertyId::Height), cb.y)) {
    styled.auto_height = false;
    content.y = std::max(0.f, *height - (border_box ? vertical : 0));
  }
  box.SetContent(content);
  return styled;
}

float ContentWidthFor(const Box& box, float outer_width) {
  return std::max(0.f, outer_width - box.GetCumulativeEdge(BoxArea::Margin, BoxEdge::Left) -
                           box.GetCumulativeEdge(BoxArea::Margin, BoxEdge::Right));
}

float GetLineHeight(const ComputedValues& values) {
  const Property& p = values.Get(PropertyId::LineHeight);
  const float font_size = values.FontSize();
  // At a font size of 16, the number 1.5 and 150% both give 24.
  switch (p.unit) {
    case Unit::Number: return std::max(0.f, p.number * font_size);
    case Unit::Px: return std::max(0.f, p.number);
    case Unit::Percent: return std::max(0.f, p.number * font_size / 100.f);
    default: return 1.2f * font_size;
  }
}

LineMetrics GetLineMetrics(const ComputedValues& values) {
  LineMetrics m;
  m.line_height = GetLineHeight(values);
  float ascent = values.FontSize() * 0.8f, descent = values.FontSize() * 0.2f;
  // A nonzero face implies an engine, so the interface needs no null check here.
  if (FontFaceHandle face = FindFontFaceHandle(values)) {
    const FontMetrics& metrics = GetFontEngineInterface()->GetFontMetrics(face);
    ascent = metrics.ascent;
    descent = metrics.descent;
  }
  // Line height 20 with ascent 8 and descent 2 gives half-leading 5, so 13 above and 7 below. A
  // line height under ascent plus descent makes it negative and pulls both extents in; their sum
  // stays the line height.
  const float half_leading = (m.line_height - (ascent + descent)) / 2;
  m.above_baseline = ascent + half_leading;
  m.below_baseline = descent + half_leading;
  m.ascent = ascent;
  m.descent = descent;
  return m;
}

FontFaceHandle FindFontFaceHandle(const ComputedValues& values) {
  FontEngineInterface* engine = GetFontEngineInterface();
  if (!engine) return 0;
  const int size = int(std::lround(values.FontSize()));
  // A font size under half a pixel rounds to 0 and gets no face.
  if (size <= 0) return 0;
  const String& family = values.FontFamily();
  // Most values name one family: no list to take apart.
  if (family.find_first_of(",\"'") == String::npos)
    return engine->GetFontFaceHandle(StringUtilities::ToLower(family), values.FontStyle(), values.FontWeight(), size);
  // Names are tried in list order, and the first the engine has a face for wins.
  for (const String& name : ParseFontFamilyList(family))
    if (FontFaceHandle face =
            engine->GetFontFaceHandle(StringUtilities::ToLower(name), values.FontStyle(), values.FontWeight(), size))
      return face;
  return 0;
}

Vector2f GetRelativeShift(Element* element, Vector2f cb) {
  const ComputedValues& v = element->GetComputedValues();
  if (v.Position() != Style::Position::Relative) return {};
  Vector2f shift;
  // Left wins over right, and top over bottom. The second is used when the first has no value, as
  // with a percentage top in a container of unknown height.
  if (auto left = ResolveLength(v.Get(PropertyId::Left), cb.x))
    shift.x = *left;
  else if (auto right = ResolveLength(v.Get(PropertyId::Right), cb.x))
    shift.x = -*right;
  if (auto top = ResolveLength(v.Get(PropertyId::Top), cb.y))
    shift.y = *top;
  else if (auto bottom = ResolveLength(v.Get(PropertyId::Bottom), cb.y))
    shift.y = -*bottom;
  return shift;
}

}  // namespace Rml
