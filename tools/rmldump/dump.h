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

// The border box of every element in the context, after layout, one line each
// and indented as above:
//   tag#id.class1 x y w h
// with numbers to at most two decimals; text shows its first 24 bytes in
// quotes and the box of its first line; "-" stands for an element not laid out
// (display: none, or under one).
Rml::String DumpBoxes(Rml::Element& root);

// Registers a stand-in face for every font family the tree uses, so that the
// fixed-advance font engine measures its text.
void LoadStandInFaces(Rml::Element& root);

}  // namespace rmldump
