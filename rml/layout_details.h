// Helpers shared by the layout classes: lengths resolved against their
// containing block, the box an element's style makes, a line's vertical
// metrics, and the font face of a set of computed values.
#pragma once

#include "rml/box.h"
#include "rml/computed_values.h"

#include <optional>

namespace Rml {

class Element;

// Lengths are in px once computed; a percentage takes base, or counts as auto
// while base is not known (negative).
std::optional<float> ResolveLength(const Property& property, float base);
float ResolveLengthOr(const Property& property, float base, float auto_value);

// An element's box from its style, within a containing block of cb (cb.y < 0:
// its height is not known). Auto sizes are left at 0 with their flags set.
struct StyledBox {
  Box box;
  bool auto_width = true;
  bool auto_height = true;
  bool auto_margin_left = false;
  bool auto_margin_right = false;
};
StyledBox BuildBox(Element* element, Vector2f cb);
// The content width that leaves a margin box of outer_width.
float ContentWidthFor(const Box& box, float outer_width);

// A line of the element's font: the line height and the extent around the
// baseline (half the leading above the ascent and below the descent).
// The line height split at the baseline, half the leading on either side;
// ascent and descent bound the font's content area.
struct LineMetrics {
  float line_height = 0;
  float above_baseline = 0;
  float below_baseline = 0;
  float ascent = 0;
  float descent = 0;
};
LineMetrics GetLineMetrics(const ComputedValues& values);
float GetLineHeight(const ComputedValues& values);

FontFaceHandle FindFontFaceHandle(const ComputedValues& values);

// Whether a width fits what is left of a line. A little slack keeps ten boxes
// of 10% each on one line despite rounding.
inline bool FitsWidth(float width, float available) { return width <= available + 0.01f; }

// The offset of a relatively positioned element from where the flow put it.
Vector2f GetRelativeShift(Element* element, Vector2f cb);

}  // namespace Rml
