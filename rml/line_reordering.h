// Bidirectional reordering of a closing line: its fragments get directions,
// embedding levels and a reversal, and are laid out again from the line's left
// edge in visual order. Elements with a dir attribute act as isolates. Text
// inside a fragment is left to the font engine's shaping.
#pragma once

#include "rml/line_box.h"

namespace Rml {

// The line box's default reordering: decides whether the line needs it and with
// which base, and may settle an automatic container direction for the lines
// that follow.
void ResolveLineDirection(Vector<LineFragment>& line, TextDirection& base_direction);

// Reorders the direct children of parent among fragments [begin, end), then the
// children of each inline box among them. base: Ltr or Rtl.
void ReorderLineFragments(Vector<LineFragment>& line, int parent, int begin, int end, TextDirection base);

// A fragment as one item of its level: its own direction, or an inline box's
// first strong descendant outside isolates; isolated fragments are neutral.
TextDirection FragmentItemDirection(const Vector<LineFragment>& line, int index);
// Numbers and no strong character, by the same walk.
bool FragmentItemNumericOnly(const Vector<LineFragment>& line, int index);

}  // namespace Rml
