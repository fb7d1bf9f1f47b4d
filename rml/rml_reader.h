// The RML reader: markup to an element tree. Broken markup is read as well as
// it can be (a warning for each repair), never refused as a whole.
#pragma once

#include "rml/types.h"

namespace Rml {

class Element;
class ElementDocument;

// Elements nested deeper than this are refused with their content.
constexpr int kMaxRmlNestingDepth = 256;

// Tags that never have content (<br>, <input>, ...).
bool IsVoidTag(StringView tag);

// A whole document: <rml>, a <head> with <title>, <style> and <link href>, and
// the <body>, whose attributes go to the document element itself. Markup with
// no body is read as the body's content.
void ReadDocument(ElementDocument& document, StringView rml, const String& source_url);
// Markup appended to parent's children.
void ReadInnerRml(Element& parent, StringView rml, const String& source_name);

}  // namespace Rml
