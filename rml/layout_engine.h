// LayoutEngine: block, inline and inline-block formatting, relative and
// absolute positioning, overflow and scroll extents. A document is laid out
// whole after a resize; otherwise only from the elements marked dirty, each
// the smallest enclosing box whose size does not depend on its content.
#pragma once

#include "rml/types.h"

namespace Rml {

class ElementDocument;

namespace LayoutEngine {

void UpdateDocument(ElementDocument& document, Vector2f viewport, bool full);

}  // namespace LayoutEngine
}  // namespace Rml
