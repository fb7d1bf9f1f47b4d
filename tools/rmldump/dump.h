// The text form of an element tree that rmldump prints: one line per element,
// indented two spaces a level:
//   tag#id.class1.class2 name="value" ... { property: value; ... }
// Attributes other than id and class follow the head; the braces hold every
// computed property that differs from its initial value. Text is a line of its
// own: "text" in double quotes, with \n, \t, \" and \\ escaped.
#pragma once

#include "rml/types.h"

namespace Rml {
class Element;
}

namespace rmldump {

Rml::String DumpTree(Rml::Element& root);

}  // namespace rmldump
